#include "FolderNames.h"

#include <windows.h>

#include <vector>

#include "SystemCodePage.h"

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

bool LibraryRootName(const wxString& directory, std::string& root) {
    if (!ToSystemCodePage(directory, root)) {
        return false;
    }
#ifndef _WIN32
    root = Converted(root, [](LPCSTR name, DWORD size, LPSTR buffer) {
        return GetFullPathNameA(name, size, buffer, nullptr);
    });
#endif
    return true;
}

bool ToolkitDirectoryName(const wxString& directory, wxString& name) {
#ifdef _WIN32
    name = directory;
    return true;
#else
    std::string narrow;
    if (directory.empty()) {
        name.clear();  // stays empty: the parameter file then lies under the root folder
        return true;
    }
    return ToSystemCodePage(directory, narrow) &&
           FromSystemCodePage(Converted(narrow, GetHostPathNameA), name);
#endif
}
