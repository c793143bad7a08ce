// The parameter file's merge on save. The input holds, separated by the line "[[next]]":
// the file when the object reads it, the file as another program left it by save time (the
// first text again when absent), and the object's changes, one per line: "w<key>|<value>" writes,
// "d<key>" deletes, in the group Model, as the installer changes it (key names cut down to
// letters, digits and "_", values to printable text without surrounding blanks). After a successful save the
// file must hold exactly what the other program's file held, with each changed key as the object holds it at
// save time: every other entry, in every group, survives with its value; and the object's release writes
// nothing over the saved file. A save that fails leaves the file byte for byte as it was, and a file
// holding a NUL character is never saved over. Text without a byte-order mark that is not UTF-8 of
// the shortest forms is read as Latin-1.

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CHalvUIAppParam.h"
#include "FuzzCheck.h"
#include "TestSupport.h"

namespace {

const std::string SEPARATOR = "\n[[next]]\n";
constexpr long STYLE = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS;

testsupport::TempDir* g_dir = nullptr;

// Group and key names compare without case, as the configuration compares them.
struct NoCase {
    bool operator()(const wxString& a, const wxString& b) const { return a.CmpNoCase(b) < 0; }
};
using Entries = std::map<wxString, std::map<wxString, wxString, NoCase>, NoCase>;

// The installer's one group. Changes in several groups can move entries between groups: when the
// last entry of a group follows a comment or blank line and is deleted, a group added afterwards
// is inserted right below that group's header, above its remaining entries.
const wxString GROUP = "Model";

struct Change {
    bool deleted;
    wxString group;
    wxString key;
    wxString value;
};

std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

std::string Name(const std::string& text, const char* fallback) {
    std::string name;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            name += c;
        }
    }
    return name.empty() ? fallback : name;
}

std::string Value(const std::string& text) {
    std::string value;
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            value += c;
        }
    }
    const size_t begin = value.find_first_not_of(' ');
    const size_t end = value.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : value.substr(begin, end - begin + 1);
}

std::vector<Change> ReadChanges(const std::string& script) {
    std::vector<Change> changes;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        end = end == std::string::npos ? script.size() : end;
        const std::string line = script.substr(start, end - start);
        start = end + 1;
        if (line.empty() || (line[0] != 'w' && line[0] != 'd')) {
            continue;
        }
        std::vector<std::string> fields(2);
        size_t field = 0;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|' && field < 1) {
                ++field;
            } else {
                fields[field] += line[i];
            }
        }
        changes.push_back({line[0] == 'd', GROUP, wxString::FromUTF8(Name(fields[0], "Key")),
                           wxString::FromUTF8(Value(fields[1]))});
    }
    return changes;
}

// Every group of the file, with its entries, read as the configuration reads it.
Entries ReadEntries(const std::string& fileName) {
    wxFileConfig config(wxEmptyString, "Morvane", fileName, wxEmptyString, STYLE, wxConvAuto());
    config.SetExpandEnvVars(false);
    Entries entries;
    std::vector<wxString> pending = {"/"};
    while (!pending.empty()) {
        const wxString path = pending.back();
        pending.pop_back();
        config.SetPath(path);
        auto& group = entries[path];
        wxString name;
        long cookie = 0;
        for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie)) {
            wxString value;
            config.Read(name, &value);
            group[name] = value;
        }
        for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie)) {
            pending.push_back(path == "/" ? "/" + name : path + "/" + name);
        }
    }
    return entries;
}

// Whether the file's text holds a NUL character: in text without a UTF-16 or UTF-32 byte-order
// mark, every zero byte is one. The configuration cuts a line at it together with its line end.
bool HoldsNul(const std::string& file) {
    const std::string wideMarks[] = {"\xFF\xFE", "\xFE\xFF", std::string("\0\0\xFE\xFF", 4)};
    for (const std::string& mark : wideMarks) {
        if (file.compare(0, mark.size(), mark) == 0) {
            return false;
        }
    }
    return file.find('\0') != std::string::npos;
}

// Whether the bytes are UTF-8 of the shortest forms, as the file's reader takes UTF-8: surrogates
// pass, as the toolkit reads and writes them back; an overlong form does not.
bool IsShortestUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t continuations = 0;
        unsigned char lowest = 0x80;  // of the first continuation byte
        if (lead < 0x80) {
            continuations = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            lowest = lead == 0xE0 ? 0xA0 : 0x80;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            continuations = 3;
            lowest = lead == 0xF0 ? 0x90 : 0x80;
        } else {
            return false;
        }
        if (i + continuations >= bytes.size()) {
            return false;
        }
        for (size_t k = 1; k <= continuations; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? lowest : 0x80) || next > 0xBF) {
                return false;
            }
        }
        i += continuations + 1;
    }
    return true;
}

// The file as its reader takes it, in a form that any UTF-8 reader takes the same way: text
// without a byte-order mark that is not UTF-8 is Latin-1 as a whole.
std::string AsRead(const std::string& file) {
    const std::string marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", std::string("\0\0\xFE\xFF", 4)};
    for (const std::string& mark : marks) {
        if (file.compare(0, mark.size(), mark) == 0) {
            return file;
        }
    }
    if (IsShortestUtf8(file)) {
        return file;
    }
    std::string text = "\xEF\xBB\xBF";
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string Describe(const Entries& entries) {
    std::string text;
    for (const auto& [group, values] : entries) {
        text += "[" + Utf8(group) + "]\n";
        for (const auto& [key, value] : values) {
            text += "  " + Quoted(Utf8(key)) + " = " + Quoted(Utf8(value)) + "\n";
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!wxInitialize()) {
        FuzzFail("wxInitialize()", __FILE__, __LINE__, "the toolkit did not start");
    }
    wxSetAssertHandler(nullptr);  // as the installer runs the toolkit
    wxLog::EnableLogging(false);  // the configuration's complaints about odd lines are expected
    g_dir = new testsupport::TempDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = parts.size() < 2 ? input.find(SEPARATOR, start) : std::string::npos;
        parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + SEPARATOR.size();
    }
    const std::string& original = parts[0];
    const std::string& other = parts.size() > 1 ? parts[1] : parts[0];
    const std::vector<Change> changes = ReadChanges(parts.size() > 2 ? parts[2] : std::string());
    const std::string fileName = g_dir->File("halvoro.ini");
    const std::string otherCopy = g_dir->File("other.ini");
    testsupport::WriteFile(fileName, original);
    testsupport::WriteFile(otherCopy, AsRead(other));

    std::string saved;
    {
        CHalvUIAppParam param(wxString::FromUTF8(fileName));
        for (const Change& change : changes) {
            if (change.deleted) {
                param.DeleteValue(change.group, change.key);
                wxString value;
                FUZZ_CHECK(!param.ReadValue(change.group, change.key, &value),
                           "a deleted key still reads: " + Utf8(change.key));
            } else {
                FUZZ_CHECK(param.WriteValue(change.group, change.key, change.value),
                           "writing " + Utf8(change.key) + " failed");
                FUZZ_CHECK(param.ReadValue(change.group, change.key) == change.value,
                           "a written key reads otherwise: " + Utf8(change.key));
            }
        }
        testsupport::WriteFile(fileName, other);  // another program changed the file meanwhile
        const bool savedOk = param.SaveChanges();
        FUZZ_CHECK(!savedOk || !HoldsNul(other), "a file holding a NUL character was saved over");
        if (!savedOk) {
            // A file that cannot be saved over is kept as it is.
            FUZZ_CHECK(testsupport::ReadFile(fileName) == other, "a failed save changed the file");
            param.DiscardUnsavedChanges();
            return 0;
        }
        saved = testsupport::ReadFile(fileName);

        Entries expected = ReadEntries(otherCopy);
        std::set<wxString> emptied;
        for (const Change& change : changes) {
            const wxString group = "/" + change.group;
            wxString value;
            if (change.deleted) {
                // Deleting an entry removes its group too when that leaves it without entries and
                // without sub-groups.
                const auto found = expected.find(group);
                if (found != expected.end() && found->second.erase(change.key) != 0 &&
                    found->second.empty()) {
                    bool hasSubGroup = false;
                    for (const auto& other : expected) {
                        hasSubGroup = hasSubGroup || other.first.Lower().StartsWith(group.Lower() + "/");
                    }
                    if (!hasSubGroup) {
                        emptied.insert(found->first);
                        expected.erase(found);
                    }
                }
            } else if (param.ReadValue(change.group, change.key, &value)) {
                expected[group][change.key] = value;
            }
        }
        Entries merged = ReadEntries(fileName);
        // The toolkit drops only the last header of a group that a deletion emptied: where the file
        // named the group twice, an empty header stays. Nothing is lost by it.
        for (const wxString& group : emptied) {
            const auto found = merged.find(group);
            if (found != merged.end() && found->second.empty()) {
                merged.erase(found);
            }
        }
        FUZZ_CHECK(merged == expected, "file before save\n" + Quoted(other) + "\nchanges\n" +
                                           Quoted(parts.size() > 2 ? parts[2] : "") + "\nsaved\n" +
                                           Quoted(saved) + "\nread back as\n" + Describe(merged) +
                                           "expected\n" + Describe(expected));
    }
    FUZZ_CHECK(testsupport::ReadFile(fileName) == saved, "releasing the saved object changed the file");
    return 0;
}
