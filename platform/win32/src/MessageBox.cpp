#include "win32/winuser.h"

#include <cstdio>

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // Windows shows "Error" for a box without a caption.
    std::fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "Error", text != nullptr ? text : "");
    std::fflush(stderr);
    return IDOK;
}
