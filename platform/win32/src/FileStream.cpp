#include <cerrno>
#include <string>

#include "DosPath.h"
#include "win32/filestream.h"

FILE* OpenFileStreamA(LPCSTR fileName, const char* mode) {
    std::string host;
    DWORD error = 0;
    if (fileName == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (!win32compat::HostName(fileName, host, error)) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(host.c_str(), mode);
}
