#include "ExclusiveFileLock.h"

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockFileName) {
    m_file = CreateFileA(lockFileName.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return;
    }
    OVERLAPPED whole = {};
    m_held = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != FALSE;
    if (!m_held) {
        m_error = GetLastError();
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_held) {
        OVERLAPPED whole = {};
        UnlockFileEx(m_file, 0, MAXDWORD, MAXDWORD, &whole);
    }
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
    }
}
