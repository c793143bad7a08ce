#include "ReplaceFileContent.h"

#include <algorithm>
#include <vector>

namespace {

const char TEMPORARY_PREFIX[] = "ini";
const char TEMPORARY_EXTENSION[] = ".TMP";
constexpr UINT LAST_UNIQUE_NUMBER = 0xFFFF;

// The new file: removed again unless it was moved into place.
class NewFile {
public:
    // Without a security descriptor the file gets the folder's default rights.
    NewFile(const std::string& folder, PSECURITY_DESCRIPTOR security) {
        SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), security, FALSE};
        std::vector<char> name(MAX_PATH + 1);
        for (UINT number = 1; number <= LAST_UNIQUE_NUMBER; ++number) {
            // With a number of its own the name is only made; creating it new finds one in use.
            if (GetTempFileNameA(folder.c_str(), TEMPORARY_PREFIX, number, name.data()) == 0) {
                break;
            }
            m_handle = CreateFileA(name.data(), GENERIC_WRITE, 0, security == nullptr ? nullptr : &attributes,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_handle != INVALID_HANDLE_VALUE) {
                m_name = name.data();
                return;
            }
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
        m_error = GetLastError();
    }
    ~NewFile() {
        Close();
        if (!m_name.empty() && !m_moved) {
            DeleteFileA(m_name.c_str());
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool Write(const std::string& content) {
        size_t done = 0;
        while (m_handle != INVALID_HANDLE_VALUE && done < content.size()) {
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(m_handle, content.data() + done, piece, &written, nullptr)) {
                return Failed();
            }
            done += written;
        }
        return m_handle != INVALID_HANDLE_VALUE;
    }
    // On disk before it takes the old file's place, so that a crash cannot leave an empty file.
    bool Flush() { return FlushFileBuffers(m_handle) || Failed(); }
    bool Close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) || Failed();
    }
    // An existing file is replaced with its identity kept (permissions, owner); a missing one is
    // created by the move.
    bool TakePlaceOf(const std::string& fileName) {
        m_moved = ReplaceFileA(fileName.c_str(), m_name.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                               nullptr, nullptr);
        if (!m_moved && GetLastError() == ERROR_FILE_NOT_FOUND) {
            m_moved = MoveFileExA(m_name.c_str(), fileName.c_str(), MOVEFILE_WRITE_THROUGH);
        }
        return m_moved || Failed();
    }

    bool IsCreated() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    DWORD Error() const { return m_error; }
    bool Failed() {
        m_error = GetLastError();
        return false;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::string m_name;
    bool m_moved = false;
    DWORD m_error = ERROR_SUCCESS;
};

// The file that the name leads to, links followed, so that a link keeps leading to the new
// content; the name itself when there is no file yet. False with the Windows error otherwise.
bool FinalName(const std::string& fileName, std::string& finalName, DWORD& error) {
    const DWORD anyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        CreateFileA(fileName.c_str(), 0, anyShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        finalName = fileName;
        return error == ERROR_FILE_NOT_FOUND;
    }
    std::vector<char> name(MAX_PATH + 1);
    DWORD length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    error = length == 0 || length >= name.size() ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(file);
    if (error != ERROR_SUCCESS) {
        return false;
    }
    finalName.assign(name.data(), length);
    // "\\?\C:\..." names a drive's file as "C:\..." does, and the temporary-name function takes
    // only the shorter form.
    const std::string longPrefix = "\\\\?\\";
    const size_t drive = longPrefix.size();
    const bool driveName = finalName.size() > drive + 2 && finalName[drive + 1] == ':';
    if (finalName.compare(0, longPrefix.size(), longPrefix) == 0 && driveName) {
        finalName.erase(0, longPrefix.size());
    }
    return true;
}

std::string FolderOf(const std::string& fileName) {
    const size_t separator = fileName.find_last_of("\\/");
    return separator == std::string::npos ? "." : fileName.substr(0, separator + 1);
}

// Whether the name has the form that the temporary-name function gives a new file of ours: the
// prefix, the number in upper-case hexadecimal without leading zeros (1 to FFFF), the extension.
bool IsNewFileName(const std::string& name) {
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    const size_t extension = sizeof TEMPORARY_EXTENSION - 1;
    if (name.size() <= prefix + extension || name.size() > prefix + 4 + extension ||
        name.compare(0, prefix, TEMPORARY_PREFIX) != 0 ||
        name.compare(name.size() - extension, extension, TEMPORARY_EXTENSION) != 0 || name[prefix] == '0') {
        return false;
    }
    return std::all_of(name.begin() + prefix, name.end() - extension,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The access that the existing file grants, for a new file to grant no more.
bool SecurityOf(const std::string& fileName, std::vector<char>& security, DWORD& error) {
    DWORD needed = 0;
    if (!GetFileSecurityA(fileName.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        error = GetLastError();
        return false;
    }
    security.resize(needed);
    if (!GetFileSecurityA(fileName.c_str(), DACL_SECURITY_INFORMATION, security.data(), needed, &needed)) {
        error = GetLastError();
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& fileName, const std::string& content, ExclusiveFileLock& lock,
                        DWORD& error) {
    std::string target;
    if (!FinalName(fileName, target, error)) {
        return false;
    }
    // A missing file is made by the move: there are no rights to keep.
    std::vector<char> security;
    if (error != ERROR_FILE_NOT_FOUND && !SecurityOf(target, security, error)) {
        return false;
    }
    bool replaced = false;
    {
        NewFile file(FolderOf(target), security.empty() ? nullptr : security.data());
        replaced = file.IsCreated() && (lock.WriteNote(file.Name()) || file.Failed()) && file.Write(content) &&
                   file.Flush() && file.Close() && file.TakePlaceOf(target);
        error = replaced ? ERROR_SUCCESS : file.Error();
    }
    // The new file is in place or removed: nothing is left to note.
    lock.WriteNote(std::string());
    return replaced;
}

void RemoveNewFileOfKilledSave(const std::string& fileName, ExclusiveFileLock& lock) {
    std::string noted;
    if (!lock.ReadNote(noted) || noted.empty()) {
        return;
    }
    std::string target;
    DWORD error = ERROR_SUCCESS;
    if (!FinalName(fileName, target, error)) {
        return;
    }
    const std::string folder = FolderOf(target);
    const bool ours = noted.size() > folder.size() && noted.compare(0, folder.size(), folder) == 0 &&
                      IsNewFileName(noted.substr(folder.size()));
    // A file that could not be removed stays noted for the next save.
    if (!ours || DeleteFileA(noted.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
        lock.WriteNote(std::string());
    }
}
