#include "ExclusiveFileLock.h"

#include "FinalFileName.h"

namespace {

constexpr DWORD ANY_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LINK_ITSELF = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// Opens the lock file as it stands, or makes it where nothing stands: CREATE_NEW makes nothing
// through a link that leads nowhere. Windows opens a symbolic link itself on the flag; where a
// link is followed all the same (Wine does), the name of the file opened tells. A name that
// neither opens nor can be made is a link that leads nowhere.
HANDLE OpenLockFile(const std::string& name, bool& linked) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file =
            CreateFileA(name.c_str(), GENERIC_READ, ANY_SHARE, nullptr, OPEN_EXISTING, LINK_ITSELF, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
            return file;
        }
        file = CreateFileA(name.c_str(), GENERIC_READ, ANY_SHARE, nullptr, CREATE_NEW, LINK_ITSELF, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    linked = true;
    return INVALID_HANDLE_VALUE;
}

std::string LastComponent(const std::string& name) {
    const size_t separator = name.find_last_of("\\/");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

}  // namespace

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockFileName) {
    // No file elsewhere is made or locked through a link at the name.
    m_file = OpenLockFile(lockFileName, m_linked);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_error = m_linked ? ERROR_SUCCESS : GetLastError();
        return;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    std::string openedName;
    if (!GetFileInformationByHandle(m_file, &information)) {
        m_error = GetLastError();
        return;
    }
    if (!FinalNameOf(m_file, openedName, m_error)) {
        return;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        information.nNumberOfLinks != 1 ||
        !IsSameFileName(LastComponent(openedName), LastComponent(lockFileName))) {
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
