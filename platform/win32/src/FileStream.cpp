#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "DosPath.h"
#include "win32/errhandlingapi.h"
#include "win32/filestream.h"
#include "win32/hostpath.h"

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
    // Windows refuses to open a folder as a file, whatever the mode: access denied (EACCES).
    FILE* stream = std::fopen(host.c_str(), mode);
    if (stream == nullptr) {
        if (errno == EISDIR) {
            errno = EACCES;
        }
        return nullptr;
    }
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EACCES;
        return nullptr;
    }
    return stream;
}

DWORD GetHostPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer) {
    std::string host;
    DWORD error = 0;
    if (fileName == nullptr || !win32compat::HostName(fileName, host, error)) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : error);
        return 0;
    }
    if (buffer == nullptr || bufferLength <= host.size()) {
        return static_cast<DWORD>(host.size() + 1);
    }
    std::memcpy(buffer, host.c_str(), host.size() + 1);
    return static_cast<DWORD>(host.size());
}
