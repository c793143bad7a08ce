// The Windows layer's registry, read from a registry editor export, seen through the registry
// functions the installer calls. Every run loads the input as the registry file and checks:
// - sub-keys enumerate in strictly ascending order without case, and each opens by its name;
// - for inputs in the common subset of the format (ASCII; key lines, quoted texts with \\ and \"
//   escapes, dword values, comments), an export read here line by line gives exactly the keys
//   the registry holds, and every value it names with its type and data (texts in UTF-16LE with
//   their terminator), the last one winning.
// A file that does not start with one of the two export headers, or that holds a line the export
// format does not allow, gives an empty registry.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "TestSupport.h"

namespace {

constexpr int ROOT_COUNT = 7;
const char* const ROOT_NAMES[ROOT_COUNT] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

testsupport::TempDir* g_dir = nullptr;
bool g_secondFile = false;

HKEY Root(int index) {
    return WIN32COMPAT_PREDEFINED_KEY(0x80000000u + static_cast<uint32_t>(index));
}

std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::string Narrow(const std::wstring& wide) {
    std::string text;
    for (const wchar_t c : wide) {
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

struct ExpectedValue {
    std::string name;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Key paths ("ROOT\a\b", upper-cased) with their values by upper-cased name.
struct Expected {
    bool header = false;
    bool exact = true;       // false: the input leaves the common subset, only the orders are checked
    bool malformed = false;  // a line the format does not allow: none of the file is taken
    std::map<std::string, std::map<std::string, ExpectedValue>> keys;
};

// Keys deeper than this below their root are refused, as Windows refuses them.
constexpr size_t MAX_KEY_DEPTH = 512;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += text[i];
        }
    }
    lines.push_back(line);
    return lines;
}

// A quoted text with the export's two escapes; false when it is not one, or uses another escape.
bool ReadQuoted(const std::string& line, size_t& at, std::string& text, bool& exact) {
    if (at >= line.size() || line[at] != '"') {
        return false;
    }
    text.clear();
    for (++at; at < line.size(); ++at) {
        if (line[at] == '\\') {
            if (at + 1 >= line.size() || (line[at + 1] != '\\' && line[at + 1] != '"')) {
                exact = false;
                return false;
            }
            text += line[++at];
        } else if (line[at] == '"') {
            ++at;
            return true;
        } else {
            text += line[at];
        }
    }
    return false;
}

// An ASCII text as Windows stores it: UTF-16LE with its terminator.
std::vector<uint8_t> WideData(const std::string& ascii) {
    std::vector<uint8_t> data;
    for (const char c : ascii + '\0') {
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(0);
    }
    return data;
}

// The data after "=": a quoted text or a dword; false for a malformed one.
bool ReadData(const std::string& text, ExpectedValue& value, bool& exact) {
    size_t at = 0;
    std::string quoted;
    if (ReadQuoted(text, at, quoted, exact)) {
        if (!Trim(text.substr(at)).empty()) {
            return false;
        }
        value.type = REG_SZ;
        value.data = WideData(quoted);
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        const std::string digits = Trim(text.substr(6));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        const auto number = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        value.type = REG_DWORD;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    if (text.compare(0, 3, "hex") == 0) {
        exact = false;  // binary and typed hex data stay outside the subset
    }
    return false;
}

Expected ReadExport(const std::string& input) {
    Expected expected;
    std::string text = input;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = text.substr(3);
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        expected.exact = expected.exact && byte != 0 && byte < 0x80;
    }
    if (input.compare(0, 2, "\xFF\xFE") == 0) {
        expected.exact = false;
    }
    const std::vector<std::string> lines = SplitLines(text);
    size_t number = 0;
    while (number < lines.size() && Trim(lines[number]).empty()) {
        ++number;
    }
    expected.header =
        number < lines.size() &&
        (Trim(lines[number]) == "Windows Registry Editor Version 5.00" || Trim(lines[number]) == "REGEDIT4");
    if (!expected.header) {
        return expected;
    }
    std::string section;
    bool inSection = false;
    for (++number; number < lines.size() && expected.exact; ++number) {
        const std::string line = Trim(lines[number]);
        if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
            expected.exact = false;  // continued hex lists stay outside the subset
            break;
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            inSection = false;
            if (line.back() != ']') {
                expected.malformed = true;
                break;
            }
            std::vector<std::string> parts;
            std::string part;
            for (const char c : line.substr(1, line.size() - 2) + "\\") {
                if (c != '\\') {
                    part += c;
                } else if (!part.empty()) {
                    parts.push_back(Upper(part));
                    part.clear();
                }
            }
            for (int root = 0; root < ROOT_COUNT && !parts.empty(); ++root) {
                inSection = inSection || parts[0] == ROOT_NAMES[root];
            }
            if (!inSection || parts.size() - 1 > MAX_KEY_DEPTH) {
                expected.malformed = true;
                break;
            }
            section.clear();
            for (const std::string& piece : parts) {
                section += (section.empty() ? "" : "\\") + piece;
            }
            expected.keys[section];
            continue;
        }
        ExpectedValue value;
        size_t at = 0;
        if (line[0] == '@') {
            at = 1;
        } else if (!ReadQuoted(line, at, value.name, expected.exact)) {
            expected.malformed = expected.exact;
            break;
        }
        if (at >= line.size() || line[at] != '=' ||
            !ReadData(Trim(line.substr(at + 1)), value, expected.exact) || !inSection) {
            expected.malformed = expected.exact;
            break;
        }
        auto& values = expected.keys[section];
        const std::string name = Upper(value.name);
        const auto found = values.find(name);
        if (found != values.end()) {
            value.name = found->second.name;  // the first spelling stays
        }
        values[name] = value;
    }
    if (expected.malformed) {
        expected.keys.clear();
    }
    return expected;
}

// Opens "ROOT\a\b" (ROOT upper-cased as in ROOT_NAMES); null when it does not open.
HKEY OpenPath(const std::string& path) {
    const size_t separator = path.find('\\');
    const std::string rootName = path.substr(0, separator);
    for (int root = 0; root < ROOT_COUNT; ++root) {
        if (rootName == ROOT_NAMES[root]) {
            const std::wstring subKey =
                separator == std::string::npos ? L"" : Wide(path.substr(separator + 1));
            HKEY key = nullptr;
            return RegOpenKeyExW(Root(root), subKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key
                                                                                                 : nullptr;
        }
    }
    return nullptr;
}

bool IsAscii(const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c <= 0 || c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Walks every key of the registry: sub-keys in strictly ascending order without case (checked
// where both names are ASCII), each opening by its name. Gives the paths of all keys below the
// roots, upper-cased (only meaningful for ASCII names). A name holding a zero character (from a
// file that is not text) cannot be passed to any registry function, so it is not opened.
std::set<std::string> WalkRegistry() {
    std::set<std::string> paths;
    std::vector<std::pair<HKEY, std::string>> pending;
    for (int root = 0; root < ROOT_COUNT; ++root) {
        pending.emplace_back(Root(root), ROOT_NAMES[root]);
    }
    while (!pending.empty()) {
        const auto [key, path] = pending.back();
        pending.pop_back();
        std::wstring previous;
        for (DWORD index = 0;; ++index) {
            std::wstring name(64, L'\0');
            DWORD length = static_cast<DWORD>(name.size());
            LONG result = RegEnumKeyExW(key, index, &name[0], &length, nullptr, nullptr, nullptr, nullptr);
            while (result == ERROR_MORE_DATA) {
                name.resize(name.size() * 4);
                length = static_cast<DWORD>(name.size());
                result = RegEnumKeyExW(key, index, &name[0], &length, nullptr, nullptr, nullptr, nullptr);
            }
            if (result == ERROR_NO_MORE_ITEMS) {
                break;
            }
            FUZZ_CHECK(result == ERROR_SUCCESS, "enumerating " + path + " gave " + std::to_string(result));
            name.resize(length);
            FUZZ_CHECK(!name.empty(), "an empty key name under " + path);
            if (index > 0 && IsAscii(name) && IsAscii(previous)) {
                FUZZ_CHECK(
                    Upper(Narrow(previous)) < Upper(Narrow(name)),
                    "sub-keys of " + path + " out of order: " + Narrow(previous) + ", " + Narrow(name));
            }
            previous = name;
            if (name.find(L'\0') != std::wstring::npos) {
                continue;  // a name that no call can pass: nothing opens it
            }
            HKEY child = nullptr;
            FUZZ_CHECK(RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &child) == ERROR_SUCCESS,
                       "the enumerated key " + Narrow(name) + " under " + path + " does not open");
            const std::string childPath = path + "\\" + Upper(Narrow(name));
            paths.insert(childPath);
            pending.emplace_back(child, childPath);
        }
        if (key != Root(0) && path.find('\\') != std::string::npos) {
            RegCloseKey(key);
        }
    }
    return paths;
}

void CheckValues(const std::string& path, const std::map<std::string, ExpectedValue>& values) {
    HKEY key = OpenPath(path);
    FUZZ_CHECK(key != nullptr, "the key " + path + " of the export does not open");
    for (const auto& [upper, value] : values) {
        // Asked for in upper case: value names compare without case.
        const std::wstring name = Wide(upper);
        DWORD type = 0;
        DWORD size = 0;
        FUZZ_CHECK(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS,
                   "value " + Quoted(value.name) + " of " + path + " is missing");
        std::vector<uint8_t> data(size + 1, 0xCD);
        DWORD capacity = size;
        FUZZ_CHECK(
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &capacity) == ERROR_SUCCESS &&
                capacity == size,
            "value " + Quoted(value.name) + " of " + path + " does not read back");
        data.resize(size);
        FUZZ_CHECK(type == value.type && data == value.data,
                   "value " + Quoted(value.name) + " of " + path + ": type " + std::to_string(type) + ", " +
                       std::to_string(size) + " bytes; expected type " + std::to_string(value.type) + ", " +
                       std::to_string(value.data.size()) + " bytes");
    }
    RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = new testsupport::TempDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Two file names in turn: a name other than the last one makes the layer read the file anew.
    g_secondFile = !g_secondFile;
    const std::string file = g_dir->File(g_secondFile ? "second.reg" : "first.reg");
    testsupport::WriteFile(file, input);
    setenv("WIN32_COMPAT_REGISTRY", file.c_str(), 1);

    const std::set<std::string> paths = WalkRegistry();
    Expected expected = ReadExport(input);
    if (!expected.header) {
        FUZZ_CHECK(paths.empty() || !expected.exact, "a file without an export header gave keys");
        return 0;
    }
    if (!expected.exact) {
        return 0;
    }
    // The registry holds exactly the keys of the export and the keys above them.
    std::set<std::string> expectedPaths;
    for (const auto& [path, values] : expected.keys) {
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
            expectedPaths.insert(path.substr(0, at));
        }
        expectedPaths.insert(path);
        CheckValues(path, values);
    }
    for (const char* root : ROOT_NAMES) {
        expectedPaths.erase(root);
    }
    FUZZ_CHECK(paths == expectedPaths, std::string(expected.malformed ? "a malformed export: " : "") +
                                           "the registry holds " + std::to_string(paths.size()) +
                                           " keys, the export " + std::to_string(expectedPaths.size()) +
                                           " for " + Quoted(input));
    return 0;
}
