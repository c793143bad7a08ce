#pragma once
// Conversions between the toolkit's texts and the system code page, in which the Windows API's
// narrow functions and the module library name things. A text that does not convert is a failure,
// never an empty text: an empty name would point at another file or folder.

#include <wx/string.h>

#include <string>

bool ToSystemCodePage(const wxString& text, std::string& narrow);
bool FromSystemCodePage(const std::string& narrow, wxString& text);
