/*
 * Prints each message box as one flushed "[caption] text" line on standard error and answers OK.
 */
#include "wxconsole/msgdlg.h"

#include <cstdio>

int wxMessageBox(const wxString& message, const wxString& caption, long, wxWindow*, int, int) {
    std::fprintf(stderr, "[%s] %s\n", caption.utf8_str().data(), message.utf8_str().data());
    std::fflush(stderr);
    return wxOK;
}
