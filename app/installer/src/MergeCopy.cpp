#include "MergeCopy.h"

#include <wx/convauto.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include <algorithm>
#include <string>

#include "ParamFileConversion.h"
#include "ParamFileFormat.h"

namespace {

std::unique_ptr<wxFileConfig> ReadConfig(const wxString& fileName) {
    auto config = std::make_unique<wxFileConfig>(wxEmptyString, PARAM_FILE_VENDOR, fileName, wxEmptyString,
                                                 PARAM_FILE_STYLE, ParamFileConversion());
    config->SetExpandEnvVars(false);
    return config;
}

// The configuration's lines as UTF-8, behind a byte-order mark of their own: the first line may
// start with that character itself.
std::string TextOf(wxFileConfig& config) {
    wxMemoryOutputStream text;
    config.Save(text, wxConvAuto());
    std::string bytes = "\xEF\xBB\xBF";
    const size_t start = bytes.size();
    bytes.resize(start + text.GetSize());
    text.CopyTo(&bytes[start], text.GetSize());
    return bytes;
}

// A temporary file that is removed when it goes.
class ScratchFile {
public:
    ScratchFile() : m_name(wxFileName::CreateTempFileName("CFG")) {}
    ~ScratchFile() {
        if (!m_name.empty()) {
            wxRemoveFile(m_name);
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const wxString& Name() const { return m_name; }

private:
    wxString m_name;
};

// The same entries, read from the configuration's text through a stream: without its blank lines,
// and with values taken as escaped text, so fit only to tell which entries exist.
std::unique_ptr<wxFileConfig> StreamCopy(wxFileConfig& config) {
    const std::string text = TextOf(config);
    wxMemoryInputStream stream(text.data(), text.size());
    return std::make_unique<wxFileConfig>(stream, wxConvAuto());
}

}  // namespace

MergeCopy::MergeCopy(const wxString& fileName) : m_config(ReadConfig(fileName)) {}

MergeCopy::~MergeCopy() {
    // Saving anywhere leaves nothing unsaved: a stream that only counts is where nothing lands.
    wxCountingOutputStream nowhere;
    m_config->Save(nowhere, wxConvAuto());
}

bool MergeCopy::ReadAgain() {
    // Through a file: a configuration read from a stream drops blank lines and takes escape
    // characters in values.
    const std::string text = TextOf(*m_config);
    const ScratchFile scratch;
    wxFile file;
    if (scratch.Name().empty() || !file.Open(scratch.Name(), wxFile::write) ||
        !file.Write(text.data(), text.size()) || !file.Close()) {
        return false;
    }
    const wxLogNull quiet;                  // the file's odd lines were reported when it was read
    m_config = ReadConfig(scratch.Name());  // the old one was saved above: it writes nothing
    return true;
}

bool MergeCopy::JoinRepeatedKeys(const std::vector<wxString>& paths) {
    // A key stands on another line when the text, read again without the line the key is bound
    // to, still holds it. Only which entries exist counts here, so a stream will do.
    if (std::none_of(paths.begin(), paths.end(),
                     [this](const wxString& path) { return m_config->HasEntry(path); })) {
        return true;
    }
    const wxLogNull quiet;  // the file's odd lines were reported when it was read
    std::unique_ptr<wxFileConfig> probe = StreamCopy(*m_config);
    for (const wxString& path : paths) {
        probe->DeleteEntry(path, false);
    }
    probe = StreamCopy(*probe);
    for (const wxString& path : paths) {
        if (!probe->HasEntry(path)) {
            continue;
        }
        wxString value;
        m_config->Read(path, &value);
        while (m_config->HasEntry(path)) {
            m_config->DeleteEntry(path, false);
            if (!ReadAgain()) {
                return false;
            }
        }
        m_config->Write(path, value);
    }
    return true;
}
