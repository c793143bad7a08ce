// The program entry of the installer.

#include <wx/app.h>
#include <wx/log.h>

#include "CHalvUIInstallerApp.h"

wxIMPLEMENT_APP_NO_MAIN(CHalvUIInstallerApp);

int main(int argc, char** argv) {
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
