#pragma once
// An exclusive lock on a lock file, held while the object lives. Other processes that lock the same
// file wait until it is released. The lock file is created when missing and is never removed:
// removing it would let a process that waits on the old file and a newcomer that creates a new
// one both hold "the" lock.

#include <windows.h>

#include <string>

class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& lockFileName);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool IsHeld() const { return m_held; }
    // The Windows error of a lock that is not held.
    DWORD Error() const { return m_error; }

    // The lock file's content: a note from one holder to the next, read and written by the holder
    // only (an empty note when nothing is noted). False when the lock is not held or the file
    // cannot be read or written.
    bool ReadNote(std::string& note) const;
    bool WriteNote(const std::string& note);

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    bool m_held = false;
    DWORD m_error = ERROR_SUCCESS;
};
