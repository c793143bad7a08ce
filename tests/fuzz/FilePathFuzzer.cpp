// FilePath's parsing, text, extension and absolute form against their rules: a leading "\\" is
// the network prefix, the rest splits at every "\" into the non-empty pieces, a name is absolute
// when its full name (GetFullPathNameA) is the name itself, and only an absolute name loses its
// "." components. Nothing here touches the file system beyond asking for full names.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "files/FilePath.h"

namespace {

constexpr DWORD FULL_NAME_CAPACITY = 4096;
// Names whose full form does not fit the buffer are outside the rules.
constexpr size_t MAX_TEXT = 3000;

struct ExpectedPath {
    std::vector<std::string> components;
    std::string prefix;
    bool absolute = false;
};

// The full name, or nothing (empty) when the call fails.
std::string FullName(const std::string& text) {
    std::string buffer(FULL_NAME_CAPACITY, '\0');
    const DWORD length = GetFullPathNameA(text.c_str(), FULL_NAME_CAPACITY, &buffer[0], nullptr);
    if (length == 0 || length >= FULL_NAME_CAPACITY) {
        return std::string();
    }
    return buffer.substr(0, length);
}

ExpectedPath ReferenceParse(const std::string& text) {
    ExpectedPath path;
    const std::string full = FullName(text);
    path.absolute = !full.empty() && full == text;
    std::string rest = text;
    if (rest.compare(0, 2, "\\\\") == 0) {
        path.prefix = "\\\\";
        rest = rest.substr(2);
    }
    std::string piece;
    for (const char c : rest + "\\") {
        if (c != '\\') {
            piece += c;
            continue;
        }
        if (!piece.empty() && !(path.absolute && piece == ".")) {
            path.components.push_back(piece);
        }
        piece.clear();
    }
    return path;
}

std::string ReferenceText(const ExpectedPath& path) {
    std::string text;
    for (size_t i = 0; i < path.components.size(); ++i) {
        text += (i == 0 ? "" : "\\") + path.components[i];
    }
    return path.absolute && !path.components.empty() ? path.prefix + text : text;
}

std::string ReferenceExtension(const std::string& last) {
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        return std::string();
    }
    std::string extension = last.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

std::string Describe(const FilePath& path) {
    std::string text =
        std::string(path.m_absolute ? "absolute" : "relative") + " prefix " + Quoted(path.m_prefix);
    for (const std::string& component : path.m_components) {
        text += " [" + Quoted(component) + "]";
    }
    return text;
}

std::string Describe(const ExpectedPath& path) {
    std::string text =
        std::string(path.absolute ? "absolute" : "relative") + " prefix " + Quoted(path.prefix);
    for (const std::string& component : path.components) {
        text += " [" + Quoted(component) + "]";
    }
    return text;
}

void CheckParsed(const FilePath& path, const ExpectedPath& expected, const std::string& what) {
    FUZZ_CHECK(path.m_components == expected.components && path.m_prefix == expected.prefix &&
                   path.m_absolute == expected.absolute && path.m_separator == "\\",
               what + "\ngot      " + Describe(path) + "\nexpected " + Describe(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_TEXT) {
        return -1;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FilePath path(text);
    const ExpectedPath expected = ReferenceParse(text);
    CheckParsed(path, expected, "parsing " + Quoted(text));

    const std::string asText = path.ToString();
    FUZZ_CHECK(asText == ReferenceText(expected), "text of " + Quoted(text) + ": " + Quoted(asText) +
                                                      ", expected " + Quoted(ReferenceText(expected)));

    if (!path.m_components.empty()) {
        const std::string extension = path.GetExtension();
        const std::string expectedExtension = ReferenceExtension(path.m_components.back());
        FUZZ_CHECK(extension == expectedExtension, "extension of " + Quoted(text) + ": " + Quoted(extension) +
                                                       ", expected " + Quoted(expectedExtension));
    }

    // The absolute form: an absolute path parsed again from its own text; a relative one from its
    // full name, or from its own text when there is none.
    std::string absoluteText = asText;
    if (!path.m_absolute) {
        const std::string full = FullName(asText);
        if (!full.empty()) {
            absoluteText = full;
        }
    }
    const FilePath absolute = path.GetAbsolute();
    CheckParsed(absolute, ReferenceParse(absoluteText), "absolute form of " + Quoted(text));
    FUZZ_CHECK(path.GetFullName() == absolute.ToString(), "full name of " + Quoted(text));

    const FilePath copy(path);
    CheckParsed(copy, expected, "copy of " + Quoted(text));
    return 0;
}
