// The installer program whose command-line handling crashes: the crash must reach the program's
// crash box and end the process with exit code 3, as a crash of the real program does.

#include <wx/app.h>

#include <windows.h>

#include "CHalvUIInstallerApp.h"

class CrashingInstallerApp : public CHalvUIInstallerApp {
public:
    bool OnCmdLineParsed(wxCmdLineParser&) override {
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
        return false;
    }
};

wxIMPLEMENT_APP(CrashingInstallerApp);
