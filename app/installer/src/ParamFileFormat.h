#pragma once
// How the parameter file is read and written: the same for the parameter object and for every
// copy that a save merges into.

#include <wx/confbase.h>

// The vendor name of the file configuration; the application name stays empty.
inline constexpr const char* PARAM_FILE_VENDOR = "Morvane";
// Values are stored verbatim, with no escape characters.
inline constexpr long PARAM_FILE_STYLE = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS;
