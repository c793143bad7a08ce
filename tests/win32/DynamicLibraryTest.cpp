#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

using testsupport::TempDir;

std::string DosForm(const std::string& hostPath) {
    std::string dos = "Z:" + hostPath;
    for (char& c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    return dos;
}

TEST(DynamicLibraryTest, LoadsByHostAndDosNamesAndFindsOwnExports) {
    const std::string host = VS_SOLVER_LIBRARY;
    for (const std::string& name : {host, DosForm(host), "z:" + host}) {
        SCOPED_TRACE(name);
        HMODULE library = LoadLibraryA(name.c_str());
        ASSERT_NE(nullptr, library);
        EXPECT_NE(nullptr, GetProcAddress(library, "vs_initialize"));
        EXPECT_NE(nullptr, GetProcAddress(library, "vs_statement"));
        EXPECT_TRUE(FreeLibrary(library));
    }
}

TEST(DynamicLibraryTest, TheFileExtensionDoesNotMatter) {
    TempDir dir;
    const std::string copy = dir.File("Solver.DLL");
    std::filesystem::copy_file(VS_SOLVER_LIBRARY, copy);
    HMODULE library = LoadLibraryA(copy.c_str());
    ASSERT_NE(nullptr, library);
    EXPECT_NE(nullptr, GetProcAddress(library, "vs_run"));
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(DynamicLibraryTest, ExportsOfOtherLibrariesAndMissingNamesAreNotFound) {
    HMODULE library = LoadLibraryA(VS_SOLVER_LIBRARY);
    ASSERT_NE(nullptr, library);
    for (const char* name : {"fopen", "malloc", "vs_no_such_function", ""}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(nullptr, GetProcAddress(library, name));
        EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    }
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(DynamicLibraryTest, NamesThatLoadNothingGiveTheirErrors) {
    TempDir dir;
    testsupport::WriteFile(dir.File("text.dll"), "not a library\n");
    const struct {
        std::string name;
        DWORD error;
    } cases[] = {
        {dir.File("missing.dll"), ERROR_MOD_NOT_FOUND},
        {"C:\\Windows\\System32\\kernel32.dll", ERROR_MOD_NOT_FOUND},
        {"\\\\server\\share\\solver.dll", ERROR_MOD_NOT_FOUND},
        {"", ERROR_MOD_NOT_FOUND},
        {dir.File("text.dll"), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryA(c.name.c_str()));
        EXPECT_EQ(c.error, GetLastError());
    }
    EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
}

TEST(DynamicLibraryTest, NullHandlesAreRefused) {
    EXPECT_EQ(nullptr, GetProcAddress(nullptr, "vs_run"));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
