#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "DosPath.h"
#include "FileAttributes.h"
#include "win32/errhandlingapi.h"
#include "win32/fileapi.h"

using win32compat::AttributesOf;
using win32compat::ErrorFromErrno;
using win32compat::FullDosName;
using win32compat::HostName;

namespace {

// Windows' own rewrite of a search pattern into its DOS wildcards (as FindFirstFile does it).
constexpr char DOS_STAR = '<';  // any characters up to the name's last '.'
constexpr char DOS_QM = '>';    // one character, or none at a '.' or at the end of the name
constexpr char DOS_DOT = '"';   // a '.', or nothing at the end of the name

DWORD Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

std::string DosPattern(const std::string& pattern) {
    std::string converted = pattern;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (pattern[i] == '?') {
            converted[i] = DOS_QM;
        } else if (pattern[i] == '.' && (next == '?' || next == '*')) {
            converted[i] = DOS_DOT;
        } else if (pattern[i] == '*' && next == '.') {
            converted[i] = DOS_STAR;
        }
    }
    return converted;
}

bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Windows' matching of a converted pattern against a name. Each pair of positions is decided once,
// so that no pattern costs more than the product of the two lengths.
class WildcardMatch {
public:
    WildcardMatch(const std::string& pattern, const std::string& name)
        : m_pattern(pattern), m_name(name), m_known((pattern.size() + 1) * (name.size() + 1), UNKNOWN) {}

    bool Matches() { return At(0, 0); }

private:
    static constexpr signed char UNKNOWN = -1;

    bool At(size_t p, size_t n) {
        signed char& known = m_known[p * (m_name.size() + 1) + n];
        if (known == UNKNOWN) {
            known = Decide(p, n) ? 1 : 0;
        }
        return known == 1;
    }

    bool Decide(size_t p, size_t n) {
        const bool nameLeft = n < m_name.size();
        if (p == m_pattern.size()) {
            return !nameLeft;
        }
        switch (m_pattern[p]) {
            case '*':
                return At(p + 1, n) || (nameLeft && At(p, n + 1));
            case '?':
                return nameLeft && At(p + 1, n + 1);
            case DOS_STAR:
                // It may pass every '.' but the name's last one.
                return At(p + 1, n) ||
                       (nameLeft && (m_name[n] != '.' || m_name.find('.', n + 1) != std::string::npos) &&
                        At(p, n + 1));
            case DOS_QM:
                if (!nameLeft || m_name[n] == '.') {
                    while (p < m_pattern.size() && m_pattern[p] == DOS_QM) {
                        ++p;
                    }
                    return At(p, n);
                }
                return At(p + 1, n + 1);
            case DOS_DOT:
                if (!nameLeft) {
                    return At(p + 1, n);
                }
                return m_name[n] == '.' && At(p + 1, n + 1);
            default:
                return nameLeft && SameLetter(m_pattern[p], m_name[n]) && At(p + 1, n + 1);
        }
    }

    const std::string& m_pattern;
    const std::string& m_name;
    std::vector<signed char> m_known;
};

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

struct FindEntry {
    std::string name;
    struct stat status;
};

// What a find handle points at: the matching entries, read and sorted when the search starts.
struct FindState {
    std::string folder;
    std::vector<FindEntry> entries;
    size_t next = 0;
};

void Fill(const FindState& state, const FindEntry& entry, WIN32_FIND_DATAA& data) {
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = AttributesOf(entry.status, state.folder + "/" + entry.name);
    const uint64_t size = S_ISDIR(entry.status.st_mode) ? 0 : static_cast<uint64_t>(entry.status.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data.cFileName, entry.name.c_str(), entry.name.size() + 1);
}

std::string WithSeparator(const std::string& folder) {
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder : folder + '\\';
}

// Unique numbers start at a place of their own in each process so that parallel callers rarely meet.
UINT FirstUniqueNumber() {
    static std::atomic<UINT> counter{static_cast<UINT>(getpid()) * 7919u + static_cast<UINT>(time(nullptr))};
    const UINT number = counter++ & 0xFFFFu;
    return number == 0 ? 1u : number;
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string full;
    DWORD error = ERROR_SUCCESS;
    if (!FullDosName(fileName, full, error)) {
        return Fail(error);
    }
    if (buffer == nullptr || full.size() + 1 > bufferLength) {
        return static_cast<DWORD>(full.size() + 1);
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        const size_t last = full.find_last_of('\\');
        *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
    }
    return static_cast<DWORD>(full.size());
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (fileName == nullptr || !HostName(fileName, host, error)) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status;
    if (stat(host.c_str(), &status) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(status, host);
}

BOOL DeleteFileA(LPCSTR fileName) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (fileName == nullptr || !HostName(fileName, host, error)) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : error);
        return FALSE;
    }
    struct stat status;
    if (lstat(host.c_str(), &status) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return FALSE;
    }
    if (S_ISDIR(status.st_mode) || (AttributesOf(status, host) & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (S_ISREG(status.st_mode)) {
        // Another holder of an exclusive lock stands for a handle opened without delete sharing.
        const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno, host));
            return FALSE;
        }
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        if (locked) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
    }
    if (unlink(host.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, host));
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    std::string folder = "/tmp";
    for (const char* variable : {"TMP", "TEMP"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            folder = value;
            break;
        }
    }
    std::string full;
    DWORD error = ERROR_SUCCESS;
    if (!FullDosName(folder, full, error)) {
        return Fail(error);
    }
    full = WithSeparator(full);
    if (buffer == nullptr || full.size() + 1 > bufferLength) {
        return static_cast<DWORD>(full.size() + 1);
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return static_cast<DWORD>(full.size());
}

namespace {

// Windows reports a temporary folder that does not exist as an invalid folder name.
DWORD TempFolderError(DWORD error) {
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ERROR_DIRECTORY : error;
}

}  // namespace

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string folder = WithSeparator(pathName);
    const std::string prefix = prefixString == nullptr ? "" : std::string(prefixString).substr(0, 3);
    const UINT first = unique != 0 ? (unique & 0xFFFFu) : FirstUniqueNumber();
    UINT number = first;
    do {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        const std::string name = folder + prefix + hex + ".TMP";
        if (name.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        if (unique != 0) {
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        std::string host;
        DWORD error = ERROR_SUCCESS;
        if (!HostName(name, host, error)) {
            SetLastError(TempFolderError(error));
            return 0;
        }
        // Owner-only, as a file in the per-user temporary folder of Windows is: it may hold plaintext.
        const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        if (errno != EEXIST) {
            SetLastError(TempFolderError(ErrorFromErrno(errno, host)));
            return 0;
        }
        number = number == 0xFFFFu ? 1u : number + 1u;
    } while (number != first);
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
    if (fileName == nullptr || findFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string text = fileName;
    const size_t cut = text.find_last_of("\\/");
    const std::string pattern = DosPattern(cut == std::string::npos ? text : text.substr(cut + 1));
    const std::string folderName = cut == std::string::npos ? "." : text.substr(0, cut + 1);

    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (pattern.empty() || !HostName(folderName, host, error)) {
        SetLastError(pattern.empty() ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    DIR* folder = opendir(host.c_str());
    if (folder == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : ErrorFromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    FindState* state = new FindState{host == "/" ? "" : host, {}, 0};
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat status;
        // The root has no parent to list; entries that vanish while listed are skipped.
        if ((state->folder.empty() && name == "..") || name.size() >= MAX_PATH ||
            !WildcardMatch(pattern, name).Matches() ||
            stat((state->folder + "/" + name).c_str(), &status) != 0) {
            continue;
        }
        state->entries.push_back({name, status});
    }
    closedir(folder);
    if (state->entries.empty()) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(state->entries.begin(), state->entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return LessNoCase(a.name, b.name); });
    Fill(*state, state->entries[state->next++], *findFileData);
    return state;
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData) {
    if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE || findFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FindState* state = static_cast<FindState*>(findFile);
    if (state->next >= state->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(*state, state->entries[state->next++], *findFileData);
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    delete static_cast<FindState*>(findFile);
    return TRUE;
}
