#pragma once
// The co-simulation environment's parameter file: read once, changed in memory, and at save time
// only the changed keys are merged into the file as it then stands on disk.

#include <wx/fileconf.h>
#include <wx/string.h>

#include <vector>

// One logged change; the value is taken from memory at save time.
struct ParamChange {
    wxString group;
    wxString key;
    bool deleted;
};

class CHalvUIAppParam : public wxFileConfig {
public:
    explicit CHalvUIAppParam(const wxString& fileName);
    // The base writes unsaved changes to the file when it goes.
    ~CHalvUIAppParam() override;
    CHalvUIAppParam(const CHalvUIAppParam&) = delete;
    CHalvUIAppParam& operator=(const CHalvUIAppParam&) = delete;

    // False without an output text; otherwise whether the entry exists (its value goes to *value).
    bool ReadValue(const wxString& group, const wxString& key, wxString* value) const;
    // The entry's value, or an empty text.
    wxString ReadValue(const wxString& group, const wxString& key) const;
    bool WriteValue(const wxString& group, const wxString& key, const wxString& value);
    // Deletes the entry from memory; a group left empty stays until the save.
    bool DeleteValue(const wxString& group, const wxString& key);
    bool SaveChanges();
    // Merges every change logged since construction into the named file and writes it. Other
    // installers wait on the lock file beside it (name + ".lock") meanwhile; a file that does not
    // read as text is left as it is, and the file is replaced in one step, never written in place.
    bool SaveChangesTo(const wxString& fileName);
    // Drops the changes no save covered, so that releasing the object writes nothing.
    void DiscardUnsavedChanges();

    static wxString MakeKeyPath(const wxString& group, const wxString& key);

    wxString m_fileName;
    std::vector<ParamChange> m_changes;
};
