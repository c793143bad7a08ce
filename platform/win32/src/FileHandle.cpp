#include "FileHandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "DosPath.h"
#include "FileAttributes.h"
#include "win32/errhandlingapi.h"
#include "win32/fileapi.h"
#include "win32/filehandleapi.h"

using win32compat::AttributesOf;
using win32compat::DosNameOfHost;
using win32compat::ErrorFromErrno;
using win32compat::HostName;

namespace {

struct FileHandle {
    int fd;
    std::string host;  // for the errors of later calls
};

std::mutex g_mutex;
std::set<const FileHandle*> g_files;

const FileHandle* FindFile(HANDLE handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto* file = static_cast<const FileHandle*>(handle);
    if (g_files.count(file) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// What Windows reports when a write or flush finds no room: a file-size limit counts as a full disk.
DWORD WriteError(int error, const std::string& host) {
    switch (error) {
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EBADF:
            return ERROR_ACCESS_DENIED;  // a handle opened without write access
        case EIO:
            return ERROR_WRITE_FAULT;
        default:
            return ErrorFromErrno(error, host);
    }
}

// ERROR_SUCCESS when no other process holds an exclusive lock on the file, which stands for a
// handle opened without delete sharing.
DWORD LockedByAnother(const std::string& host) {
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return ErrorFromErrno(errno, host);
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

// Makes a rename in the folder of `host` durable.
bool SyncFolderOf(const std::string& host) {
    const size_t slash = host.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// What GetFileSecurityA hands out: the owner, group and permission bits of the file it describes.
struct FileSecurity {
    uint32_t tag;
    uint32_t owner;
    uint32_t group;
    uint32_t mode;
};
constexpr uint32_t FILE_SECURITY_TAG = 0x53444331;  // "SDC1"

const FileSecurity* SecurityOf(LPSECURITY_ATTRIBUTES security) {
    if (security == nullptr || security->lpSecurityDescriptor == nullptr) {
        return nullptr;
    }
    return static_cast<const FileSecurity*>(security->lpSecurityDescriptor);
}

// Completes the rights of a file just created with a descriptor: it was created with read and write
// for its owner (the creator) and everyone's rights of the described file; that file's group rights
// are added when the new file has the same group.
bool ApplySecurity(int fd, const FileSecurity& security) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return false;
    }
    if (status.st_gid != security.group) {
        return true;
    }
    return fchmod(fd, (status.st_mode & 07777) | (security.mode & 0070)) == 0;
}

}  // namespace

namespace win32compat {

bool CloseFileHandle(HANDLE handle, BOOL& closed) {
    const FileHandle* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto found = g_files.find(static_cast<const FileHandle*>(handle));
        if (found == g_files.end()) {
            return false;
        }
        file = *found;
        g_files.erase(found);
    }
    closed = close(file->fd) == 0 ? TRUE : Fail(WriteError(errno, file->host));
    delete file;
    return true;
}

}  // namespace win32compat

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (fileName == nullptr || !HostName(fileName, host, error)) {
        SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : error);
        return INVALID_HANDLE_VALUE;
    }
    const bool writing = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (writing ? ((desiredAccess & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY) : O_RDONLY);
    bool truncating = false;
    switch (creationDisposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            truncating = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            truncating = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (truncating && !writing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool linkItself = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    if (linkItself) {
        flags |= O_NOFOLLOW;
    }
    // As Windows sees an existing file: a folder does not open, and the read-only attribute holds
    // for administrators too.
    struct stat status;
    const bool existed = (linkItself ? lstat(host.c_str(), &status) : stat(host.c_str(), &status)) == 0;
    if (existed && linkItself && S_ISLNK(status.st_mode)) {
        if (creationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // A handle on the link itself, which can be asked about and nothing more.
        flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    } else if (existed && creationDisposition != CREATE_NEW &&
               (S_ISDIR(status.st_mode) || (writing && (status.st_mode & S_IWUSR) == 0))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const FileSecurity* descriptor = SecurityOf(security);
    if (descriptor != nullptr && descriptor->tag != FILE_SECURITY_TAG) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return INVALID_HANDLE_VALUE;
    }
    const mode_t mode = descriptor == nullptr ? 0666 : 0600 | (descriptor->mode & 0007);
    int fd = open(host.c_str(), flags, mode);
    if (fd < 0 && linkItself && errno == ELOOP && creationDisposition != CREATE_NEW) {
        fd = open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);  // a link made at the name meanwhile
    }
    if (fd < 0) {
        SetLastError(linkItself && errno == ELOOP ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (descriptor != nullptr && !existed && !ApplySecurity(fd, *descriptor)) {
        const DWORD error = ErrorFromErrno(errno, host);
        close(fd);
        unlink(host.c_str());
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new FileHandle{fd, host};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_files.insert(file);
    }
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (buffer == nullptr && bytesToWrite != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t written = write(file->fd, bytes + done, bytesToWrite - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const DWORD error = WriteError(written < 0 ? errno : ENOSPC, file->host);
            if (bytesWritten != nullptr) {
                *bytesWritten = done;
            }
            return Fail(error);
        }
        done += static_cast<DWORD>(written);
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    return TRUE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (buffer == nullptr && bytesToRead != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ssize_t read = 0;
    do {
        read = ::read(file->fd, buffer, bytesToRead);
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
        return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, file->host));
    }
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(read);
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return INVALID_SET_FILE_POINTER;
    }
    if (moveMethod != FILE_BEGIN || distanceToMove < 0 ||
        (distanceToMoveHigh != nullptr && *distanceToMoveHigh != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, distanceToMove, SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno, file->host));
        return INVALID_SET_FILE_POINTER;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(distanceToMove);
}

BOOL SetEndOfFile(HANDLE handle) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    const off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0) {
        return Fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : WriteError(errno, file->host));
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (information == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct stat status;
    if (fstat(file->fd, &status) != 0) {
        return Fail(ErrorFromErrno(errno, file->host));
    }
    *information = {};
    information->dwFileAttributes =
        S_ISLNK(status.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : AttributesOf(status, file->host);
    information->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    const uint64_t index = static_cast<uint64_t>(status.st_ino);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL GetFileSecurityA(LPCSTR fileName, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR securityDescriptor,
                      DWORD length, LPDWORD lengthNeeded) {
    std::string host;
    DWORD error = ERROR_SUCCESS;
    if (fileName == nullptr || lengthNeeded == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!HostName(fileName, host, error)) {
        return Fail(error);
    }
    struct stat status;
    if (stat(host.c_str(), &status) != 0) {
        return Fail(ErrorFromErrno(errno, host));
    }
    *lengthNeeded = sizeof(FileSecurity);
    if (securityDescriptor == nullptr || length < sizeof(FileSecurity)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const FileSecurity security{FILE_SECURITY_TAG, static_cast<uint32_t>(status.st_uid),
                                static_cast<uint32_t>(status.st_gid),
                                static_cast<uint32_t>(status.st_mode & 0777)};
    std::memcpy(securityDescriptor, &security, sizeof security);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    return fsync(file->fd) == 0 ? TRUE : Fail(WriteError(errno, file->host));
}

BOOL LockFileEx(HANDLE handle, DWORD flags, DWORD reserved, DWORD, DWORD, LPOVERLAPPED overlapped) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (reserved != 0 || overlapped == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const int operation = ((flags & LOCKFILE_EXCLUSIVE_LOCK) != 0 ? LOCK_EX : LOCK_SH) |
                          ((flags & LOCKFILE_FAIL_IMMEDIATELY) != 0 ? LOCK_NB : 0);
    int result = 0;
    do {
        result = flock(file->fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return Fail(errno == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno, file->host));
    }
    return TRUE;
}

BOOL UnlockFileEx(HANDLE handle, DWORD reserved, DWORD, DWORD, LPOVERLAPPED overlapped) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return FALSE;
    }
    if (reserved != 0 || overlapped == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return flock(file->fd, LOCK_UN) == 0 ? TRUE : Fail(ErrorFromErrno(errno, file->host));
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    std::string from;
    std::string to;
    DWORD error = ERROR_SUCCESS;
    if (existingFileName == nullptr || newFileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!HostName(existingFileName, from, error) || !HostName(newFileName, to, error)) {
        return Fail(error);
    }
    struct stat status;
    if (lstat(from.c_str(), &status) != 0) {
        return Fail(ErrorFromErrno(errno, from));
    }
    if (lstat(to.c_str(), &status) == 0) {
        if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
            return Fail(ERROR_ALREADY_EXISTS);
        }
        if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (S_ISREG(status.st_mode)) {
            const DWORD held = LockedByAnother(to);
            if (held != ERROR_SUCCESS) {
                return Fail(held);
            }
        }
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        return Fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrorFromErrno(errno, to));
    }
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0 && !SyncFolderOf(to)) {
        return Fail(ERROR_WRITE_FAULT);
    }
    return TRUE;
}

BOOL ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName, LPCSTR backupFileName, DWORD,
                  LPVOID exclude, LPVOID reserved) {
    std::string replaced;
    std::string replacement;
    DWORD error = ERROR_SUCCESS;
    if (replacedFileName == nullptr || replacementFileName == nullptr || backupFileName != nullptr ||
        exclude != nullptr || reserved != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!HostName(replacedFileName, replaced, error) || !HostName(replacementFileName, replacement, error)) {
        return Fail(error);
    }
    struct stat old;
    struct stat status;
    if (lstat(replaced.c_str(), &old) != 0) {
        return Fail(ErrorFromErrno(errno, replaced));
    }
    if (lstat(replacement.c_str(), &status) != 0) {
        return Fail(ErrorFromErrno(errno, replacement));
    }
    if (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0 || !S_ISREG(status.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    const DWORD held = LockedByAnother(replaced);
    if (held != ERROR_SUCCESS) {
        return Fail(held);
    }
    // The identity first: a file that had to do without it never takes the name. The owner before
    // the bits, which are the old owner's and group's: given to the new file's owner and group
    // first, they could grant another user more than either file did (a change of owner also
    // clears the set-user and set-group bits).
    const bool ownerKept = (old.st_uid == status.st_uid && old.st_gid == status.st_gid) ||
                           chown(replacement.c_str(), old.st_uid, old.st_gid) == 0;
    if (!ownerKept) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (chmod(replacement.c_str(), old.st_mode & 07777) != 0) {
        return Fail(ErrorFromErrno(errno, replacement));
    }
    if (rename(replacement.c_str(), replaced.c_str()) != 0) {
        return Fail(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrorFromErrno(errno, replaced));
    }
    return SyncFolderOf(replaced) ? TRUE : Fail(ERROR_WRITE_FAULT);
}

DWORD GetFinalPathNameByHandleA(HANDLE handle, LPSTR buffer, DWORD bufferSize, DWORD flags) {
    const FileHandle* file = FindFile(handle);
    if (file == nullptr) {
        return 0;
    }
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(file->fd);
    std::string host(4096, '\0');
    const ssize_t length = readlink(link.c_str(), &host[0], host.size());
    if (length <= 0 || static_cast<size_t>(length) >= host.size()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    host.resize(static_cast<size_t>(length));
    const std::string name = "\\\\?\\" + DosNameOfHost(host);
    if (buffer == nullptr || name.size() >= bufferSize) {
        return static_cast<DWORD>(name.size() + 1);
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = '\0';
    return static_cast<DWORD>(name.size());
}
