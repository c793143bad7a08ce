#pragma once
// Files opened as handles: create or open, write, flush to disk, lock, and move one file over
// another. Handles are released with CloseHandle.

#include "win32/fileapi.h"
#include "win32/types.h"

typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef uintptr_t ULONG_PTR;

#define MAXDWORD 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x01u
#define FILE_SHARE_WRITE 0x02u
#define FILE_SHARE_DELETE 0x04u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define LOCKFILE_FAIL_IMMEDIATELY 0x01u
#define LOCKFILE_EXCLUSIVE_LOCK 0x02u

#define MOVEFILE_REPLACE_EXISTING 0x01u
#define MOVEFILE_WRITE_THROUGH 0x08u

#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x02u

#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u

#define FILE_BEGIN 0u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define DACL_SECURITY_INFORMATION 0x00000004u

typedef LONG* PLONG;
typedef DWORD SECURITY_INFORMATION;
typedef void* PSECURITY_DESCRIPTOR;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// The fields that callers set; the layer reads none of them.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

// Share modes, the template and every flag but FILE_FLAG_OPEN_REPARSE_POINT are taken as given and
// not enforced. With that flag a symbolic link at the name is opened itself, never followed, even
// when it leads nowhere: nothing is created through it, and its handle can only be asked about (it
// reads, writes and locks nothing). A folder cannot be opened. Writing to a file without owner write bit (the
// read-only attribute) fails with ERROR_ACCESS_DENIED, for every user. A file that the call creates gets the
// security descriptor of the attributes when there is one (else the host's default bits), an existing file
// keeps its own.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);
// FILE_BEGIN only, and a distance below 2 GiB (no high part).
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
// Cuts the file, or extends it, to the handle's position.
BOOL SetEndOfFile(HANDLE file);

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// The attributes as GetFileAttributesA gives them, FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link
// opened itself; the size, the number of names (hard links), and the volume and index that make up
// the file's identity (the host's device and inode). The times are not kept: they stay zero.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// The access that a file grants, as a self-contained descriptor to hand to CreateFileA (the
// DACL: its owner's, its group's and everyone's rights; links followed). A file created with it
// grants everyone what this file grants everyone, its group what this file grants its group when
// the groups are the same, and its owner (the creator) read and write, as the creator of a handle
// keeps them on Windows; never more. Without a buffer large enough: FALSE,
// ERROR_INSUFFICIENT_BUFFER and the size needed in lengthNeeded.
BOOL GetFileSecurityA(LPCSTR fileName, SECURITY_INFORMATION requestedInformation,
                      PSECURITY_DESCRIPTOR securityDescriptor, DWORD length, LPDWORD lengthNeeded);

// A lock covers the whole file whatever range is given; the lock of another process is seen by
// DeleteFileA and MoveFileExA as a handle opened without delete sharing.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesToLockLow, DWORD bytesToLockHigh,
                LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesToUnlockLow, DWORD bytesToUnlockHigh,
                  LPOVERLAPPED overlapped);

// Renames a file; with MOVEFILE_REPLACE_EXISTING over an existing file, in one step. A read-only
// target fails with ERROR_ACCESS_DENIED, one that another process holds locked with
// ERROR_SHARING_VIOLATION. MOVEFILE_WRITE_THROUGH returns once the rename is on disk.
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);

// Gives the replacement file the name and identity of the replaced one, in one step: the
// replacement takes the replaced file's owner, then its permission bits, then its place, so that it
// never grants anyone more than one of the two files did. The replaced
// file must exist (ERROR_FILE_NOT_FOUND otherwise); a read-only one, or one whose owner cannot be
// given to the replacement, fails with ERROR_ACCESS_DENIED, one that another process holds locked
// with ERROR_SHARING_VIOLATION. The flags are taken as given and not modelled; no backup file is
// made (the name must be null). Returns once the new name is on disk.
BOOL ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName, LPCSTR backupFileName, DWORD flags,
                  LPVOID exclude, LPVOID reserved);

// The name of the file the handle designates, links followed, as "\\?\Z:\...". The length without
// the terminator, or the buffer size needed (terminator included) when the buffer is too small.
DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR buffer, DWORD bufferSize, DWORD flags);
