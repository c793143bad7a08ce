#pragma once
// An exclusive lock on a lock file, held while the object lives. Other processes that lock the same
// file wait until it is released. The lock file is created when missing and is never removed:
// removing it would let a process that waits on the old file and a newcomer that creates a new
// one both hold "the" lock. Nothing is ever written to it.

#include <windows.h>

#include <string>

class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& lockFileName);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool IsHeld() const { return m_held; }
    // Whether the lock was refused because its name is a link, or a file with further names: it
    // would lock, or make, a file that is not ours.
    bool IsLinked() const { return m_linked; }
    // The Windows error of a lock that is not held for another reason.
    DWORD Error() const { return m_error; }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_held = false;
    bool m_linked = false;
    DWORD m_error = ERROR_SUCCESS;
};
