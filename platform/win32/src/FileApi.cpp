#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "DosPath.h"
#include "FileAttributes.h"
#include "NameCase.h"
#include "NamePattern.h"
#include "win32/errhandlingapi.h"
#include "win32/fileapi.h"

using win32compat::AttributesOf;
using win32compat::ErrorFromErrno;
using win32compat::FullDosName;
using win32compat::HostName;
using win32compat::MatchesPattern;
using win32compat::NamedAttributesOf;
using win32compat::UpcasedName;

namespace {

DWORD Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

struct FindEntry {
    std::string name;
    std::u32string key;  // the upcased name, which orders the entries
    struct stat status;
};

// NTFS order: "." and ".." first, then by the upcased names (the host may hold names that differ
// only in case; they follow each other in byte order).
bool ListedBefore(const FindEntry& a, const FindEntry& b) {
    const int rankA = a.name == "." ? 0 : a.name == ".." ? 1 : 2;
    const int rankB = b.name == "." ? 0 : b.name == ".." ? 1 : 2;
    if (rankA != rankB) {
        return rankA < rankB;
    }
    return a.key != b.key ? a.key < b.key : a.name < b.name;
}

// What a find handle points at: the matching entries, read and sorted when the search starts.
struct FindState {
    std::string folder;
    std::vector<FindEntry> entries;
    size_t next = 0;
};

void Fill(const FindState& state, const FindEntry& entry, WIN32_FIND_DATAA& data) {
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = NamedAttributesOf(entry.status, state.folder + "/" + entry.name);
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
    if (fileName[0] == '\0') {
        // A failed call leaves its reason for GetLastError, as documented (Wine sets none here).
        return Fail(ERROR_INVALID_NAME);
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
        // A device that a legacy name stands for has no file name.
        const bool device = full.compare(0, 4, "\\\\.\\") == 0 && std::strncmp(fileName, "\\\\", 2) != 0 &&
                            std::strncmp(fileName, "//", 2) != 0;
        const size_t last = full.find_last_of('\\');
        *filePart = !device && last + 1 < full.size() ? buffer + last + 1 : nullptr;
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
    return NamedAttributesOf(status, host);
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
        const int failure = errno;
        // A file named as a folder, with a final separator, is an invalid name to delete.
        const bool fileAsFolder = failure == ENOTDIR && host.size() > 1 && host.back() == '/' &&
                                  lstat(host.substr(0, host.size() - 1).c_str(), &status) == 0;
        SetLastError(fileAsFolder ? ERROR_INVALID_NAME : ErrorFromErrno(failure, host));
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
    // Documented: the largest result is MAX_PATH + 1, the size a folder of MAX_PATH characters needs.
    if (full.size() > MAX_PATH) {
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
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

// ERROR_SUCCESS when the folder exists, else the error GetTempFileNameA reports.
DWORD TempFolderCheck(const std::string& folder) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (!HostName(folder, host, error)) {
        return TempFolderError(error);
    }
    struct stat status;
    if (stat(host.c_str(), &status) != 0) {
        return TempFolderError(ErrorFromErrno(errno, host));
    }
    return S_ISDIR(status.st_mode) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

}  // namespace

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Documented: the folder's name is at most MAX_PATH - 14 characters, so that any name fits.
    if (std::strlen(pathName) > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    const std::string folder = WithSeparator(pathName);
    const DWORD folderError = TempFolderCheck(folder);
    if (folderError != ERROR_SUCCESS) {
        SetLastError(folderError);
        return 0;
    }
    const std::string prefix = prefixString == nullptr ? "" : std::string(prefixString).substr(0, 3);
    const UINT first = unique != 0 ? (unique & 0xFFFFu) : FirstUniqueNumber();
    UINT number = first;
    do {
        // The documented form <path>\<pre><uuuu>.TMP; the digits in small letters, as Wine writes them.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", number);
        const std::string name = folder + prefix + hex + ".TMP";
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
            SetLastError(ERROR_SUCCESS);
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
    // The name is normalized as a whole first: "dir\." searches for the folder itself, and the
    // pattern loses its final periods and spaces ("*." is "*").
    std::string full;
    DWORD error = ERROR_SUCCESS;
    if (!FullDosName(fileName, full, error)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const size_t cut = full.find_last_of('\\');
    const std::u32string pattern = UpcasedName(full.substr(cut + 1));
    std::string host;
    if (pattern.empty() || !HostName(full.substr(0, cut + 1), host, error)) {
        SetLastError(pattern.empty() ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    DIR* folder = opendir(host.c_str());
    if (folder == nullptr) {
        const int failure = errno;
        struct stat status;
        // The folder named is a file: an invalid name; a missing folder on the way: no path.
        if (failure == ENOTDIR && stat(host.c_str(), &status) == 0) {
            SetLastError(ERROR_INVALID_NAME);
        } else {
            SetLastError(failure == ENOENT || failure == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                 : ErrorFromErrno(failure, host));
        }
        return INVALID_HANDLE_VALUE;
    }
    FindState* state = new FindState{host == "/" ? "" : host, {}, 0};
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        std::u32string key = UpcasedName(name);
        struct stat status;
        // The root has no parent to list; entries that vanish while listed are skipped.
        if ((state->folder.empty() && name == "..") || name.size() >= MAX_PATH ||
            !MatchesPattern(pattern, key) || stat((state->folder + "/" + name).c_str(), &status) != 0) {
            continue;
        }
        state->entries.push_back({name, std::move(key), status});
    }
    closedir(folder);
    if (state->entries.empty()) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(state->entries.begin(), state->entries.end(), ListedBefore);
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
