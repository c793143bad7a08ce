#include "DosPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "NameCase.h"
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

// Appends the components of `text`, a name as given, to those before it as Windows normalizes
// them: "." goes; ".." takes the component before it away, if there is one (never the root); a
// component that a separator follows loses one final period, unless it is all periods (a valid
// name); the last component of a text without a final separator loses all its final periods and
// spaces. `trailing` tells whether the full name ends with a separator.
void Normalize(const std::string& text, std::vector<std::string>& components, bool& trailing) {
    trailing = !text.empty() && IsSeparator(text.back());
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        std::string piece = text.substr(start, end - start);
        if (piece == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!piece.empty() && piece != ".") {
            if (end == text.size()) {
                const size_t keep = piece.find_last_not_of(". ");
                piece.resize(keep == std::string::npos ? 0 : keep + 1);
                // A last component of nothing but periods and spaces leaves its folder's name.
                trailing = piece.empty();
            } else if (piece.back() == '.' && piece.find_first_not_of('.') != std::string::npos) {
                piece.pop_back();
            }
            if (!piece.empty()) {
                components.push_back(piece);
            }
        }
        start = end + 1;
    }
}

// The current folder's components: the host's own names, which need no normalizing.
bool CurrentHostFolder(std::vector<std::string>& components, DWORD& error) {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    const std::string folder = buffer.data();
    size_t start = 0;
    while (start < folder.size()) {
        const size_t end = std::min(folder.find('/', start), folder.size());
        if (end > start) {
            components.push_back(folder.substr(start, end - start));
        }
        start = end + 1;
    }
    return true;
}

std::string Joined(const std::string& root, const std::vector<std::string>& components, bool trailing) {
    std::string text = root;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            text += '\\';
        }
        text += components[i];
    }
    if (trailing && !components.empty()) {
        text += '\\';
    }
    return text;
}

// \\server\share\...: the server and the share form the root, as written; ".." never climbs above it.
std::string FullNetworkName(const std::string& text) {
    std::string root = "\\\\";
    size_t rootEnd = 0;
    size_t at = 0;
    for (int part = 0; part < 2; ++part) {
        while (at < text.size() && IsSeparator(text[at])) {
            ++at;
        }
        if (at == text.size()) {
            break;
        }
        const size_t start = at;
        while (at < text.size() && !IsSeparator(text[at])) {
            ++at;
        }
        root += (part == 0 ? "" : "\\") + text.substr(start, at - start);
        rootEnd = at;
    }
    if (rootEnd == 0 || rootEnd == text.size()) {
        return root;
    }
    std::vector<std::string> components;
    bool trailing = false;
    Normalize(text.substr(rootEnd + 1), components, trailing);
    return Joined(root + '\\', components, trailing);
}

// The legacy device that a name's last component names (CON, "nul.txt", "aux ", "lpt1:"), as
// given, or "" for a name of a file.
std::string LegacyDevice(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    std::string last = name.substr(cut != std::string::npos ? cut + 1 : HasDrive(name) ? 2 : 0);
    last.resize(std::min(last.find_first_of(".:"), last.size()));
    const size_t keep = last.find_last_not_of(' ');
    last.resize(keep == std::string::npos ? 0 : keep + 1);
    std::string upper = last;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const bool numbered = upper.size() == 4 &&
                          (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
                          upper[3] >= '1' && upper[3] <= '9';
    const bool named = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                       upper == "CONIN$" || upper == "CONOUT$";
    return numbered || named ? last : std::string();
}

// "\\?\Z:\..." is handed to the file system as written: no normalization, and so no "." or ".."
// component, no '/' and no empty component.
bool VerbatimHostName(const std::string& rest, std::string& host, DWORD& error) {
    if (!HasDrive(rest) || !IsHostDrive(rest[0]) || (rest.size() > 2 && rest[2] != '\\')) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    host = "/";
    size_t start = 3;
    while (start < rest.size()) {
        const size_t end = std::min(rest.find('\\', start), rest.size());
        const std::string piece = rest.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == ".." || piece.find('/') != std::string::npos) {
            error = ERROR_INVALID_NAME;
            return false;
        }
        host += (host.size() > 1 ? "/" : "") + piece;
        if (end + 1 == rest.size()) {
            host += '/';
        }
        start = end + 1;
    }
    return true;
}

// The entry of a host folder that differs from `name` in letter case only; the first in byte order
// when several do (the host's file system tells them apart, Windows' would not hold two). "" when none does.
std::string EntryWithoutCase(const std::string& folder, const std::string& name) {
    DIR* listing = opendir(folder.empty() ? "/" : folder.c_str());
    if (listing == nullptr) {
        return std::string();
    }
    const std::u32string wanted = UpcasedName(name);
    std::string found;
    while (const dirent* entry = readdir(listing)) {
        const std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && (found.empty() || candidate < found) &&
            UpcasedName(candidate) == wanted) {
            found = candidate;
        }
    }
    closedir(listing);
    return found;
}

// A host name spelled as the host spells what exists of it: component by component, the name as
// written where the folder holds it so, else the folder's entry that differs from it in letter case
// only. From the first component that no entry answers on, the rest stays as written.
std::string ExistingSpelling(const std::string& host) {
    struct stat status;
    if (lstat(host.c_str(), &status) == 0) {
        return host;
    }
    std::string resolved;  // "" stands for the root
    size_t start = 1;
    while (start < host.size()) {
        const size_t end = std::min(host.find('/', start), host.size());
        const std::string component = host.substr(start, end - start);
        const std::string exact = resolved + "/" + component;
        if (lstat(exact.c_str(), &status) == 0) {
            resolved = exact;
        } else {
            const std::string entry = errno == ENOENT ? EntryWithoutCase(resolved, component) : std::string();
            if (entry.empty()) {
                return resolved + host.substr(start - 1);
            }
            resolved += "/" + entry;
        }
        start = end + 1;
    }
    return host.size() > 1 && host.back() == '/' ? resolved + "/" : resolved;
}

}  // namespace

bool FullDosName(const std::string& name, std::string& full, DWORD& error) {
    if (name.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::vector<std::string> components;
    bool trailing = false;
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        if (name.size() >= 4 && (name[2] == '.' || name[2] == '?') && IsSeparator(name[3])) {
            // A device path: its prefix is the root.
            Normalize(name.substr(4), components, trailing);
            full = Joined(std::string("\\\\") + name[2] + "\\", components, trailing);
        } else {
            full = FullNetworkName(name.substr(2));
        }
        return true;
    }
    if (!IsSeparator(name.back())) {
        const std::string device = LegacyDevice(name);
        if (!device.empty()) {
            full = "\\\\.\\" + device;
            return true;
        }
    }
    std::string root = std::string(1, HOST_DRIVE) + ":\\";
    std::string rest = name;
    if (HasDrive(name)) {
        rest = name.substr(2);
        const bool rooted = !rest.empty() && IsSeparator(rest[0]);
        if (rooted || !IsHostDrive(name[0])) {
            // The root of the drive: other drives have no current folder here.
            root = name.substr(0, 2) + "\\";
        } else if (!CurrentHostFolder(components, error)) {
            return false;
        }
    } else if (!IsSeparator(name[0]) && !CurrentHostFolder(components, error)) {
        return false;
    }
    Normalize(rest, components, trailing);
    // "Z:" alone names the current folder, as a folder.
    full = Joined(root, components, trailing || rest.empty());
    return true;
}

bool HostName(const std::string& name, std::string& host, DWORD& error) {
    if (name.compare(0, 4, "\\\\?\\") == 0) {
        if (!VerbatimHostName(name.substr(4), host, error)) {
            return false;
        }
    } else {
        std::string full;
        if (!FullDosName(name, full, error)) {
            return false;
        }
        if (full.compare(0, 4, "\\\\.\\") == 0) {
            full.erase(0, 4);  // the device namespace holds the drives too
        }
        if (!HasDrive(full) || !IsHostDrive(full[0]) || (full.size() > 2 && full[2] != '\\')) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        host = full.size() == 2 ? "/" : full.substr(2);
        for (char& c : host) {
            if (c == '\\') {
                c = '/';
            }
        }
    }
    host = ExistingSpelling(host);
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
