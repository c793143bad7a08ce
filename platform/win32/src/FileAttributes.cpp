#include "FileAttributes.h"

#include "DosPath.h"
#include "win32/fileapi.h"

namespace win32compat {

DWORD AttributesOf(const struct stat& status, const std::string& host) {
    DWORD attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // As Windows sees it: the owner's write bit, not what this (perhaps privileged) process may do.
    if ((status.st_mode & S_IWUSR) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    const std::string base = BaseName(host);
    if (!base.empty() && base[0] == '.' && base != "." && base != "..") {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD NamedAttributesOf(const struct stat& status, const std::string& host) {
    const DWORD attributes = AttributesOf(status, host);
    return S_ISDIR(status.st_mode) ? attributes
                                   : (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE;
}

}  // namespace win32compat
