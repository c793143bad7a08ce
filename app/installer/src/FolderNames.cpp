#include "FolderNames.h"

#include <windows.h>

#include <vector>

#ifndef _WIN32
#include "win32/hostpath.h"
#endif

namespace {

#ifndef _WIN32
// The result of a conversion of the GetFullPathNameA kind; the text itself when it fails.
template <typename Convert>
std::string Converted(const std::string& name, Convert convert) {
    std::vector<char> buffer(MAX_PATH);
    DWORD length = convert(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data());
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = convert(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length >= buffer.size()) {
        return name;
    }
    return std::string(buffer.data(), length);
}
#endif

}  // namespace

std::string LibraryRootName(const wxString& directory) {
    const std::string narrow(directory.mb_str());
#ifdef _WIN32
    return narrow;
#else
    return Converted(narrow, [](LPCSTR name, DWORD size, LPSTR buffer) {
        return GetFullPathNameA(name, size, buffer, nullptr);
    });
#endif
}

wxString ToolkitDirectoryName(const wxString& directory) {
#ifdef _WIN32
    return directory;
#else
    if (directory.empty()) {
        return directory;  // stays empty: the parameter file then lies under the root folder
    }
    return wxString(Converted(std::string(directory.mb_str()), GetHostPathNameA).c_str(), *wxConvCurrent);
#endif
}
