#pragma once
// The registry's content, read from a file in the format of the registry editor's export.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WideText.h"

namespace win32compat {

// The data as Windows stores them: texts in UTF-16LE with the terminator the file gives them.
struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Windows refuses keys deeper than this below their root.
inline constexpr size_t MAX_KEY_DEPTH = 512;

struct RegistryKey {
    RegistryKey() = default;
    // Frees the sub-tree from a list rather than by recursion, so no depth can exhaust the stack.
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    std::map<std::wstring, std::unique_ptr<RegistryKey>, NoCaseLess> subKeys;
    std::map<std::wstring, RegistryValue, NoCaseLess> values;  // "" is the default value
    // The names of subKeys in their order, so that enumeration by index takes constant time;
    // filled once the tree is complete.
    std::vector<const std::wstring*> subKeyNames;

    const RegistryKey* Find(const std::wstring& name) const;
};

// The seven predefined roots, in the order of their handle values (HKEY_CLASSES_ROOT first).
inline constexpr int REGISTRY_ROOT_COUNT = 7;
extern const wchar_t* const RegistryRootNames[REGISTRY_ROOT_COUNT];

struct RegistryTree {
    RegistryKey roots[REGISTRY_ROOT_COUNT];
};

// Reads the export file (UTF-16 with byte-order mark, as the editor writes it, or UTF-8). A file
// that is missing, is no export or holds a line that cannot be understood gives an empty tree; the
// standard error stream names the file and the line.
std::unique_ptr<RegistryTree> ReadRegistryFile(const std::string& fileName);

// Parses the text of an export file; `source` names it in the reports.
std::unique_ptr<RegistryTree> ParseRegistryText(const std::wstring& text, const std::string& source);

}  // namespace win32compat
