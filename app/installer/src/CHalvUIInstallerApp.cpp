#include "CHalvUIInstallerApp.h"

#include <wx/utils.h>

#include "CHalvUIInstaller.h"
#include "IsUserAdmin.h"
#include "ToolkitPort.h"

namespace {

const wxString CAPTION = "CarSim installer";
const wxString CRASH_CAPTION = "CarSim installer Exception Handler";
const wxString SUPPORT_ADDRESS = "support@halvoro.com";

void ShowError(const wxString& text, const wxString& caption = CAPTION) {
    wxMessageBox(text, caption, wxOK | wxICON_ERROR);
}

}  // namespace

CHalvUIInstallerApp::~CHalvUIInstallerApp() = default;

bool CHalvUIInstallerApp::OnInit() {
    if (!IsUserAdmin()) {
        ShowError(
            "Administrator privileges are required to run this program.\nCarSim installer program will "
            "terminate.");
        return false;
    }
    HandleFatalExceptions();
    SetAppName("CarSim installer");
    SetVendorName("Morvane");

    wxCmdLineParser parser;
    OnInitCmdLine(parser);
    parser.Parse(true);
    OnCmdLineParsed(parser);
    return false;
}

void CHalvUIInstallerApp::OnFatalException() {
    ShowError(
        "CarSim installer program has crashed and will terminate.\nPlease contact the Halvoro support at " +
            SUPPORT_ADDRESS,
        CRASH_CAPTION);
    EndAfterFatalException();
}

void CHalvUIInstallerApp::OnInitCmdLine(wxCmdLineParser& parser) {
    parser.SetCmdLine(argc, argv);
    // "/" starts a switch as well as "-", as on Windows.
    parser.SetSwitchChars("-/");
    static const wxCmdLineEntryDesc entries[] = {
        {wxCMD_LINE_SWITCH, "i", "install", "Install the tool.", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_SWITCH, "u", "uninstall", "Uninstall the tool.", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_SWITCH, "c", "config", "Use an existing configuration", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_OPTION, "p", "path", "Halvoro installation directory.", wxCMD_LINE_VAL_STRING, 0},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(entries);
}

bool CHalvUIInstallerApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    const bool install = parser.Found("i");
    const bool uninstall = parser.Found("u");
    const bool config = parser.Found("c");
    wxString path;
    const bool pathFound = parser.Found("p", &path);
    if ((install && uninstall) || !pathFound) {
        parser.Usage();
        return false;
    }
    CHalvUIInstaller installer(path);
    installer.m_config = config;
    if (installer.m_valid) {
        if (!uninstall) {
            if (!installer.Configure()) {
                ShowError("Program failed on the configuration\nof the tool in the Halvoro environment.");
            }
        } else if (!installer.Unconfigure()) {
            ShowError("Program failed on the unconfiguration\nof the tool in the Halvoro environment.");
        }
    }
    return false;
}
