#pragma once
#include "win32/types.h"

// Closes a handle that the layer gave out (an access token or a file).
BOOL CloseHandle(HANDLE object);
