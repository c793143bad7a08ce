#pragma once
// The recording double's calls as a child process hands them to the test: a file of entries, each
// "<length>:<bytes>", so that an entry may hold line breaks.

#include <string>
#include <vector>

namespace calllog {

// The file's bytes, as they are on disk.
std::string ReadFile(const std::string& path);

// Writes the calls the recording double has seen in this process.
void WriteCalls(const std::string& path);

std::vector<std::string> ReadCalls(const std::string& path);

}  // namespace calllog
