#pragma once
#include "win32/types.h"

// The same declarations as the dynamic-library header gives them (a repeated typedef is allowed).
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

// With a null module: the full DOS name of the running program. Returns the length written
// without the terminator; a name cut to the buffer returns the buffer length
// (ERROR_INSUFFICIENT_BUFFER); 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
