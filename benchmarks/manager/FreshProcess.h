#pragma once
// Runs a measurement in a forked child, so that it meets the manager singleton in its initial
// state (its ports cannot be removed once registered), and hands back the numbers it measured.

#include <cstddef>
#include <functional>
#include <vector>

// The `count` numbers that the body gives, or nothing when the child failed or gave another
// count. The child's standard input and output are /dev/null: a failed connection neither waits
// for a key nor prints.
std::vector<double> MeasureInFreshProcess(std::size_t count,
                                          const std::function<std::vector<double>()>& body);
