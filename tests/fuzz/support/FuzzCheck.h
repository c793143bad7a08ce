#pragma once
// The fuzz targets' one way to report a broken property: the case, the expected and the actual
// text on the standard error stream, then abort(), which libFuzzer records as a crash together
// with the input.

#include <string>

[[noreturn]] void FuzzFail(const char* condition, const char* file, int line, const std::string& detail);

// Printable form of a text of any bytes, for the reports.
std::string Quoted(const std::string& text);

#define FUZZ_CHECK(condition, detail)                           \
    do {                                                        \
        if (!(condition)) {                                     \
            FuzzFail(#condition, __FILE__, __LINE__, (detail)); \
        }                                                       \
    } while (false)
