#pragma once
// The Windows API as the system uses it, for hosts that are not Windows. Only what the system
// calls is declared; each concern has its own header, all reached through this one.

#include "win32/errhandlingapi.h"
#include "win32/fileapi.h"
#include "win32/filehandleapi.h"
#include "win32/handleapi.h"
#include "win32/libloaderapi.h"
#include "win32/modulename.h"
#include "win32/processenv.h"
#include "win32/securitybaseapi.h"
#include "win32/types.h"
#include "win32/winreg.h"
#include "win32/winuser.h"
