#pragma once
// What differs between the toolkit's ports: the message box of the graphical toolkit, or the
// console stand-in where the program is built on the toolkit's base library alone; and how the
// process ends after a crash.

#include <wx/defs.h>

#include <cstdlib>

#if wxUSE_GUI
#include <wx/msgdlg.h>
#else
#include "wxconsole/msgdlg.h"
#endif

// The exit code of a process that crashed once the installer handled fatal exceptions.
inline constexpr int CRASH_EXIT_CODE = 3;

// The Windows port ends the process with exit code 3 after the fatal-exception handler; the Unix
// ports abort instead, so the program ends itself the same way there.
inline void EndAfterFatalException() {
#ifndef __WINDOWS__
    std::_Exit(CRASH_EXIT_CODE);
#endif
}
