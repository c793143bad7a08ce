#pragma once
// Not part of the Windows API: the host's own name of a file or folder named as the Windows API
// names it (DOS or host form), for code that hands names to a library of the host. On Windows the
// name is already the platform's own.

#include "win32/types.h"

// Length of the host name without its terminator, or the size the buffer needs (terminator
// included) when it is too small, or 0 when the name lies on no host folder (ERROR_PATH_NOT_FOUND).
DWORD GetHostPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer);
