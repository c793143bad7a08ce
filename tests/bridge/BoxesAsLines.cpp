// On Windows the "Sorry" boxes are windows. The tests read them as the Windows layer shows them
// elsewhere, one line "[Sorry] <text>" on the standard error stream, so the reporter is replaced
// by one that writes that line.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "VsApiLoader.h"

namespace {

int BoxAsLine(const char* format, ...) {
    char message[360];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "[Sorry] %s\n", message);
    std::fflush(stderr);
    return length;
}

class BoxesAsLines : public ::testing::Environment {
public:
    void SetUp() override { vss_printf_error = BoxAsLine; }
};

::testing::Environment* const g_boxes = ::testing::AddGlobalTestEnvironment(new BoxesAsLines);

}  // namespace
