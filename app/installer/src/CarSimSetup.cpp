// The program entry of the installer.

#include <wx/app.h>
#include <wx/log.h>

#include <clocale>

#include "CHalvUIInstallerApp.h"

wxIMPLEMENT_APP_NO_MAIN(CHalvUIInstallerApp);

namespace {

// No assertion dialogs; informational messages of the log are shown, debug ones are not. Narrow
// texts are in the system's own code page (the user's locale here), not the C library's ASCII.
void PrepareToolkit() {
    std::setlocale(LC_CTYPE, "");
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
}

}  // namespace

#ifdef __WINDOWS__
// A program without a console: the toolkit reads the command line itself.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int show) {
    PrepareToolkit();
    return wxEntry(instance, previousInstance, nullptr, show);
}
#else
int main(int argc, char** argv) {
    PrepareToolkit();
    return wxEntry(argc, argv);
}
#endif
