#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RemovedCurrentFolder.h"
#include "TestSupport.h"

#include "files/FilePath.h"
#include "messages/MessageSetRegistrar.h"

using testsupport::DosName;

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

std::string CapturedErrors(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// A fresh folder of its own per test, also the temporary folder of the system during the test.
class FilePathOnDisk : public testing::Test {
protected:
    void SetUp() override {
        m_host = m_dir.Path().string();
        m_dos = DosName(m_host);
        ASSERT_EQ(setenv("TMP", m_host.c_str(), 1), 0);
    }

    std::string MakeFile(const std::string& name) const {
        std::ofstream(m_host + "/" + name) << "content";
        return m_dos + "\\" + name;
    }
    std::string MakeFolder(const std::string& name) const {
        EXPECT_EQ(mkdir((m_host + "/" + name).c_str(), 0755), 0);
        return m_dos + "\\" + name;
    }

    testsupport::TempDir m_dir;
    std::string m_host;
    std::string m_dos;
};

}  // namespace

TEST(FilePathParsing, ComponentsPrefixAndAbsoluteForm) {
    struct Case {
        std::string text;
        bool absolute;
        std::string prefix;
        std::vector<std::string> components;
        std::string asText;
        std::string errors;
    };
    const std::string noPath = "ERROR    (301):Path doesn't exist.\n";
    const std::vector<Case> cases = {
        {"C:\\Lib\\modules.HVX", true, "", {"C:", "Lib", "modules.HVX"}, "C:\\Lib\\modules.HVX", ""},
        {"\\\\server\\share\\lib", true, "\\\\", {"server", "share", "lib"}, "\\\\server\\share\\lib", ""},
        {"lib\\\\sub\\", false, "", {"lib", "sub"}, "lib\\sub", ""},
        {"C:/x/y", false, "", {"C:/x/y"}, "C:/x/y", ""},
        {"a\\.\\b", false, "", {"a", ".", "b"}, "a\\.\\b", ""},
        {"C:\\Lib\\..\\x", false, "", {"C:", "Lib", "..", "x"}, "C:\\Lib\\..\\x", ""},
        {"\\\\host\\share\\..\\x", false, "\\\\", {"host", "share", "..", "x"}, "host\\share\\..\\x", ""},
        {"", false, "", {}, "", noPath},
        {"\\\\", true, "\\\\", {}, "", noPath},
        {"C:\\", true, "", {"C:"}, "C:", ""},
        {"Z:\\opt\\halvoro", true, "", {"Z:", "opt", "halvoro"}, "Z:\\opt\\halvoro", ""},
        {"\\opt\\halvoro", false, "", {"opt", "halvoro"}, "opt\\halvoro", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        FilePath path;
        EXPECT_EQ(CapturedErrors([&] { path = FilePath(c.text); }), c.errors);
        EXPECT_EQ(path.m_absolute, c.absolute);
        EXPECT_EQ(path.m_prefix, c.prefix);
        EXPECT_EQ(path.m_separator, "\\");
        EXPECT_EQ(path.m_components, c.components);
        EXPECT_EQ(path.ToString(), c.asText);
    }
}

TEST(FilePathParsing, DefaultAndCopiesAreIndependentValues) {
    const FilePath empty;
    EXPECT_TRUE(empty.m_components.empty());
    EXPECT_TRUE(empty.m_prefix.empty());
    EXPECT_EQ(empty.m_separator, "\\");
    EXPECT_FALSE(empty.m_absolute);
    EXPECT_EQ(empty.ToString(), "");

    const FilePath original("\\\\server\\share\\lib");
    FilePath copy(original);
    copy.m_components.push_back("more");
    EXPECT_EQ(original.ToString(), "\\\\server\\share\\lib");
    EXPECT_EQ(copy.ToString(), "\\\\server\\share\\lib\\more");
}

TEST(FilePathParsing, ExtensionOfTheLastComponentLowerCased) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Lib\\modules.HVX", "hvx"},
        {"archive.tar.GZ", "gz"},
        {".hvx", "hvx"},
        {"name.", ""},
        {"README", ""},
        {"dir.d\\file", ""},
        {"a\\b.HvF", "hvf"},
    };
    for (const auto& [text, extension] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FilePath(text).GetExtension(), extension);
    }
    EXPECT_EQ(FilePath().GetExtension(), "");
}

TEST(FilePathParsing, AbsoluteFormOfRelativeAndAbsoluteNames) {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string cwd = std::string(buffer) == "/" ? "Z:" : DosName(buffer);

    const FilePath relative("sub\\..\\lib\\.\\modules.hvx");
    const FilePath absolute = relative.GetAbsolute();
    EXPECT_TRUE(absolute.m_absolute);
    EXPECT_EQ(absolute.ToString(), cwd + "\\lib\\modules.hvx");
    EXPECT_EQ(relative.GetFullName(), cwd + "\\lib\\modules.hvx");
    EXPECT_EQ(relative.ToString(), "sub\\..\\lib\\.\\modules.hvx");

    const FilePath network("\\\\server\\share\\lib");
    EXPECT_EQ(network.GetFullName(), "\\\\server\\share\\lib");
    EXPECT_TRUE(network.GetAbsolute().m_absolute);
    EXPECT_EQ(FilePath("C:\\").GetFullName(), "C:");
}

TEST(FilePathParsing, AbsoluteFormOfAnEmptyPathReportsTheSystemError) {
    FilePath absolute("x");
    EXPECT_EQ(CapturedErrors([&] { absolute = FilePath().GetAbsolute(); }),
              "ERROR    (300):Error number 123 undefined on .\n"
              "ERROR    (301):Path doesn't exist.\n");
    EXPECT_TRUE(absolute.m_components.empty());
    EXPECT_EQ(absolute.ToString(), "");
}

TEST_F(FilePathOnDisk, ExistenceAndFolderTests) {
    const std::string file = MakeFile("modules.hvx");
    const std::string folder = MakeFolder("library");
    struct Case {
        std::string text;
        bool exists;
        bool directory;
    };
    const std::vector<Case> cases = {
        {file, true, false},         {m_host + "/modules.hvx", true, false}, {folder, true, true},
        {folder + "\\", true, true}, {m_dos + "\\missing", false, false},    {"C:\\Windows", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FilePath path(c.text);
        EXPECT_EQ(CapturedErrors([&] {
                      EXPECT_EQ(path.Exists(), c.exists);
                      EXPECT_EQ(path.IsDirectory(), c.directory);
                  }),
                  "");
    }
}

TEST_F(FilePathOnDisk, ListingByExtensionGivesFullNamesInTheSystemOrder) {
    // The extension follows the last '.': a name that merely ends in "hv" and one character is none.
    for (const char* name : {"b.hvx", "A.HVF", "c.hv", "d.hvxx", "e.txt", "modules.xml", "a.bhvx", "xhvf",
                             "notes.ahvf", "a.b.hvx"}) {
        MakeFile(name);
    }
    MakeFolder("sub.hvd");
    const FilePath folder(m_dos);
    const std::vector<std::string> expected = {m_dos + "\\a.b.hvx", m_dos + "\\A.HVF", m_dos + "\\b.hvx",
                                               m_dos + "\\c.hv", m_dos + "\\sub.hvd"};
    std::vector<std::string> names;
    std::vector<FilePath> files;
    EXPECT_EQ(CapturedErrors([&] {
                  names = folder.ListFileNames("hv?");
                  files = folder.ListFiles("hv?");
              }),
              "");
    EXPECT_EQ(names, expected);
    ASSERT_EQ(files.size(), expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(files[i].m_absolute);
        EXPECT_EQ(files[i].ToString(), expected[i]);
    }
}

TEST_F(FilePathOnDisk, ListingWhatIsNoFolderOrHasNoMatch) {
    const std::string file = MakeFile("modules.hvx");
    const std::string empty = MakeFolder("empty");
    MakeFile("empty.txt");
    struct Case {
        std::string text;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {file, ""},
        {m_dos + "\\missing", ""},
        {empty, "ERROR    (300):Error number 2 undefined on " + empty + ".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FilePath path(c.text);
        std::vector<std::string> names = {"untouched"};
        EXPECT_EQ(CapturedErrors([&] { names = path.ListFileNames("hv?"); }), c.errors);
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(FilePathOnDisk, TemporaryFilesAreDistinctAndStayUntilRemoved) {
    FilePath first;
    FilePath second;
    EXPECT_EQ(CapturedErrors([&] {
                  first = FilePath::CreateTemporary("mod");
                  second = FilePath::CreateTemporary("mod");
              }),
              "");
    const std::string firstName = first.ToString();
    const std::string secondName = second.ToString();
    EXPECT_NE(firstName, secondName);
    for (const FilePath* path : {&first, &second}) {
        const std::string name = path->ToString();
        SCOPED_TRACE(name);
        EXPECT_TRUE(path->m_absolute);
        EXPECT_EQ(name.rfind(m_dos + "\\mod", 0), 0u);
        EXPECT_EQ(path->GetExtension(), "tmp");
        EXPECT_TRUE(path->Exists());
        struct stat status;
        ASSERT_EQ(stat((m_host + "/" + path->m_components.back()).c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 0);
    }
    EXPECT_TRUE(first.Remove());
    EXPECT_FALSE(first.Exists());
    EXPECT_TRUE(second.Exists());
    EXPECT_TRUE(second.Remove());
    EXPECT_FALSE(second.Exists());
}

TEST_F(FilePathOnDisk, TemporaryFileInAMissingFolderNamesNothing) {
    ASSERT_EQ(setenv("TMP", (m_host + "/missing").c_str(), 1), 0);
    FilePath path;
    EXPECT_EQ(CapturedErrors([&] { path = FilePath::CreateTemporary("mod"); }),
              "ERROR    (314):Cannot create a tmp file name. Error code: 267.\n");
    EXPECT_TRUE(path.m_components.empty());
    EXPECT_EQ(path.ToString(), "");
    EXPECT_FALSE(path.Exists());
}

TEST_F(FilePathOnDisk, RemovalOfFilesFoldersAndMissingNames) {
    const std::string file = MakeFile("modules.hvx");
    const std::string readOnly = MakeFile("locked.hvx");
    ASSERT_EQ(chmod((m_host + "/locked.hvx").c_str(), 0444), 0);
    const std::string folder = MakeFolder("library");
    const std::string hidden = MakeFolder(".hidden");
    struct Case {
        std::string text;
        bool removed;
        std::string errors;
        bool remains;
    };
    const std::vector<Case> cases = {
        {m_dos + "\\missing.hvx", false, "", false},
        {folder, false, "", true},
        {readOnly, false,
         "ERROR    (312):The file \"" + readOnly + "\" already exists and cannot be overwritten.\n", true},
        {hidden, false,
         "ERROR    (312):The file \"" + hidden + "\" already exists and cannot be overwritten.\n", true},
        {file, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FilePath path(c.text);
        EXPECT_EQ(CapturedErrors([&] { EXPECT_EQ(path.Remove(), c.removed); }), c.errors);
        EXPECT_EQ(path.Exists(), c.remains);
    }
}

TEST_F(FilePathOnDisk, RemovalOfAFileAnotherProcessHoldsLocked) {
    const std::string name = MakeFile("modules.hvx");
    const std::string host = m_host + "/modules.hvx";
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the lock until the parent closes its end, or ten seconds at most.
        alarm(10);
        close(release[1]);
        close(ready[0]);
        const int fd = open(host.c_str(), O_RDONLY);
        const char state = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
        if (write(ready[1], &state, 1) != 1) {
            _exit(2);
        }
        char ignored;
        (void)!read(release[0], &ignored, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'L');

    const FilePath path(name);
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(path.Remove()); }),
              "ERROR    (315):File sharing violation on " + name + ".\n");
    EXPECT_TRUE(path.Exists());

    close(release[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(path.Remove());
    EXPECT_FALSE(path.Exists());
}

// Windows has no full name for a relative name once the current folder is gone: error 3.
TEST_F(FilePathOnDisk, RelativeNamesWithoutACurrentFolderAreNotFound) {
    const testsupport::RemovedCurrentFolder gone(m_host + "/gone");
    FilePath absolute;
    EXPECT_EQ(CapturedErrors([&] { absolute = FilePath("lib\\modules.hvx").GetAbsolute(); }),
              "ERROR    (307):Path \"lib\\modules.hvx\" not found.\n");
    EXPECT_FALSE(absolute.m_absolute);
    EXPECT_EQ(absolute.ToString(), "lib\\modules.hvx");

    // A relative temporary folder has no full name either.
    ASSERT_EQ(setenv("TMP", "tmp", 1), 0);
    FilePath temporary;
    EXPECT_EQ(CapturedErrors([&] { temporary = FilePath::CreateTemporary("mod"); }),
              "ERROR    (313):Cannot get the tmp path of the system. Error code: 3.\n");
    EXPECT_TRUE(temporary.m_components.empty());
}
