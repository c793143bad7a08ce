#pragma once
// The configuration that a save merges the logged changes into: set up as the parameter file's
// own, on the file as the disk holds it at that moment.

#include <wx/fileconf.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class MergeCopy {
public:
    explicit MergeCopy(const wxString& fileName);
    // Never writes itself back to a file: the save writes the merged text on its own.
    ~MergeCopy();
    MergeCopy(const MergeCopy&) = delete;
    MergeCopy& operator=(const MergeCopy&) = delete;

    wxFileConfig& Config() { return *m_config; }

    // Leaves each of the keys (key paths) on at most one line of its group, holding the value that
    // lookups see. The configuration binds a key that stands on several lines to the last one and
    // keeps the earlier ones as plain lines: deleting the key would remove only the last line, and
    // an earlier one would come back when the file is read again, in the group above once the
    // emptied group lost its header. False when the text could not be read anew.
    bool JoinRepeatedKeys(const std::vector<wxString>& paths);

private:
    // Reads the configuration's own text anew, so that lines no entry holds become entries again.
    bool ReadAgain();

    std::unique_ptr<wxFileConfig> m_config;
};
