#include "ReplaceFileContent.h"

#include <algorithm>
#include <vector>

namespace {

const char NEW_FILE_SUFFIX[] = ".new";

// The new file: removed again unless it was moved into place.
class NewFile {
public:
    // Without a security descriptor the file gets the folder's default rights. A link, or any other
    // file, at the name makes the creation fail: it is never followed.
    NewFile(const std::string& name, PSECURITY_DESCRIPTOR security) {
        SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), security, FALSE};
        m_handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, security == nullptr ? nullptr : &attributes,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) {
            m_error = GetLastError();
            return;
        }
        m_name = name;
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
    DWORD Error() const { return m_error; }

private:
    bool Failed() {
        m_error = GetLastError();
        return false;
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::string m_name;
    bool m_moved = false;
    DWORD m_error = ERROR_SUCCESS;
};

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

std::string NewFileNameOf(const std::string& finalName) {
    return finalName + NEW_FILE_SUFFIX;
}

bool RemoveLeftNewFile(const std::string& finalName, DWORD& error) {
    // A link at the name goes itself; what it leads to stays.
    if (DeleteFileA(NewFileNameOf(finalName).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    error = GetLastError();
    return false;
}

bool ReplaceFileContent(const std::string& finalName, const std::string& content, DWORD& error) {
    // A missing file is made by the move: there are no rights to keep.
    std::vector<char> security;
    const DWORD attributes = GetFileAttributesA(finalName.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = GetLastError();
        return false;
    }
    // A read-only file is not replaced. Refused before the new file is made: made with that file's
    // rights, the new file can come out read-only itself (Wine derives the attribute from them),
    // and could then not be removed again.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    if (exists && !SecurityOf(finalName, security, error)) {
        return false;
    }
    NewFile file(NewFileNameOf(finalName), security.empty() ? nullptr : security.data());
    const bool replaced = file.IsCreated() && file.Write(content) && file.Flush() && file.Close() &&
                          file.TakePlaceOf(finalName);
    error = replaced ? ERROR_SUCCESS : file.Error();
    return replaced;
}
