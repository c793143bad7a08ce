#pragma once
// The installer program's application object: its whole run happens in OnInit.

#include <wx/app.h>
#include <wx/cmdline.h>

class CHalvUIInstallerApp : public wxApp {
public:
    ~CHalvUIInstallerApp() override;
    // Checks the user, reads the command line and runs the chosen action; always false, so that
    // no event loop runs.
    bool OnInit() override;
    void OnFatalException() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    // Dispatches to the install or uninstall action; always false.
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
};
