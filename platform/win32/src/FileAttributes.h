#pragma once
// The attributes that Windows shows for a file of the host.

#include <sys/stat.h>

#include <string>

#include "win32/types.h"

namespace win32compat {

// Folder, read-only (the owner has no write bit), hidden (a name that starts with a dot), or normal.
DWORD AttributesOf(const struct stat& status, const std::string& host);

// The attributes that a name and a search show: those above, with every file (not a folder) marked
// for archiving, as Windows marks a file it writes, so that none shows as normal.
DWORD NamedAttributesOf(const struct stat& status, const std::string& host);

}  // namespace win32compat
