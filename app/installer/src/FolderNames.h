#pragma once
// How folders are named to the module library and to the toolkit. Both fail when the name does not
// convert to the system code page.

#include <wx/string.h>

#include <string>

// The installation directory as the module library names it: the text itself on Windows; on
// other hosts its full DOS form (Z:\...), so that the library sees the names it would see on
// Windows. A text that has no full form is passed on as it is.
bool LibraryRootName(const wxString& directory, std::string& root);

// A folder as the toolkit's file functions name it (the installation directory, a recorded
// install folder): the text itself on Windows; on other hosts its host form, whether it is given
// in DOS or host form. A text that names no host folder is passed on as it is.
bool ToolkitDirectoryName(const wxString& directory, wxString& name);
