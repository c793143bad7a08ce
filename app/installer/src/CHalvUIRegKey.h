#pragma once
// One registry key, named by its full path, opened for reading in a chosen registry view.

#include <windows.h>
#include <wx/string.h>

#include <cstdint>

// Which view(s) of the registry an open may use.
enum RegistryView : int32_t {
    REGVIEW_32 = 0,
    REGVIEW_64 = 1,
    REGVIEW_64_THEN_32 = 4,
};

class CHalvUIRegKey {
public:
    // The name's first component names the root, long (HKEY_LOCAL_MACHINE) or short (HKLM). Opens nothing.
    explicit CHalvUIRegKey(const wxString& name);
    // Closes the key as Close does.
    ~CHalvUIRegKey();
    CHalvUIRegKey(const CHalvUIRegKey&) = delete;
    CHalvUIRegKey& operator=(const CHalvUIRegKey&) = delete;

    // Splits the root off the name in place and gives its row of the root table; row 0 for an
    // unknown prefix, which is logged and left in the name.
    static int ExtractKeyName(wxString& name);

    bool Open();
    bool Close();
    // Whether the key is open or could be opened for reading; logs nothing, changes nothing.
    bool Exists() const;
    bool GetFirstKey(wxString& name, int32_t& index);
    bool GetNextKey(wxString& name, int32_t& index);
    bool HasValue(const wxString& valueName);
    bool QueryValue(const wxString& valueName, wxString& value);

    HKEY m_handle;
    HKEY m_rootKey;
    wxString m_subKey;
    int32_t m_access;
    int32_t m_view;
    int32_t m_lastError;
};
