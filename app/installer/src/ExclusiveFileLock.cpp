#include "ExclusiveFileLock.h"

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockFileName) {
    // A link at the name is opened itself, never followed, so that no file elsewhere is made or
    // locked through it.
    m_file = CreateFileA(lockFileName.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(m_file, &information)) {
        m_error = GetLastError();
        return;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        information.nNumberOfLinks != 1) {
        m_linked = true;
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
