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

bool ExclusiveFileLock::ReadNote(std::string& note) const {
    note.clear();
    if (!m_held || SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return false;
    }
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(m_file, buffer, sizeof buffer, &read, nullptr)) {
            return false;
        }
        if (read == 0) {
            return true;
        }
        note.append(buffer, read);
    }
}

bool ExclusiveFileLock::WriteNote(const std::string& note) {
    if (!m_held || SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(m_file, note.data(), static_cast<DWORD>(note.size()), &written, nullptr) &&
           written == note.size() && SetEndOfFile(m_file);
}
