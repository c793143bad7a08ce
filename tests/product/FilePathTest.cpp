#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RemovedCurrentFolder.h"
#endif

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include "files/FilePath.h"
#include "messages/MessageSetRegistrar.h"

using testsupport::DosName;
namespace fs = std::filesystem;

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);

// GoogleTest's capture makes its file in the system's temporary folder on Windows (TMP), which some
// tests point at a folder that does not exist; there the capture goes to a folder of the build.
std::string CapturedErrors(const std::function<void()>& action) {
#ifdef _WIN32
    return testsupport::Capture(action).err;
#else
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
#endif
}

// A fresh folder of its own per test, also the temporary folder of the system during the test.
class FilePathOnDisk : public testing::Test {
protected:
    void SetUp() override {
        m_host = m_dir.Path().string();
        m_dos = DosName(m_host);
        m_environment.Set("TMP", m_host);
    }

    std::string MakeFile(const std::string& name) const {
        std::ofstream(m_host + "/" + name) << "content";
        return m_dos + "\\" + name;
    }
    std::string MakeFolder(const std::string& name) const {
        EXPECT_TRUE(fs::create_directory(m_host + "/" + name));
        return m_dos + "\\" + name;
    }

    testsupport::TempDir m_dir;
    std::string m_host;
    std::string m_dos;
    testsupport::ScopedEnvironment m_environment;
};

#ifdef _WIN32
// A handle opened without delete sharing, as a program that reads the file holds it. Windows
// refuses the deletion to every handle's owner alike, so one of this process stands for another's.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& name)
        : m_handle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (Holds()) {
            CloseHandle(m_handle);
        }
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Holds() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};
#else
// An exclusive lock (flock) that a child process holds until the end of the scope, or ten seconds at
// most: the layer's form of a file opened elsewhere without delete sharing.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& name) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0) {
            return;
        }
        if (pipe(release) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            alarm(10);
            close(release[1]);
            close(ready[0]);
            const int fd = open(name.c_str(), O_RDONLY);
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
        m_release = release[1];
        char state = 0;
        m_locked = m_child > 0 && read(ready[0], &state, 1) == 1 && state == 'L';
        close(ready[0]);
    }
    ~HeldOpen() {
        close(m_release);
        if (m_child > 0) {
            int status = 0;
            EXPECT_EQ(waitpid(m_child, &status, 0), m_child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Holds() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};
#endif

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
    std::string cwd = DosName(fs::current_path().string());
    if (cwd.back() == '\\') {
        cwd.pop_back();  // the root of a drive
    }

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
    const std::string errors = CapturedErrors([&] { absolute = FilePath().GetAbsolute(); });
    EXPECT_TRUE(absolute.m_components.empty());
    EXPECT_EQ(absolute.ToString(), "");
#ifdef _WIN32
    GTEST_SKIP() << "Wine's GetFullPathNameA(\"\") sets no error code; the layer sets 123, as the "
                    "documentation has a failed call leave its reason for GetLastError";
#endif
    EXPECT_EQ(errors,
              "ERROR    (300):Error number 123 undefined on .\n"
              "ERROR    (301):Path doesn't exist.\n");
}

TEST_F(FilePathOnDisk, ExistenceAndFolderTests) {
    const std::string file = MakeFile("modules.hvx");
    const std::string folder = MakeFolder("library");
    struct Case {
        std::string text;
        bool exists;
        bool directory;
    };
    std::vector<Case> cases = {
        {file, true, false},         {m_host + "/modules.hvx", true, false}, {folder, true, true},
        {folder + "\\", true, true}, {m_dos + "\\missing", false, false},
    };
#ifndef _WIN32
    // The layer has drive Z: only; Wine's drive C: holds a Windows folder.
    cases.push_back({"C:\\Windows", false, false});
#endif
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
                                               m_dos + "\\sub.hvd"};
    std::vector<std::string> names;
    std::vector<FilePath> files;
    EXPECT_EQ(CapturedErrors([&] {
                  names = folder.ListFileNames("hv?");
                  files = folder.ListFiles("hv?");
              }),
              "");
#ifdef _WIN32
    GTEST_SKIP() << "Wine's FindFirstFileA also matches *.hv? against the 8.3 name it makes up for d.hvxx; "
                    "the layer, a volume without short names, matches the long names only";
#endif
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
    m_environment.Set("TMP", m_host + "/missing");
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
    // No write permission for anyone: read-only to the layer and to Windows.
    fs::permissions(m_host + "/locked.hvx",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string folder = MakeFolder("library");
    // A name that starts with a dot is hidden in the layer; Windows keeps the attribute apart.
    const std::string hidden = MakeFolder(".hidden");
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
#endif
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
    // Windows deletes no read-only file, the test's folder neither.
    fs::permissions(m_host + "/locked.hvx", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FilePathOnDisk, RemovalOfAFileAnotherProcessHoldsLocked) {
    const std::string name = MakeFile("modules.hvx");
    const FilePath path(name);
    {
        const HeldOpen held(m_host + "/modules.hvx");
        ASSERT_TRUE(held.Holds());
        EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(path.Remove()); }),
                  "ERROR    (315):File sharing violation on " + name + ".\n");
        EXPECT_TRUE(path.Exists());
    }
    EXPECT_TRUE(path.Remove());
    EXPECT_FALSE(path.Exists());
}

// Windows has no full name for a relative name once the current folder is gone: error 3. Only the
// layer meets this: Windows removes no folder that is a process's current folder.
#ifndef _WIN32
TEST_F(FilePathOnDisk, RelativeNamesWithoutACurrentFolderAreNotFound) {
    const testsupport::RemovedCurrentFolder gone(m_host + "/gone");
    FilePath absolute;
    EXPECT_EQ(CapturedErrors([&] { absolute = FilePath("lib\\modules.hvx").GetAbsolute(); }),
              "ERROR    (307):Path \"lib\\modules.hvx\" not found.\n");
    EXPECT_FALSE(absolute.m_absolute);
    EXPECT_EQ(absolute.ToString(), "lib\\modules.hvx");

    // A relative temporary folder has no full name either.
    m_environment.Set("TMP", "tmp");
    FilePath temporary;
    EXPECT_EQ(CapturedErrors([&] { temporary = FilePath::CreateTemporary("mod"); }),
              "ERROR    (313):Cannot get the tmp path of the system. Error code: 3.\n");
    EXPECT_TRUE(temporary.m_components.empty());
}
#endif
