#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DosPath.h"
#include "win32/errhandlingapi.h"
#include "win32/modulename.h"

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module != nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<char> link(4096);
    const ssize_t length = readlink("/proc/self/exe", link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string full;
    DWORD error = ERROR_SUCCESS;
    if (!win32compat::FullDosName(std::string(link.data(), static_cast<size_t>(length)), full, error)) {
        SetLastError(error);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (full.size() + 1 > size) {
        std::memcpy(fileName, full.c_str(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, full.c_str(), full.size() + 1);
    return static_cast<DWORD>(full.size());
}
