// A small program on the Windows builds of Expat and wxWidgets that scripts/install-deps makes,
// linked statically against them; windows-deps-check runs it under Wine and checks what it prints
// and the file it saves.
//
// usage: WindowsDepsCheck [-u] [-b] -p <file>
// It reads its command line with wxCmdLineParser, reads the configuration file <file> through
// wxConvAuto, adds an entry and saves it through wxConvAuto, reads the saved file back, matches
// version names with wxRegEx and reads a module list with Expat. -b shows a message box instead
// (not run by the test, there is no desktop under Wine there): it links the toolkit's window code
// in, so that the imports check sees what the installer will import.

#include <expat.h>
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/regex.h>
#include <wx/version.h>
#include <wx/wfstream.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The text with its characters outside printable ASCII as \u escapes: what the console shows does
// not depend on its code page.
std::string Escaped(const wxString& text) {
    std::string escaped;
    for (wxUniChar character : text) {
        const auto value = static_cast<unsigned long>(character.GetValue());
        if (value >= 0x20 && value < 0x7f) {
            escaped += static_cast<char>(value);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "\\u%04lx", value);
            escaped += code;
        }
    }
    return escaped;
}

void StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* modules = static_cast<std::vector<std::string>*>(data);
    if (std::string(name) != "module") {
        return;
    }
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (std::string(attributes[i]) == "name") {
            modules->push_back(attributes[i + 1]);
        }
    }
}

// The configuration file, read through wxConvAuto, its values as they stand (no escapes).
std::unique_ptr<wxFileConfig> OpenConfig(const wxString& path) {
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_NO_ESCAPE_CHARACTERS, wxConvAuto());
}

// Reads the saved configuration file back and prints the entries of group Model (in name order).
void PrintModel(const wxString& path) {
    const std::unique_ptr<wxFileConfig> config = OpenConfig(path);
    config->SetPath("/Model");
    wxString name;
    long index = 0;
    for (bool more = config->GetFirstEntry(name, index); more; more = config->GetNextEntry(name, index)) {
        std::printf("config: %s = %s\n", Escaped(name).c_str(), Escaped(config->Read(name)).c_str());
    }
}

void PrintMatch(wxRegEx& expression, const wxString& text) {
    if (expression.Matches(text)) {
        std::printf("regex: '%s' matches, version %s\n", Escaped(text).c_str(),
                    Escaped(expression.GetMatch(text, 1)).c_str());
    } else {
        std::printf("regex: '%s' does not match\n", Escaped(text).c_str());
    }
}

// The toolkit's graphical application, which wxInitializer makes: what the message box needs.
class CheckApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CheckApp);

int main(int argc, char** argv) {
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        std::puts("toolkit: did not start");
        return 1;
    }
    std::printf("toolkit: %s\n", Escaped(wxVERSION_STRING).c_str());

    wxCmdLineParser parser(argc, argv);
    parser.SetSwitchChars("-/");
    static const wxCmdLineEntryDesc entries[] = {
        {wxCMD_LINE_SWITCH, "u", "uninstall", "Uninstall.", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_SWITCH, "b", "box", "Show a message box.", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_OPTION, "p", "path", "Configuration file.", wxCMD_LINE_VAL_STRING, wxCMD_LINE_OPTION_MANDATORY},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(entries);
    if (parser.Parse(false) != 0) {
        std::puts("command line: not understood");
        return 2;
    }
    wxString path;
    parser.Found("p", &path);
    std::printf("command line: uninstall %s, path given\n", parser.Found("u") ? "yes" : "no");
    if (parser.Found("b")) {
        wxMessageBox("A message box of the Windows build of wxWidgets.", "WindowsDepsCheck", wxOK | wxICON_ERROR);
        return 0;
    }

    {
        const std::unique_ptr<wxFileConfig> config = OpenConfig(path);
        config->Write("/Model/CarSim 2017", wxString::FromUTF8("C:\\Programme\\CarSim Stra\xc3\x9f" "e"));
        wxFileOutputStream output(path);
        if (!output.IsOk() || !config->Save(output, wxConvAuto()) || !output.Close()) {
            std::puts("config: not saved");
            return 3;
        }
        std::puts("config: saved");
    }
    PrintModel(path);

    wxRegEx expression("^CarSim ([0-9]{4})(\\.[0-9]+)?$");
    if (!expression.IsValid()) {
        std::puts("regex: does not compile");
        return 4;
    }
    PrintMatch(expression, "CarSim 2016.1");
    PrintMatch(expression, "CarSim 9.0.1");

    std::vector<std::string> modules;
    XML_Parser xml = XML_ParserCreate(nullptr);
    XML_SetUserData(xml, &modules);
    XML_SetStartElementHandler(xml, StartElement);
    const std::string text = "<library><module name=\"CarSim\"/><module name=\"Halvoro\"/></library>";
    const bool parsed = XML_Parse(xml, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(xml);
    if (!parsed) {
        std::puts("expat: the module list does not parse");
        return 5;
    }
    std::printf("expat: %s, %lu modules:", XML_ExpatVersion(), static_cast<unsigned long>(modules.size()));
    for (const std::string& module : modules) {
        std::printf(" %s", module.c_str());
    }
    std::puts("");
    return 0;
}
