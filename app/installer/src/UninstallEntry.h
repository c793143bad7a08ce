#pragma once
// The search of the machine's uninstall entries for an installed program.

#include <wx/string.h>

#include "CHalvUIRegKey.h"

// The first uninstall entry, in the registry's order, whose "DisplayName", "DisplayVersion" and
// "Publisher" match the patterns (POSIX extended expressions, anchored here at both ends; an
// empty pattern is not tested). A matching entry's "InstallLocation", when it has one, goes to
// `location`; otherwise `location` is left as it was. False when no entry matches.
bool FindUninstallEntry(const wxString& namePattern, const wxString& versionPattern,
                        const wxString& publisherPattern, wxString& location, RegistryView view);
