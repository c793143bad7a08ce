#pragma once
// How the module library is told where the installation is.

#include <wx/string.h>

#include <string>

// The installation directory as the module library names it: the text itself on Windows; on
// other hosts its full DOS form (Z:\...), so that the library sees the names it would see on
// Windows. A text that has no full form is passed on as it is.
std::string LibraryRootName(const wxString& directory);
