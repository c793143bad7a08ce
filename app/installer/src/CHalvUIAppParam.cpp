#include "CHalvUIAppParam.h"

#include <wx/convauto.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include <string>

namespace {

constexpr long PARAM_FILE_STYLE = wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS;
const wxString VENDOR_NAME = "Morvane";

// The file's lines end with CR LF on every host, as the environment's other programs write them.
class CrLfOutputStream : public wxFilterOutputStream {
public:
    explicit CrLfOutputStream(wxOutputStream& stream) : wxFilterOutputStream(stream) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override {
        const auto* bytes = static_cast<const char*>(buffer);
        std::string converted;
        converted.reserve(size + size / 16);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] == '\n' && !m_afterCr) {
                converted += '\r';
            }
            converted += bytes[i];
            m_afterCr = bytes[i] == '\r';
        }
        m_parent_o_stream->Write(converted.data(), converted.size());
        if (m_parent_o_stream->LastWrite() != converted.size()) {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        return size;
    }

private:
    bool m_afterCr = false;
};

// The configuration holds nothing unsaved once its content went somewhere: a stream that only
// counts is where nothing lands.
void ForgetUnsaved(wxFileConfig& config) {
    wxCountingOutputStream nowhere;
    config.Save(nowhere, wxConvAuto());
}

}  // namespace

CHalvUIAppParam::CHalvUIAppParam(const wxString& fileName)
    : wxFileConfig(wxEmptyString, VENDOR_NAME, fileName, wxEmptyString, PARAM_FILE_STYLE, wxConvAuto()),
      m_fileName(fileName) {
    SetExpandEnvVars(false);
}

CHalvUIAppParam::~CHalvUIAppParam() = default;

wxString CHalvUIAppParam::MakeKeyPath(const wxString& group, const wxString& key) {
    return wxString::Format("%s/%s", group, key);
}

bool CHalvUIAppParam::ReadValue(const wxString& group, const wxString& key, wxString* value) const {
    if (value == nullptr) {
        return false;
    }
    value->clear();
    return Read(MakeKeyPath(group, key), value);
}

wxString CHalvUIAppParam::ReadValue(const wxString& group, const wxString& key) const {
    wxString value;
    ReadValue(group, key, &value);
    return value;
}

bool CHalvUIAppParam::WriteValue(const wxString& group, const wxString& key, const wxString& value) {
    m_changes.push_back({group, key, false});
    return Write(MakeKeyPath(group, key), value);
}

bool CHalvUIAppParam::DeleteValue(const wxString& group, const wxString& key) {
    m_changes.push_back({group, key, true});
    return DeleteEntry(MakeKeyPath(group, key), false);
}

bool CHalvUIAppParam::SaveChanges() {
    return SaveChangesTo(m_fileName);
}

bool CHalvUIAppParam::SaveChangesTo(const wxString& fileName) {
    wxFileConfig merged(wxEmptyString, VENDOR_NAME, fileName, wxEmptyString, PARAM_FILE_STYLE, wxConvAuto());
    merged.SetExpandEnvVars(false);
    for (const ParamChange& change : m_changes) {
        const wxString path = MakeKeyPath(change.group, change.key);
        wxString value;
        if (change.deleted) {
            // A group left without entries and sub-groups goes too, its header line included.
            merged.DeleteEntry(path, true);
        } else if (Read(path, &value)) {
            merged.Write(path, value);
        }
    }

    bool saved = false;
    {
        wxFileOutputStream file(fileName);
        if (file.IsOk()) {
            CrLfOutputStream lines(file);
            saved = merged.Save(lines, wxConvAuto()) && file.Close();
        }
    }
    if (saved) {
        // Saving the object's own content somewhere clears its unsaved state, so that its release
        // does not write it over the merged file.
        const wxString temporary = wxFileName::CreateTempFileName("CFG");
        if (!temporary.empty()) {
            {
                wxFileOutputStream scratch(temporary);
                if (scratch.IsOk()) {
                    Save(scratch, wxConvAuto());
                }
            }
            wxRemoveFile(temporary);
        }
    } else {
        // A failed save must not be followed by the copy writing itself to the file on its release.
        ForgetUnsaved(merged);
    }
    return saved;
}

void CHalvUIAppParam::DiscardUnsavedChanges() {
    ForgetUnsaved(*this);
}
