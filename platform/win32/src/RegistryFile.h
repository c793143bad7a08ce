#pragma once
// The registry's content, read from a file in the format of the registry editor's export.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WideText.h"

namespace win32compat {

struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegistryKey {
    std::map<std::wstring, std::unique_ptr<RegistryKey>, NoCaseLess> subKeys;
    std::map<std::wstring, RegistryValue, NoCaseLess> values;  // "" is the default value

    const RegistryKey* Find(const std::wstring& name) const;
};

// The seven predefined roots, in the order of their handle values (HKEY_CLASSES_ROOT first).
inline constexpr int REGISTRY_ROOT_COUNT = 7;
extern const wchar_t* const RegistryRootNames[REGISTRY_ROOT_COUNT];

struct RegistryTree {
    RegistryKey roots[REGISTRY_ROOT_COUNT];
};

// Reads the export file (UTF-16 with byte-order mark, as the editor writes it, or UTF-8). Lines
// that cannot be understood are reported on the standard error stream and skipped; a file that is
// missing or is no export gives an empty tree, also reported.
std::unique_ptr<RegistryTree> ReadRegistryFile(const std::string& fileName);

// Parses the text of an export file; `source` names it in the reports.
std::unique_ptr<RegistryTree> ParseRegistryText(const std::wstring& text, const std::string& source);

}  // namespace win32compat
