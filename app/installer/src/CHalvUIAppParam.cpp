#include "CHalvUIAppParam.h"

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ExclusiveFileLock.h"
#include "FinalFileName.h"
#include "MergeCopy.h"
#include "ParamFileConversion.h"
#include "ParamFileFormat.h"
#include "ReplaceFileContent.h"
#include "SystemCodePage.h"

namespace {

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

// The byte-order marks that wxConvAuto recognises; a file of one of them alone holds no text.
const std::string BYTE_ORDER_MARKS[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF",
                                        std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)};

// The highest code point; the file is written in UTF-8, which holds none beyond it.
constexpr uint32_t LAST_CODE_POINT = 0x10FFFF;

// Whether every character of the text read can be written back. The toolkit decodes UTF-8 and
// UTF-32 into characters beyond the last code point too; its UTF-8 writer then saves their line as
// nothing at all, or cuts the character to its low 31 bits (a NUL, a line feed).
bool WritesBack(const wchar_t* text, size_t length) {
    return std::none_of(text, text + length,
                        [](wchar_t c) { return static_cast<uint32_t>(c) > LAST_CODE_POINT; });
}

// Whether the file is missing or reads as the text it holds and writes back as it was read. The
// toolkit reads a file that does not convert as no lines at all, and cuts a line at a NUL character
// together with its line end: a save of such a file would wipe or corrupt it. A file that cannot
// be read counts as not text.
bool ReadsAsText(const wxString& fileName) {
    if (!wxFile::Exists(fileName)) {
        return true;
    }
    wxFile file(fileName);
    if (!file.IsOpened()) {
        return false;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t read = file.Read(buffer, sizeof buffer);
        if (read == wxInvalidOffset) {
            return false;
        }
        if (read == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(read));
    }
    if (bytes.empty() || std::find(std::begin(BYTE_ORDER_MARKS), std::end(BYTE_ORDER_MARKS), bytes) !=
                             std::end(BYTE_ORDER_MARKS)) {
        return true;
    }
    ParamFileConversion conversion;
    size_t length = 0;
    const wxWCharBuffer text = conversion.cMB2WC(bytes.data(), bytes.size(), &length);
    return text.data() != nullptr &&
           std::find(text.data(), text.data() + length, L'\0') == text.data() + length &&
           WritesBack(text.data(), length);
}

// The configuration holds nothing unsaved once its content went somewhere: a stream that only
// counts is where nothing lands.
void ForgetUnsaved(wxFileConfig& config) {
    wxCountingOutputStream nowhere;
    config.Save(nowhere, wxConvAuto());
}

// A name in the system code page as the log shows it.
wxString Shown(const std::string& name) {
    wxString text;
    return FromSystemCodePage(name, text) ? text : wxString::From8BitData(name.data(), name.size());
}

}  // namespace

CHalvUIAppParam::CHalvUIAppParam(const wxString& fileName)
    : wxFileConfig(wxEmptyString, PARAM_FILE_VENDOR, fileName, wxEmptyString, PARAM_FILE_STYLE,
                   ParamFileConversion()),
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
    std::string narrowName;
    if (!ToSystemCodePage(fileName, narrowName)) {
        wxLogError("The name of the parameter file \"%s\" cannot be converted to the system code page.",
                   fileName);
        return false;
    }
    // The lock and the new file lie beside the file that the name leads to, so that installations
    // whose parameter files are links to one file take one lock.
    std::string finalName;
    DWORD error = ERROR_SUCCESS;
    if (!FinalFileName(narrowName, finalName, error)) {
        wxLogError("Cannot write the parameter file \"%s\" (error %lu); it is left unchanged.", fileName,
                   static_cast<unsigned long>(error));
        return false;
    }
    // The read, the merge and the write are one step for every other installer.
    const std::string lockName = finalName + ".lock";
    ExclusiveFileLock lock(lockName);
    if (lock.IsLinked()) {
        wxLogError(
            "Cannot lock the parameter file \"%s\": its lock file \"%s\" is a link or has further "
            "names; the parameter file is left unchanged.",
            fileName, Shown(lockName));
        return false;
    }
    if (!lock.IsHeld()) {
        wxLogError("Cannot lock the parameter file \"%s\" (error %lu).", fileName,
                   static_cast<unsigned long>(lock.Error()));
        return false;
    }
    // No other save is under way: a new file beside the file belongs to a save that died.
    if (!RemoveLeftNewFile(finalName, error)) {
        wxLogError(
            "Cannot remove \"%s\", left by an earlier save (error %lu); the parameter file is left "
            "unchanged.",
            Shown(NewFileNameOf(finalName)), static_cast<unsigned long>(error));
        return false;
    }
    if (!ReadsAsText(fileName)) {
        wxLogError("The parameter file \"%s\" cannot be read as text; it is left unchanged.", fileName);
        return false;
    }
    MergeCopy copy(fileName);
    // A key that the log deletes must leave no line of its own behind.
    std::vector<wxString> deleted;
    for (const ParamChange& change : m_changes) {
        if (change.deleted) {
            deleted.push_back(MakeKeyPath(change.group, change.key));
        }
    }
    if (!copy.JoinRepeatedKeys(deleted)) {
        wxLogError("Cannot read the parameter file \"%s\" anew to merge it; it is left unchanged.", fileName);
        return false;
    }
    wxFileConfig& merged = copy.Config();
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

    wxMemoryOutputStream mergedText;
    bool saved = false;
    {
        CrLfOutputStream lines(mergedText);
        saved = merged.Save(lines, wxConvAuto());
    }
    if (saved) {
        std::string content(mergedText.GetSize(), '\0');
        mergedText.CopyTo(&content[0], content.size());
        saved = ReplaceFileContent(finalName, content, error);
        if (!saved) {
            wxLogError("Cannot write the parameter file \"%s\" (error %lu); it is left unchanged.", fileName,
                       static_cast<unsigned long>(error));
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
    }
    return saved;
}

void CHalvUIAppParam::DiscardUnsavedChanges() {
    ForgetUnsaved(*this);
}
