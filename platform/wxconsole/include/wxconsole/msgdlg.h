#pragma once
// The toolkit's message box for a program built on the toolkit's base library, on a host without
// a desktop: the box is one line "[<caption>] <text>" on the standard error stream, flushed, and
// returns at once as if OK was pressed. Same signature as the toolkit's own.

#include <wx/defs.h>
#include <wx/string.h>

class wxWindow;

int wxMessageBox(const wxString& message, const wxString& caption = "Message", long style = wxOK | wxCENTRE,
                 wxWindow* parent = nullptr, int x = wxDefaultCoord, int y = wxDefaultCoord);
