#pragma once
// The file handles of CreateFileA, for CloseHandle, which closes every kind of handle.

#include "win32/types.h"

namespace win32compat {

// Closes the handle when CreateFileA gave it out, with CloseHandle's result in `closed`; false
// when the handle is no file handle.
bool CloseFileHandle(HANDLE handle, BOOL& closed);

}  // namespace win32compat
