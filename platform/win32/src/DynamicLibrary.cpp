#include "win32/errhandlingapi.h"
#include "win32/libloaderapi.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The host name of a library file given as Windows would take it: drive Z: and rooted names lie on
// the host's root, both separators count, other drives and network names name nothing here.
std::optional<std::string> HostLibraryName(const char* name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        if (std::toupper(static_cast<unsigned char>(path[0])) != 'Z') {
            return std::nullopt;
        }
        path.erase(0, 2);
        if (path.empty() || path[0] != '/') {
            path.insert(0, 1, '/');
        }
    }
    if (path.empty() || path.compare(0, 2, "//") == 0) {
        return std::nullopt;
    }
    // A name without a folder means the current folder, not the host's library search path.
    if (path.find('/') == std::string::npos) {
        path.insert(0, "./");
    }
    return path;
}

link_map* LinkMapOf(void* handle) {
    link_map* map = nullptr;
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::optional<std::string> path = HostLibraryName(fileName);
    if (!path || access(path->c_str(), F_OK) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module == nullptr || procName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(module, procName);
    // dlsym also searches the libraries this one depends on; Windows looks only at its own exports.
    Dl_info info;
    link_map* owner = nullptr;
    if (symbol == nullptr || dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
        owner != LinkMapOf(module)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC function;
    static_assert(sizeof function == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr || dlclose(module) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
