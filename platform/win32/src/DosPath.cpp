#include "DosPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "win32/errhandlingapi.h"

namespace win32compat {

namespace {

constexpr char HOST_DRIVE = 'Z';

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(const std::string& name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool IsHostDrive(char letter) {
    return std::toupper(static_cast<unsigned char>(letter)) == HOST_DRIVE;
}

// Appends the components of `text` to `components`, resolving "." and ".." as Windows does: ".."
// never climbs above the first `fixed` components (a network name's server and share).
void Resolve(const std::string& text, std::vector<std::string>& components, size_t fixed) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::string piece = text.substr(start, end - start);
        if (piece == "..") {
            if (components.size() > fixed) {
                components.pop_back();
            }
        } else if (!piece.empty() && piece != ".") {
            components.push_back(piece);
        }
        start = end + 1;
    }
}

bool CurrentHostFolder(std::vector<std::string>& components, DWORD& error) {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    Resolve(buffer.data(), components, 0);
    return true;
}

std::string Join(const std::string& head, const std::vector<std::string>& components, char separator) {
    std::string text = head;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += components[i];
    }
    return text;
}

}  // namespace

bool FullDosName(const std::string& name, std::string& full, DWORD& error) {
    if (name.empty()) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    const bool trailing = IsSeparator(name.back());
    std::vector<std::string> components;
    std::string head;
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        // \\server\share\...: ".." never climbs above the server and the share.
        Resolve(name.substr(2), components, 2);
        full = Join("\\\\", components, '\\');
    } else {
        if (HasDrive(name)) {
            head = name.substr(0, 2);
            const std::string rest = name.substr(2);
            if (rest.empty() || !IsSeparator(rest[0])) {
                // Drive-relative: the current folder of Z:, the root of any other drive.
                if (IsHostDrive(name[0]) && !CurrentHostFolder(components, error)) {
                    return false;
                }
            }
            Resolve(rest, components, 0);
        } else if (IsSeparator(name[0])) {
            head = std::string(1, HOST_DRIVE) + ":";
            Resolve(name, components, 0);
        } else {
            head = std::string(1, HOST_DRIVE) + ":";
            if (!CurrentHostFolder(components, error)) {
                return false;
            }
            Resolve(name, components, 0);
        }
        full = Join(head + '\\', components, '\\');
    }
    if (trailing && full.back() != '\\') {
        full += '\\';
    }
    return true;
}

bool HostName(const std::string& name, std::string& host, DWORD& error) {
    std::string full;
    if (!FullDosName(name, full, error)) {
        return false;
    }
    if (!HasDrive(full) || !IsHostDrive(full[0])) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    host = full.substr(2);
    for (char& c : host) {
        if (c == '\\') {
            c = '/';
        }
    }
    return true;
}

std::string DosNameOfHost(const std::string& host) {
    std::string name = std::string(1, HOST_DRIVE) + ":" + host;
    for (char& c : name) {
        if (c == '/') {
            c = '\\';
        }
    }
    return name;
}

DWORD ErrorFromErrno(int error, const std::string& host) {
    switch (error) {
        case ENOENT: {
            // Windows tells a missing file in an existing folder from a missing folder.
            const size_t slash = host.find_last_of('/', host.size() > 1 ? host.size() - 2 : 0);
            const std::string parent = slash == std::string::npos || slash == 0 ? "/" : host.substr(0, slash);
            struct stat status;
            return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                 : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

std::string BaseName(const std::string& host) {
    size_t end = host.size();
    while (end > 0 && host[end - 1] == '/') {
        --end;
    }
    const size_t slash = host.find_last_of('/', end == 0 ? 0 : end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return end > start ? host.substr(start, end - start) : std::string();
}

}  // namespace win32compat
