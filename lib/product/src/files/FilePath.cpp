/*
 * Holds a path as the components between backslashes, an optional network prefix and a flag
 * telling whether the text was absolute; ToString joins them again, writing the prefix only when
 * the flag is set. The constructor marks a path absolute only when the system's full name equals
 * the text exactly. Queries and file operations go to the Windows API through ToString. Failures
 * become catalogue messages through ReportLastError, which reads GetLastError and so must run
 * right after the failing call.
 */
#include "files/FilePath.h"

#include <windows.h>

#include "messages/MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

constexpr DWORD FULL_NAME_BUFFER = 4096;
constexpr char SEPARATOR[] = "\\";
constexpr char NETWORK_PREFIX[] = "\\\\";
constexpr size_t NETWORK_PREFIX_LENGTH = 2;

// The full name of a text, or false when the system cannot give one within the buffer.
bool FullName(const std::string& text, std::string& full) {
    char buffer[FULL_NAME_BUFFER];
    // On success the result is the length without the terminating zero; a result not below the
    // buffer size is the size needed, including the zero.
    const DWORD length = GetFullPathNameA(text.c_str(), FULL_NAME_BUFFER, buffer, nullptr);
    if (length == 0) {
        return false;
    }
    if (length >= FULL_NAME_BUFFER) {
        // Too long for the buffer: the system reports the size it needs and writes nothing.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    full.assign(buffer, length);
    return true;
}

}  // namespace

FilePath::FilePath() : m_separator(SEPARATOR), m_absolute(false) {}

FilePath::FilePath(const std::string& text) : FilePath() {
    std::string full;
    // E.g. "C:\\lib" is its own full name and is absolute; "lib" or "C:/lib" is not, because the
    // full name differs from the text.
    m_absolute = FullName(text, full) && full == text;
    Parse(text);
    if (m_absolute) {
        // "." components are dropped only from absolute paths; relative ones keep them.
        RemoveDotComponents();
    }
}

void FilePath::Parse(const std::string& text) {
    std::string rest = text;
    // A leading "\\\\" is kept apart as the prefix, so the empty text between its two backslashes
    // never becomes a component.
    if (text.compare(0, NETWORK_PREFIX_LENGTH, NETWORK_PREFIX) == 0) {
        m_prefix = NETWORK_PREFIX;
        rest = text.substr(NETWORK_PREFIX_LENGTH);
    }
    // An empty rest is reported but still split, leaving no components.
    if (rest.empty()) {
        g_msg->Error(MSG_PATH_DOESNT_EXIST);
    }
    Split(rest);
}

void FilePath::Split(const std::string& text) {
    size_t start = 0;
    // Empty pieces are skipped; e.g. "a\\\\b\\" gives just "a" and "b".
    for (size_t at = text.find(m_separator); at != std::string::npos; at = text.find(m_separator, start)) {
        if (at > start) {
            m_components.push_back(text.substr(start, at - start));
        }
        start = at + m_separator.size();
    }
    if (start < text.size()) {
        m_components.push_back(text.substr(start));
    }
}

void FilePath::RemoveDotComponents() {
    std::vector<std::string> kept;
    for (std::string& component : m_components) {
        if (component != ".") {
            kept.push_back(std::move(component));
        }
    }
    m_components.swap(kept);
}

FilePath FilePath::CreateTemporary(const std::string& prefix) {
    FilePath path;
    char folder[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0) {
        g_msg->Error(MSG_CANNOT_GET_TMP_PATH, static_cast<int>(GetLastError()));
        return path;
    }
    // The size returned when the buffer is too small includes the terminating zero, so any length
    // of MAX_PATH or more means the name did not fit.
    if (length >= MAX_PATH) {
        // The folder's name does not fit: no file can be made there under MAX_PATH.
        g_msg->Error(MSG_CANNOT_GET_TMP_PATH, static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
        return path;
    }
    char name[MAX_PATH];
    // Unique number 0 makes the system create the empty file under the new name, so the file
    // exists once this returns.
    if (GetTempFileNameA(folder, prefix.c_str(), 0, name) == 0) {
        g_msg->Error(MSG_CANNOT_CREATE_TMP_FILE_NAME, static_cast<int>(GetLastError()));
        return path;
    }
    path.Parse(name);
    // Marked absolute without the full-name check, so ToString writes any network prefix and the
    // name as the system gave it.
    path.m_absolute = true;
    return path;
}

std::string FilePath::ToString() const {
    if (m_components.empty()) {
        return std::string();
    }
    std::string text = m_absolute ? m_prefix : std::string();
    for (size_t i = 0; i < m_components.size(); ++i) {
        if (i > 0) {
            text += m_separator;
        }
        text += m_components[i];
    }
    return text;
}

FilePath FilePath::GetAbsolute() const {
    const std::string text = ToString();
    if (m_absolute) {
        // An absolute path is parsed again from its own text, which removes any "." components it
        // still holds.
        return FilePath(text);
    }
    std::string full;
    if (FullName(text, full)) {
        return FilePath(full);
    }
    // When no full name is available the error is reported and the path comes back as the relative
    // text.
    ReportLastError(text);
    return FilePath(text);
}

std::string FilePath::GetFullName() const {
    return GetAbsolute().ToString();
}

bool FilePath::Exists() const {
    return GetFileAttributesA(ToString().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FilePath::IsDirectory() const {
    const DWORD attributes = GetFileAttributesA(ToString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Lowercases ASCII letters only; e.g. "a.TXT" gives "txt", "x.tar.gz" gives "gz", and "a." or a
// name with no dot gives the empty text.
std::string FilePath::GetExtension() const {
    if (m_components.empty()) {
        return std::string();
    }
    const std::string& last = m_components.back();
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

std::vector<std::string> FilePath::ListFileNames(const std::string& extensionPattern) const {
    std::vector<std::string> names;
    if (!IsDirectory()) {
        return names;
    }
    const std::string folder = ToString();
    // E.g. folder "C:\\lib" and pattern "xml" give "C:\\lib\\*.xml"; each returned name is the
    // folder joined with the found name.
    const std::string pattern = folder + m_separator + "*." + extensionPattern;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    // A folder with no match also ends here and is reported with the system's error number.
    if (search == INVALID_HANDLE_VALUE) {
        ReportLastError(folder);
        return names;
    }
    do {
        names.push_back(folder + m_separator + entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

std::vector<FilePath> FilePath::ListFiles(const std::string& extensionPattern) const {
    std::vector<FilePath> files;
    for (const std::string& name : ListFileNames(extensionPattern)) {
        files.emplace_back(name);
    }
    return files;
}

bool FilePath::Remove() const {
    const std::string text = ToString();
    const DWORD attributes = GetFileAttributesA(text.c_str());
    const bool valid = attributes != INVALID_FILE_ATTRIBUTES;
    const bool file = valid && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Goes on for an existing non-directory or for anything hidden; a missing path returns false
    // without a message.
    if (!file && !(valid && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0)) {
        return false;
    }
    if (DeleteFileA(text.c_str())) {
        return true;
    }
    ReportLastError(text);
    return false;
}

// Maps the four known system errors to their own messages; any other number is shown with the path
// under MSG_ERROR_NUMBER_UNDEFINED.
void FilePath::ReportLastError(const std::string& path) {
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_PATH_NOT_FOUND:
            g_msg->Error(MSG_PATH_NOT_FOUND, path.c_str());
            break;
        case ERROR_ACCESS_DENIED:
            g_msg->Error(MSG_FILE_CANNOT_BE_OVERWRITTEN, path.c_str());
            break;
        case ERROR_SHARING_VIOLATION:
            g_msg->Error(MSG_FILE_SHARING_VIOLATION, path.c_str());
            break;
        case ERROR_ALREADY_EXISTS:
            g_msg->Error(MSG_FILE_ALREADY_EXISTS, path.c_str());
            break;
        default:
            g_msg->Error(MSG_ERROR_NUMBER_UNDEFINED, static_cast<int>(error), path.c_str());
            break;
    }
}
