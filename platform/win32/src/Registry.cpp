/*
 * Answers the read-only registry calls from a tree parsed out of the export file that an
 * environment variable names. A handle is either one of the seven predefined root handles, which
 * map to the tree's roots, or the address of a heap OpenKey. RegOpenKeyExW records that OpenKey in
 * g_openKeys, RegCloseKey removes it, and FindOpen accepts only addresses found in that set. Every
 * call that touches the set or the loaded tree holds g_mutex, which CurrentTree relies on. Root
 * handles follow the tree read most recently, while an opened handle stays with the tree it was
 * opened in.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "RegistryFile.h"
#include "WideText.h"
#include "win32/errhandlingapi.h"
#include "win32/winreg.h"

using win32compat::CompareNoCase;
using win32compat::RegistryKey;
using win32compat::RegistryTree;

namespace {

constexpr char REGISTRY_VARIABLE[] = "WIN32_COMPAT_REGISTRY";
// Any of these rights in the desired access makes RegOpenKeyExW refuse the open, since nothing
// here can change the tree.
constexpr REGSAM WRITE_RIGHTS =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x000D0000u;  // + DELETE, WRITE_DAC, WRITE_OWNER

// An open key keeps the content it was opened in, so that a registry file read anew later (another
// file named, or the file changed) never pulls a key away from under its handle.
struct OpenKey {
    // Shared with g_loaded and with other handles, so the tree and every key in it outlive a
    // reload for as long as this handle is open.
    std::shared_ptr<const RegistryTree> tree;
    // Points into tree, and is never null for an entry of g_openKeys.
    const RegistryKey* key;
};

std::mutex g_mutex;
// Every handle RegOpenKeyExW gave out that RegCloseKey has not yet freed; guarded by g_mutex.
std::set<const OpenKey*> g_openKeys;

// The name, modification time and size seen at the last read, used to tell whether the file must
// be read again.
struct LoadedFile {
    std::string name;
    timespec modified{};
    // Set to -1 after a read without the file, so a file that appears later never matches and gets
    // read.
    off_t size = -1;
    std::shared_ptr<const RegistryTree> tree;
};
LoadedFile g_loaded;

// The registry as the file named now holds it; read again when the name or the file changed.
std::shared_ptr<const RegistryTree> CurrentTree() {
    // Must be called with g_mutex held. An unset variable reads as an empty name and gives an
    // empty tree without touching the disk.
    const char* name = std::getenv(REGISTRY_VARIABLE);
    const std::string fileName = name != nullptr ? name : "";
    struct stat status {};
    const bool present = !fileName.empty() && stat(fileName.c_str(), &status) == 0;
    // The cached tree is kept when the name is unchanged and the file is either gone now or has
    // the same time and size, so a file that vanished after being read keeps its old content.
    if (g_loaded.tree && g_loaded.name == fileName &&
        (!present ||
         (status.st_mtim.tv_sec == g_loaded.modified.tv_sec &&
          status.st_mtim.tv_nsec == g_loaded.modified.tv_nsec && status.st_size == g_loaded.size))) {
        return g_loaded.tree;
    }
    g_loaded.name = fileName;
    g_loaded.modified = present ? status.st_mtim : timespec{};
    g_loaded.size = present ? status.st_size : -1;
    // ReadRegistryFile reports a file it cannot read and gives an empty tree for it, so the tree
    // is never null after this.
    g_loaded.tree = fileName.empty()
                        ? std::make_shared<RegistryTree>()
                        : std::shared_ptr<const RegistryTree>(win32compat::ReadRegistryFile(fileName));
    return g_loaded.tree;
}

int PredefinedIndex(HKEY key) {
    for (int root = 0; root < win32compat::REGISTRY_ROOT_COUNT; ++root) {
        // Predefined handles are 0x80000000 plus the root's index, in the order of
        // RegistryRootNames.
        if (key == WIN32COMPAT_PREDEFINED_KEY(0x80000000u + static_cast<uint32_t>(root))) {
            return root;
        }
    }
    return -1;
}

// The open key behind a handle given out earlier; null for anything else.
const OpenKey* FindOpen(HKEY key) {
    // The handle is only compared as an address here and is never dereferenced until the set
    // confirms it.
    const auto* open = reinterpret_cast<const OpenKey*>(key);
    return g_openKeys.count(open) != 0 ? open : nullptr;
}

std::vector<std::wstring> SplitPath(const wchar_t* path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    for (const wchar_t* c = path; c != nullptr && *c != L'\0'; ++c) {
        if (*c == L'\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += *c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    if ((desired & WRITE_RIGHTS) != 0) {
        return ERROR_ACCESS_DENIED;  // the registry here is read only
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<const RegistryTree> tree;
    const RegistryKey* base = nullptr;
    // A root handle always reads through CurrentTree, so opening from it may pick up a newly
    // changed file.
    const int root = PredefinedIndex(key);
    if (root >= 0) {
        tree = CurrentTree();
        base = &tree->roots[root];
    } else if (const OpenKey* open = FindOpen(key)) {
        tree = open->tree;
        base = open->key;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::wstring> parts = SplitPath(subKey);
    // 32-bit programs see their own branch of the machine's software key.
    if (root == 2 && (desired & KEY_WOW64_32KEY) != 0 && !parts.empty() &&
        CompareNoCase(parts[0], L"SOFTWARE") == 0 &&
        (parts.size() < 2 || CompareNoCase(parts[1], L"WOW6432Node") != 0)) {
        // Index 2 is HKEY_LOCAL_MACHINE. For example SOFTWARE\Vendor becomes
        // SOFTWARE\WOW6432Node\Vendor, while a path whose second part already names WOW6432Node is
        // left as it is.
        parts.insert(parts.begin() + 1, L"WOW6432Node");
    }
    // The first part with no matching sub-key fails the whole open, and *result stays null.
    for (const std::wstring& part : parts) {
        base = base->Find(part);
        if (base == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
    }
    // The object is owned through g_openKeys until RegCloseKey, and the handle's value is its
    // address.
    auto* open = new OpenKey{tree, base};
    g_openKeys.insert(open);
    *result = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Closing a root handle does nothing and succeeds, since the roots are never allocated.
    if (PredefinedIndex(key) >= 0) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const OpenKey* open = FindOpen(key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    g_openKeys.erase(open);
    // The entry is erased from the set before the object is freed, so closing the same value a
    // second time gets ERROR_INVALID_HANDLE.
    delete open;
    return ERROR_SUCCESS;
}

namespace {

// The key behind an open or predefined handle, with the content that keeps it alive.
LONG Resolve(HKEY key, std::shared_ptr<const RegistryTree>& tree, const RegistryKey*& found) {
    // Callers hold g_mutex. The tree is handed back alongside found, so the caller holds a
    // reference to the content that found points into.
    const int root = PredefinedIndex(key);
    if (root >= 0) {
        tree = CurrentTree();
        found = &tree->roots[root];
        return ERROR_SUCCESS;
    }
    const OpenKey* open = FindOpen(key);
    if (open == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    tree = open->tree;
    found = open->key;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                   LPDWORD classLength, PFILETIME) {
    if (name == nullptr || nameLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<const RegistryTree> tree;
    const RegistryKey* found = nullptr;
    if (const LONG error = Resolve(key, tree, found); error != ERROR_SUCCESS) {
        return error;
    }
    // subKeyNames is filled once parsing completes, so index is a direct position. Any index past
    // the end ends an enumeration loop.
    if (index >= found->subKeyNames.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::wstring& subKeyName = *found->subKeyNames[index];
    // nameLength counts characters and must leave room for the terminator: a three-letter name
    // needs at least 4, and on success it comes back as 3.
    if (*nameLength <= subKeyName.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, subKeyName.c_str(), (subKeyName.size() + 1) * sizeof(wchar_t));
    *nameLength = static_cast<DWORD>(subKeyName.size());
    // Keys here have no class, so a given class buffer receives an empty string.
    if (className != nullptr && classLength != nullptr && *classLength > 0) {
        className[0] = L'\0';
        *classLength = 0;
    }
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    // A null data pointer asks only for the type and the size.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<const RegistryTree> tree;
    const RegistryKey* found = nullptr;
    if (const LONG error = Resolve(key, tree, found); error != ERROR_SUCCESS) {
        return error;
    }
    // A null value name reads the key's default value, which is stored under the empty name.
    const auto value = found->values.find(valueName != nullptr ? valueName : L"");
    if (value == found->values.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const auto size = static_cast<DWORD>(value->second.data.size());
    if (type != nullptr) {
        *type = value->second.type;
    }
    // A short buffer gets back the size it needs and no data: a 10-byte value asked for with 8
    // sets *dataSize to 10.
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0) {
        std::memcpy(data, value->second.data.data(), size);
    }
    if (dataSize != nullptr) {
        *dataSize = size;
    }
    return ERROR_SUCCESS;
}
