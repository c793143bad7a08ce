#include "FuzzCheck.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The standard error stream as the program started with it: libFuzzer's -close_fd_mask silences
// the code under test by pointing descriptor 2 elsewhere, but a broken property must still show.
const int g_reportFd = dup(2);

}  // namespace

void FuzzFail(const char* condition, const char* file, int line, const std::string& detail) {
    const std::string report = "\n==== broken property at " + std::string(file) + ":" + std::to_string(line) +
                               ": " + condition + "\n" + detail + "\n";
    const int fd = g_reportFd >= 0 ? g_reportFd : 2;
    for (size_t written = 0; written < report.size();) {
        const ssize_t result = write(fd, report.data() + written, report.size() - written);
        if (result <= 0) {
            break;
        }
        written += static_cast<size_t>(result);
    }
    std::abort();
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
