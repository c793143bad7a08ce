#pragma once
// Windows path names on the host's file system: drive Z: is the host's root, a rooted name without
// drive lies on Z:, '\' and '/' both separate. Other drives and network names name nothing here.

#include <string>

#include "win32/types.h"

namespace win32compat {

// The full DOS form of a name: drive or network prefix, components joined with '\', "." and ".."
// resolved, a trailing separator kept. False (with the Windows error) for a name that has none.
bool FullDosName(const std::string& name, std::string& full, DWORD& error);

// The host name of a Windows name. False with ERROR_PATH_NOT_FOUND when it lies on no host folder.
bool HostName(const std::string& name, std::string& host, DWORD& error);

// The Windows name of a host name: the host's root is Z:\.
std::string DosNameOfHost(const std::string& host);

// The Windows error that stands for an errno value of a failed call on a host name.
DWORD ErrorFromErrno(int error, const std::string& host);

// The last component of a host name ("" for the root).
std::string BaseName(const std::string& host);

}  // namespace win32compat
