#include "UninstallEntry.h"

#include <wx/regex.h>

namespace {

const wxString UNINSTALL_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A text with a line break or another control character is no name and no folder: written into
// the parameter file it would break its lines. Such a value counts as missing.
bool HoldsControlCharacter(const wxString& text) {
    for (const wxUniChar c : text) {
        const auto code = c.GetValue();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            return true;
        }
    }
    return false;
}

// Whether the entry's value matches the whole pattern; a missing value matches nothing. One text
// serves every test of an entry, so a value that cannot be read is tested as the text stands.
bool ValueMatches(CHalvUIRegKey& entry, const wxString& valueName, const wxString& pattern, wxString& value) {
    if (!entry.HasValue(valueName)) {
        return false;
    }
    entry.QueryValue(valueName, value);
    if (HoldsControlCharacter(value)) {
        return false;
    }
    wxRegEx expression;
    return expression.Compile("^" + pattern + "$") && expression.Matches(value);
}

}  // namespace

bool FindUninstallEntry(const wxString& namePattern, const wxString& versionPattern,
                        const wxString& publisherPattern, wxString& location, RegistryView view) {
    if (namePattern.empty() && versionPattern.empty() && publisherPattern.empty()) {
        return false;
    }
    CHalvUIRegKey uninstall(UNINSTALL_KEY);
    uninstall.m_view = view;
    if (!uninstall.Exists()) {
        return false;
    }
    wxString subKeyName;
    int32_t index = 0;
    if (!uninstall.GetFirstKey(subKeyName, index)) {
        return false;
    }
    const std::pair<const char*, const wxString*> tests[] = {
        {"DisplayName", &namePattern}, {"DisplayVersion", &versionPattern}, {"Publisher", &publisherPattern}};
    do {
        CHalvUIRegKey entry(UNINSTALL_KEY + "\\" + subKeyName);
        entry.m_view = view;
        wxString value;
        bool allMatch = true;
        for (const auto& [valueName, pattern] : tests) {
            if (!pattern->empty() && !ValueMatches(entry, valueName, *pattern, value)) {
                allMatch = false;
            }
        }
        if (allMatch) {
            if (entry.HasValue("InstallLocation")) {
                wxString found = location;
                entry.QueryValue("InstallLocation", found);
                if (!HoldsControlCharacter(found)) {
                    location = found;
                }
            }
            return true;
        }
    } while (uninstall.GetNextKey(subKeyName, index));
    return false;
}
