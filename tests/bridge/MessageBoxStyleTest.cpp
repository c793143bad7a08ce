// The loader's boxes as the Windows API receives them: no owner, the caption "Sorry", an OK button
// and the error icon. This program puts a recording MessageBoxA in place of the Windows layer's.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

// One recorded call to MessageBoxA; the text and caption are copied into strings so the record
// stays valid after the caller's buffers are gone.
struct ShownBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Every call to the recording MessageBoxA appends here. Each case clears it, so its size counts
// the boxes of that case alone.
std::vector<ShownBox> g_shown;

}  // namespace

// A null text or caption is stored as "(null)" because a std::string cannot be built from a null
// pointer. IDOK is returned as if the OK button had been pressed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    g_shown.push_back(
        {owner, text != nullptr ? text : "(null)", caption != nullptr ? caption : "(null)", type});
    return IDOK;
}

namespace {

// trigger gets a fresh temporary folder and returns the loader's result, which must equal result.
struct BoxCase {
    const char* name;
    std::function<int(const testsupport::TempDir&)> trigger;
    int result;
};

TEST(MessageBoxStyleTest, EveryLoaderMessageIsAnErrorBoxWithoutOwner) {
    const BoxCase cases[] = {
        {"simfile missing",
         [](const testsupport::TempDir& dir) {
             char path[260];
             return vs_get_dll_path(dir.File("missing.sim").c_str(), path);
         },
         -1},
        {"no solver library",
         [](const testsupport::TempDir& dir) {
             testsupport::WriteFile(dir.File("run.sim"), "DLLFILE " + dir.File("none.dll") + "\n");
             char path[260];
             return vs_get_dll_path(dir.File("run.sim").c_str(), path);
         },
         -1},
        {"library not loaded", [](const testsupport::TempDir&) { return vs_get_api(nullptr, "solver.dll"); },
         -1},
        {"function missing",
         [](const testsupport::TempDir&) {
             // This library is loaded and handed to vs_get_api, and the expected result for it is
             // -2 rather than -1.
             HINSTANCE library = LoadLibraryA(VS_SOLVER_NO_STATEMENT);
             const int result = vs_get_api(library, VS_SOLVER_NO_STATEMENT);
             FreeLibrary(library);
             return result;
         },
         -2},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        g_shown.clear();
        EXPECT_EQ(c.result, c.trigger(dir));
        // ASSERT rather than EXPECT, so g_shown[0] below is never read from an empty vector. On
        // failure it ends the whole test, not just this case.
        ASSERT_EQ(1u, g_shown.size());
        EXPECT_EQ(nullptr, g_shown[0].owner);
        EXPECT_EQ("Sorry", g_shown[0].caption);
        EXPECT_EQ(MB_OK | MB_ICONERROR, g_shown[0].type);
        EXPECT_FALSE(g_shown[0].text.empty());
    }
}

}  // namespace
