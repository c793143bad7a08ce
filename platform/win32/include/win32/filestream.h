#pragma once
// Not part of the Windows API: opens a file named as the Windows API would name it (DOS form, or
// the host's own form) as a C stream. On Windows the same job is plain fopen.

#include <cstdio>

#include "win32/types.h"

// fopen of the named file; a name that lies on no host folder fails with errno ENOENT, and a folder,
// as on Windows, with errno EACCES.
FILE* OpenFileStreamA(LPCSTR fileName, const char* mode);
