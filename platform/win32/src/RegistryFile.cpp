/*
 * Turns a registry editor export into a RegistryTree. ReadRegistryFile picks the text encoding
 * from the first bytes, and ParseRegistryText checks the header line and chooses between the two
 * formats. ParseLines then walks the lines, opening a key for each section header and storing each
 * value line under the current key. Any line it cannot read discards the whole tree, so callers
 * get either the full content or an empty tree, with a report on the standard error stream. Only
 * after a complete parse does IndexSubKeys fill each key's subKeyNames, which enumeration by index
 * depends on.
 */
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
    // Gives null for a missing sub-key, which the registry calls turn into ERROR_FILE_NOT_FOUND.
    return found == subKeys.end() ? nullptr : found->second.get();
}

RegistryKey::~RegistryKey() {
    // Children are moved out of each map into a flat list before any is destroyed, so no
    // destructor ever destroys a grandchild from inside itself.
    std::vector<std::unique_ptr<RegistryKey>> pending;
    const auto detachChildren = [&pending](RegistryKey& key) {
        for (auto& entry : key.subKeys) {
            pending.push_back(std::move(entry.second));
        }
        key.subKeys.clear();
    };
    detachChildren(*this);
    while (!pending.empty()) {
        std::unique_ptr<RegistryKey> key = std::move(pending.back());
        pending.pop_back();
        detachChildren(*key);
    }  // each key is freed here without children of its own
}

namespace {

// The Windows value type numbers that the export format writes.
constexpr uint32_t TYPE_SZ = 1;
constexpr uint32_t TYPE_EXPAND_SZ = 2;
constexpr uint32_t TYPE_BINARY = 3;
constexpr uint32_t TYPE_DWORD = 4;
constexpr uint32_t TYPE_MULTI_SZ = 7;

// The two export formats: the older one writes the texts of hex(N) values in single bytes.
enum class ExportFormat { Regedit4, Version5 };

void Report(const std::string& source, size_t line, const std::string& problem) {
    std::fprintf(stderr, "win32compat: %s:%zu: %s\n", source.c_str(), line, problem.c_str());
    std::fflush(stderr);
}

// Why a line cannot be read; an empty problem means it could.
struct LineProblem {
    size_t line = 0;
    std::string problem;
};

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    // Whitespace as iswspace judges it is removed from both ends, and an all-blank line becomes
    // empty.
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// A quoted text as the editor stores it: UTF-16LE with its terminator.
std::vector<uint8_t> TextBytes(const std::wstring& text) {
    // The two zero bytes add the UTF-16 terminator, so "ab" becomes 61 00 62 00 00 00.
    const std::string bytes = Utf16LeFromWide(text) + std::string(2, '\0');
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The value type of hex(N): hexadecimal digits whose value fits the 32 bits of a type.
bool ReadType(const std::wstring& digits, uint32_t& type) {
    if (digits.empty()) {
        return false;
    }
    uint64_t number = 0;
    for (const wchar_t c : digits) {
        if (!std::iswxdigit(static_cast<wint_t>(c))) {
            return false;
        }
        // The sum is kept in 64 bits so that a ninth digit is caught before the value is cut:
        // ffffffff gives 4294967295, while 100000000 fails.
        const int digit = std::iswdigit(static_cast<wint_t>(c)) ? c - L'0' : std::towlower(c) - L'a' + 10;
        number = number * 16 + static_cast<uint64_t>(digit);
        if (number > UINT32_MAX) {
            return false;
        }
    }
    type = static_cast<uint32_t>(number);
    return true;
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
    // Commas and whitespace are skipped and the remaining digits are taken in pairs, so 01,ff
    // gives 0x01 0xFF. An odd digit count such as 1,02 fails.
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
bool ReadData(const std::wstring& text, ExportFormat format, RegistryValue& value) {
    size_t at = 0;
    std::wstring quoted;
    if (ReadQuoted(text, at, quoted)) {
        // Anything but blanks after the closing quote makes the data unreadable.
        if (!Trim(text.substr(at)).empty()) {
            return false;
        }
        value.type = TYPE_SZ;
        value.data = TextBytes(quoted);
        return true;
    }
    if (text.compare(0, 6, L"dword:") == 0) {
        const std::wstring digits = Trim(text.substr(6));
        // At most eight hex digits are allowed, so the number fits 32 bits. It is stored
        // little-endian, so dword:0000002a gives 2a 00 00 00.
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
    // kind is the text between hex and the colon. It is empty for plain hex:, or a parenthesized
    // hexadecimal number such as (7) for hex(7):.
    const std::wstring kind = text.substr(3, colon - 3);
    if (kind.empty()) {
        value.type = TYPE_BINARY;
    } else if (kind.size() < 3 || kind.front() != L'(' || kind.back() != L')' ||
               !ReadType(kind.substr(1, kind.size() - 2), value.type)) {
        return false;
    }
    if (!ReadHexBytes(text.substr(colon + 1), value.data)) {
        return false;
    }
    // Texts are kept in UTF-16LE, as Windows keeps them: the older format's single bytes are
    // widened, the newer format's bytes are already these, terminator or not as the file gives it.
    const bool textType =
        value.type == TYPE_SZ || value.type == TYPE_EXPAND_SZ || value.type == TYPE_MULTI_SZ;
    // In REGEDIT4, hex(2):41,00 holds the single bytes of A and a terminator, which become 41 00
    // 00 00 once widened. Bytes that are not valid UTF-8 are taken one per character.
    if (format == ExportFormat::Regedit4 && textType) {
        const std::string narrow(value.data.begin(), value.data.end());
        const std::string wide = Utf16LeFromWide(WideFromUtf8(narrow));
        value.data.assign(wide.begin(), wide.end());
    }
    return true;
}

// The key that a section header names, created as needed; null with the problem otherwise.
RegistryKey* OpenSection(RegistryTree& tree, const std::wstring& path, std::string& problem) {
    std::vector<std::wstring> parts;
    std::wstringstream stream(path);
    // Empty parts from doubled backslashes are skipped.
    for (std::wstring part; std::getline(stream, part, L'\\');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    RegistryKey* key = nullptr;
    // The first part must name a predefined root, compared through CompareNoCase. Nothing else
    // sets key, so an empty path also fails.
    for (int root = 0; !parts.empty() && root < REGISTRY_ROOT_COUNT; ++root) {
        if (CompareNoCase(parts[0], RegistryRootNames[root]) == 0) {
            key = &tree.roots[root];
        }
    }
    if (key == nullptr) {
        problem = "key outside the predefined roots";
        return nullptr;
    }
    // Depth counts the parts below the root: HKEY_LOCAL_MACHINE\A\B is 2 deep.
    if (parts.size() - 1 > MAX_KEY_DEPTH) {
        problem = "key deeper than " + std::to_string(MAX_KEY_DEPTH) + " levels";
        return nullptr;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        // operator[] inserts an empty slot for a new name, which is then filled. A header
        // therefore creates every missing key on its path and reuses the keys that exist.
        auto& child = key->subKeys[parts[i]];
        if (!child) {
            child = std::make_unique<RegistryKey>();
        }
        key = child.get();
    }
    return key;
}

// Lists every key's sub-key names in enumeration order, walking the tree without recursion.
void IndexSubKeys(RegistryTree& tree) {
    // Must run only once, after the last key is added, because a second run would append every
    // name again.
    std::vector<RegistryKey*> pending;
    for (RegistryKey& root : tree.roots) {
        pending.push_back(&root);
    }
    while (!pending.empty()) {
        RegistryKey* key = pending.back();
        pending.pop_back();
        key->subKeyNames.reserve(key->subKeys.size());
        for (auto& [name, child] : key->subKeys) {
            // The pointers address the map's own keys, which std::map never moves. They follow the
            // map's order, which is the order RegEnumKeyExW gives.
            key->subKeyNames.push_back(&name);
            pending.push_back(child.get());
        }
    }
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstring line;
    for (size_t i = 0; i < text.size(); ++i) {
        // CR, LF and CRLF each end a line. Blank lines are kept so that reported line numbers
        // match the file.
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
    // A final line with no line break is kept, while a text ending in a line break adds no empty
    // last line.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

namespace {

// Fills the tree from the lines after the header line; stops at the first line it cannot read.
LineProblem ParseLines(const std::vector<std::wstring>& lines, size_t number, ExportFormat format,
                       RegistryTree& tree) {
    RegistryKey* section = nullptr;
    for (; number < lines.size(); ++number) {
        // The one-based number of the line where an entry starts, kept for the report even when
        // continuation lines are joined to it.
        const size_t first = number + 1;
        std::wstring line = Trim(lines[number]);
        // A hex list goes on over the following lines while a line ends with a backslash.
        while (!line.empty() && line.back() == L'\\' && line.find(L"=hex") != std::wstring::npos &&
               number + 1 < lines.size()) {
            line.pop_back();
            line += Trim(lines[++number]);
        }
        // Blank lines and lines starting with a semicolon are skipped.
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (line[0] == L'[') {
            // The path is everything between the first character and the trimmed line's last
            // character.
            if (line.back() != L']') {
                return {first, "malformed key line"};
            }
            std::string problem;
            section = OpenSection(tree, line.substr(1, line.size() - 2), problem);
            if (section == nullptr) {
                return {first, problem};
            }
            continue;
        }
        std::wstring name;
        size_t at = 0;
        // @ names the default value, stored under the empty name that RegQueryValueExW looks up
        // for a null value name.
        if (line[0] == L'@') {
            at = 1;
        } else if (!ReadQuoted(line, at, name)) {
            return {first, "malformed value line"};
        }
        RegistryValue value;
        // The value line is checked before the section, so an unreadable line before any header
        // reports as malformed.
        if (at >= line.size() || line[at] != L'=' || !ReadData(Trim(line.substr(at + 1)), format, value)) {
            return {first, "malformed value line"};
        }
        if (section == nullptr) {
            return {first, "value outside a key"};
        }
        // A name given twice in one section keeps the later data.
        section->values[name] = std::move(value);
    }
    return {};
}

}  // namespace

std::unique_ptr<RegistryTree> ParseRegistryText(const std::wstring& text, const std::string& source) {
    const std::vector<std::wstring> lines = SplitLines(text);
    size_t number = 0;
    // Blank lines before the header are allowed. The header must then match one of the two texts
    // exactly after trimming, case included.
    while (number < lines.size() && Trim(lines[number]).empty()) {
        ++number;
    }
    if (number == lines.size() || (Trim(lines[number]) != L"Windows Registry Editor Version 5.00" &&
                                   Trim(lines[number]) != L"REGEDIT4")) {
        // number + 1 is the one-based line that failed, or one past the end when the text held
        // only blank lines.
        Report(source, number + 1, "not a registry export file; the registry is empty");
        return std::make_unique<RegistryTree>();
    }
    const ExportFormat format =
        Trim(lines[number]) == L"REGEDIT4" ? ExportFormat::Regedit4 : ExportFormat::Version5;
    auto tree = std::make_unique<RegistryTree>();
    const LineProblem problem = ParseLines(lines, number + 1, format, *tree);
    if (!problem.problem.empty()) {
        // Half a registry would make keys look absent that the file names: take none of it.
        Report(source, problem.line, problem.problem + "; the registry is empty");
        return std::make_unique<RegistryTree>();
    }
    IndexSubKeys(*tree);
    return tree;
}

std::unique_ptr<RegistryTree> ReadRegistryFile(const std::string& fileName) {
    // Binary mode keeps the bytes as they are, so UTF-16 text and CR characters reach the decoders
    // unchanged.
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        Report(fileName, 0, "cannot read the registry file; the registry is empty");
        return std::make_unique<RegistryTree>();
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring text;
    // FF FE opens UTF-16LE as the editor writes it. A UTF-8 byte-order mark is skipped, and
    // anything else is read as UTF-8.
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
