#include "LibraryRoot.h"

#include <windows.h>

#include <vector>

std::string LibraryRootName(const wxString& directory) {
    const std::string narrow(directory.mb_str());
#ifdef _WIN32
    return narrow;
#else
    std::vector<char> buffer(MAX_PATH);
    DWORD length = GetFullPathNameA(narrow.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = GetFullPathNameA(narrow.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size()) {
        return narrow;
    }
    return std::string(buffer.data(), length);
#endif
}
