#pragma once
// Files opened as handles: create or open, write, flush to disk, lock, and move one file over
// another. Handles are released with CloseHandle.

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

#define LOCKFILE_FAIL_IMMEDIATELY 0x01u
#define LOCKFILE_EXCLUSIVE_LOCK 0x02u

#define MOVEFILE_REPLACE_EXISTING 0x01u
#define MOVEFILE_WRITE_THROUGH 0x08u

#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x02u

#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u

struct SECURITY_ATTRIBUTES;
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

// Share modes, security attributes, flags and the template are taken as given and not enforced. A
// folder cannot be opened. Writing to a file without owner write bit (the read-only attribute)
// fails with ERROR_ACCESS_DENIED, for every user.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);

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
// replacement takes the replaced file's permission bits and owner, then its place. The replaced
// file must exist (ERROR_FILE_NOT_FOUND otherwise); a read-only one, or one whose owner cannot be
// given to the replacement, fails with ERROR_ACCESS_DENIED, one that another process holds locked
// with ERROR_SHARING_VIOLATION. The flags are taken as given and not modelled; no backup file is
// made (the name must be null). Returns once the new name is on disk.
BOOL ReplaceFileA(LPCSTR replacedFileName, LPCSTR replacementFileName, LPCSTR backupFileName, DWORD flags,
                  LPVOID exclude, LPVOID reserved);

// The name of the file the handle designates, links followed, as "\\?\Z:\...". The length without
// the terminator, or the buffer size needed (terminator included) when the buffer is too small.
DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR buffer, DWORD bufferSize, DWORD flags);
