// Folders where the simfile or the solver library should be: Windows does not open a folder as a
// file, so each one is refused as a file that cannot be opened.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

using testsupport::StreamCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

void MakeFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

}  // namespace

TEST(FolderLookupTest, ALibraryPathNamingAFolderFindsNoLibrary) {
    TempDir dir;
    const std::string folder = dir.Path().string() + "/";
    MakeFolder(folder + "solver.dll");
    MakeFolder(folder + "Programs");
    MakeFolder(folder + "Programs/solvers");
    MakeFolder(folder + "Programs/solvers/Default");
    MakeFolder(folder + "Programs/solvers/Default/i_i.dll");
    WriteFile(folder + "Programs/solvers/Default/c_c.dll", "library");
    const std::string simfiles[] = {
        "DLLFILE " + folder + "solver.dll\n",
        // A given path is not replaced by the composed one, which names a file here.
        "PROGDIR " + folder + "\nVEHICLE_CODE c_c\nDLLFILE " + folder + "solver.dll\n",
        "PROGDIR " + folder + "\nVEHICLE_CODE i_i\n",
    };
    for (const std::string& simfile : simfiles) {
        SCOPED_TRACE(simfile);
        WriteFile(dir.File("run.sim"), simfile);
        char path[260];
        StreamCapture boxes(stderr);
        EXPECT_EQ(-1, vs_get_dll_path(dir.File("run.sim").c_str(), path));
        EXPECT_EQ("[Sorry] Cannot find vehicle solve DLL file.\n", boxes.Text());
    }
}

TEST(FolderLookupTest, ASimfileThatIsAFolderCannotBeOpened) {
    TempDir dir;
    const std::string simfile = dir.File("run.sim");
    MakeFolder(simfile);
    char path[260];
    StreamCapture boxes(stderr);
    EXPECT_EQ(-1, vs_get_dll_path(simfile.c_str(), path));
    EXPECT_EQ("[Sorry] This program needs a simfile to obtain other file names. The file \"" + simfile +
                  "\" either does not exist or could not be opened.\n",
              boxes.Text());
}
