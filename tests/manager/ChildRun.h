#pragma once
// Runs a piece of a test in a forked child, so that it meets a manager singleton in its initial
// state, with its standard output captured in a file and its standard input fed from a pipe.

#include <functional>
#include <string>
#include <vector>

struct ChildOutcome {
    int exitCode = -1;               // 0 when the body ran to its end
    std::string out;                 // everything the child wrote to standard output
    std::vector<std::string> calls;  // the recording double's log, with the body's notes
};

ChildOutcome RunInChild(const std::function<void()>& body, const std::string& input = "");

// In the child: what has reached the output file so far, that is up to the last flush.
std::string FlushedSoFar();
