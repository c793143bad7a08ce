#pragma once
// What differs between the toolkit's ports: the message box of the graphical toolkit, or the
// console stand-in where the program is built on the toolkit's base library alone; and how the
// process ends after a crash.

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/utils.h>

#include <cstdlib>

#if wxUSE_GUI
#include <wx/msgdlg.h>
#else
#include "wxconsole/msgdlg.h"
#endif

// The exit code of a process that crashed once the installer handled fatal exceptions.
inline constexpr int CRASH_EXIT_CODE = 3;

#if !wxUSE_ON_FATAL_EXCEPTION && defined(__WINDOWS__)
// The toolkit built with MinGW-w64 has no handler of its own (it needs the compiler's structured
// exception handling): a crash reaches the application's handler through the process's filter, as
// it does in the toolkit's own, and the process then ends with the toolkit's exit code.
inline LONG WINAPI ReportFatalException(EXCEPTION_POINTERS*) {
    if (wxTheApp != nullptr) {
        wxTheApp->OnFatalException();
    }
    ExitProcess(CRASH_EXIT_CODE);
}
#endif

// From here on a crash reaches the application's OnFatalException.
inline void HandleFatalExceptions() {
#if wxUSE_ON_FATAL_EXCEPTION
    wxHandleFatalExceptions(true);
#elif defined(__WINDOWS__)
    SetUnhandledExceptionFilter(ReportFatalException);
#else
#error "no way to handle fatal exceptions with this toolkit"
#endif
}

// The Windows port ends the process with exit code 3 after the fatal-exception handler; the Unix
// ports abort instead, so the program ends itself the same way there.
inline void EndAfterFatalException() {
#ifndef __WINDOWS__
    std::_Exit(CRASH_EXIT_CODE);
#endif
}
