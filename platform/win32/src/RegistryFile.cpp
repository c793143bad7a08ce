#include "RegistryFile.h"

#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace win32compat {

const wchar_t* const RegistryRootNames[REGISTRY_ROOT_COUNT] = {
    L"HKEY_CLASSES_ROOT",     L"HKEY_CURRENT_USER",   L"HKEY_LOCAL_MACHINE", L"HKEY_USERS",
    L"HKEY_PERFORMANCE_DATA", L"HKEY_CURRENT_CONFIG", L"HKEY_DYN_DATA",
};

const RegistryKey* RegistryKey::Find(const std::wstring& name) const {
    const auto found = subKeys.find(name);
    return found == subKeys.end() ? nullptr : found->second.get();
}

namespace {

constexpr uint32_t TYPE_SZ = 1;
constexpr uint32_t TYPE_EXPAND_SZ = 2;
constexpr uint32_t TYPE_DWORD = 4;
constexpr uint32_t TYPE_MULTI_SZ = 7;
constexpr uint32_t TYPE_BINARY = 3;

void Report(const std::string& source, size_t line, const std::string& problem) {
    std::fprintf(stderr, "win32compat: %s:%zu: %s\n", source.c_str(), line, problem.c_str());
    std::fflush(stderr);
}

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool IsStringType(uint32_t type) {
    return type == TYPE_SZ || type == TYPE_EXPAND_SZ || type == TYPE_MULTI_SZ;
}

// The bytes of a WCHAR text with its terminator, as the wide query functions hand them out.
std::vector<uint8_t> WideBytes(const std::wstring& text) {
    const auto* begin = reinterpret_cast<const uint8_t*>(text.c_str());
    return std::vector<uint8_t>(begin, begin + (text.size() + 1) * sizeof(wchar_t));
}

// A quoted text at `at` (at the opening quote), with \\ and \" unescaped; `at` ends after it.
bool ReadQuoted(const std::wstring& line, size_t& at, std::wstring& text) {
    if (at >= line.size() || line[at] != L'"') {
        return false;
    }
    text.clear();
    for (++at; at < line.size(); ++at) {
        if (line[at] == L'\\' && at + 1 < line.size()) {
            text += line[++at];
        } else if (line[at] == L'"') {
            ++at;
            return true;
        } else {
            text += line[at];
        }
    }
    return false;
}

bool ReadHexBytes(const std::wstring& text, std::vector<uint8_t>& bytes) {
    std::wstring digits;
    for (const wchar_t c : text) {
        if (c == L',') {
            continue;
        }
        if (!std::iswxdigit(static_cast<wint_t>(c))) {
            if (std::iswspace(static_cast<wint_t>(c))) {
                continue;
            }
            return false;
        }
        digits += c;
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// The data of a value ("text", dword:, hex:, hex(N):); false when it is none of these.
bool ReadData(const std::wstring& text, RegistryValue& value) {
    size_t at = 0;
    std::wstring quoted;
    if (ReadQuoted(text, at, quoted)) {
        if (!Trim(text.substr(at)).empty()) {
            return false;
        }
        value.type = TYPE_SZ;
        value.data = WideBytes(quoted);
        return true;
    }
    if (text.compare(0, 6, L"dword:") == 0) {
        const std::wstring digits = Trim(text.substr(6));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of(L"0123456789abcdefABCDEF") != std::wstring::npos) {
            return false;
        }
        const auto number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        value.type = TYPE_DWORD;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    if (text.compare(0, 3, L"hex") != 0) {
        return false;
    }
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos) {
        return false;
    }
    const std::wstring kind = text.substr(3, colon - 3);
    if (kind.empty()) {
        value.type = TYPE_BINARY;
    } else if (kind.size() > 2 && kind.front() == L'(' && kind.back() == L')' &&
               kind.find_first_not_of(L"0123456789abcdefABCDEF", 1) == kind.size() - 1) {
        value.type = static_cast<uint32_t>(std::stoul(kind.substr(1, kind.size() - 2), nullptr, 16));
    } else {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadHexBytes(text.substr(colon + 1), bytes)) {
        return false;
    }
    if (IsStringType(value.type)) {
        // The file holds UTF-16 with its terminator; hold it as WCHARs like every other text.
        std::wstring wide = WideFromUtf16Le(bytes.data(), bytes.size());
        if (!wide.empty() && wide.back() == L'\0') {
            wide.pop_back();
        }
        const auto* begin = reinterpret_cast<const uint8_t*>(wide.data());
        value.data.assign(begin, begin + wide.size() * sizeof(wchar_t));
        value.data.resize(value.data.size() + sizeof(wchar_t), 0);
    } else {
        value.data = std::move(bytes);
    }
    return true;
}

// The key that a section header names, created as needed; null for an unknown root.
RegistryKey* OpenSection(RegistryTree& tree, const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstringstream stream(path);
    for (std::wstring part; std::getline(stream, part, L'\\');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    if (parts.empty()) {
        return nullptr;
    }
    RegistryKey* key = nullptr;
    for (int root = 0; root < REGISTRY_ROOT_COUNT; ++root) {
        if (CompareNoCase(parts[0], RegistryRootNames[root]) == 0) {
            key = &tree.roots[root];
        }
    }
    for (size_t i = 1; key != nullptr && i < parts.size(); ++i) {
        auto& child = key->subKeys[parts[i]];
        if (!child) {
            child = std::make_unique<RegistryKey>();
        }
        key = child.get();
    }
    return key;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstring line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::unique_ptr<RegistryTree> ParseRegistryText(const std::wstring& text, const std::string& source) {
    auto tree = std::make_unique<RegistryTree>();
    const std::vector<std::wstring> lines = SplitLines(text);
    size_t number = 0;
    while (number < lines.size() && Trim(lines[number]).empty()) {
        ++number;
    }
    if (number == lines.size() || (Trim(lines[number]) != L"Windows Registry Editor Version 5.00" &&
                                   Trim(lines[number]) != L"REGEDIT4")) {
        Report(source, number + 1, "not a registry export file; the registry is empty");
        return tree;
    }
    RegistryKey* section = nullptr;
    for (++number; number < lines.size(); ++number) {
        const size_t first = number + 1;
        std::wstring line = Trim(lines[number]);
        // A hex list goes on over the following lines while a line ends with a backslash.
        while (!line.empty() && line.back() == L'\\' && line.find(L"=hex") != std::wstring::npos &&
               number + 1 < lines.size()) {
            line.pop_back();
            line += Trim(lines[++number]);
        }
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (line[0] == L'[') {
            if (line.back() != L']') {
                Report(source, first, "malformed key line");
                section = nullptr;
                continue;
            }
            section = OpenSection(*tree, line.substr(1, line.size() - 2));
            if (section == nullptr) {
                Report(source, first, "key outside the predefined roots");
            }
            continue;
        }
        std::wstring name;
        size_t at = 0;
        if (line[0] == L'@') {
            at = 1;
        } else if (!ReadQuoted(line, at, name)) {
            Report(source, first, "malformed value line");
            continue;
        }
        RegistryValue value;
        if (at >= line.size() || line[at] != L'=' || !ReadData(Trim(line.substr(at + 1)), value)) {
            Report(source, first, "malformed value line");
            continue;
        }
        if (section == nullptr) {
            Report(source, first, "value outside a key");
            continue;
        }
        section->values[name] = std::move(value);
    }
    return tree;
}

std::unique_ptr<RegistryTree> ReadRegistryFile(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        Report(fileName, 0, "cannot read the registry file; the registry is empty");
        return std::make_unique<RegistryTree>();
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = WideFromUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = WideFromUtf8(bytes.substr(3));
    } else {
        text = WideFromUtf8(bytes);
    }
    return ParseRegistryText(text, fileName);
}

}  // namespace win32compat
