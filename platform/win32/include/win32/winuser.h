#pragma once
#include "win32/types.h"

struct HWND__;
typedef HWND__* HWND;

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define IDOK 1

// Without a desktop a box is one line "[<caption>] <text>" on the standard error stream; it
// returns at once as if OK was pressed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
