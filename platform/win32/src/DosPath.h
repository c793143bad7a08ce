#pragma once
// Windows path names on the host's file system: drive Z: is the host's root, a rooted name without
// drive lies on Z:, '\' and '/' both separate. Other drives, network names and devices name nothing
// here. Names are found without regard to the case of their letters, as on Windows.

#include <string>

#include "win32/types.h"

namespace win32compat {

// The full form of a name, normalized as Windows normalizes names: drive, network or device
// prefix; components joined with '\'; "." and ".." resolved; a final period taken off each
// component but the last, and all final periods and spaces off the last one; a trailing separator
// kept; a legacy device name (CON, NUL.txt, ...) as "\\.\<device>". False (with
// ERROR_PATH_NOT_FOUND) for an empty name.
bool FullDosName(const std::string& name, std::string& full, DWORD& error);

// The host name of a Windows name, as the host spells the files and folders it finds. False with
// the Windows error when the name lies on no host folder.
bool HostName(const std::string& name, std::string& host, DWORD& error);

// The Windows name of a host name: the host's root is Z:\.
std::string DosNameOfHost(const std::string& host);

// The Windows error that stands for an errno value of a failed call on a host name.
DWORD ErrorFromErrno(int error, const std::string& host);

// The last component of a host name ("" for the root).
std::string BaseName(const std::string& host);

}  // namespace win32compat
