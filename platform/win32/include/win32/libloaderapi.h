#pragma once
#include "win32/types.h"

// A loaded library. Opaque: the layer keeps the host's own handle behind it.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

// An exported function, typed generically; callers convert it to the function's own type.
typedef intptr_t(WINAPI* FARPROC)();

#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_BAD_EXE_FORMAT 193

// Loads the library file (DOS or host form; the extension does not matter). Null on failure.
HMODULE LoadLibraryA(LPCSTR fileName);
// The library's own export of that name; exports of the libraries it depends on are not found.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
