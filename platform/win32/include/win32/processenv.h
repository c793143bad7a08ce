#pragma once
#include "win32/types.h"

// Replaces each %NAME% of the source by the environment variable's value (names compare without
// case, as on Windows); an undefined name stays as written. Returns the characters the result
// needs, terminator included; the destination is written only when that fits in `size`.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
