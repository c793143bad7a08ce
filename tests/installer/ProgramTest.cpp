#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CHalvUIInstallerApp.h"
#include "ChildRun.h"
#include "HeldSaveLock.h"
#include "InstallerTestSupport.h"
#include "IsUserAdmin.h"

namespace {

using installertest::Installation;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uid_t NOBODY = 65534;
constexpr int NORMAL_EXIT = -1;
const char CAPTION[] = "[CarSim installer] ";

struct ProgramRun {
    std::optional<int> exitCode;
    std::string out, err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts the installer program with the arguments; "@" stands for the installation directory. Its
// output goes to the files named after `run`.
pid_t StartSetup(const Installation& installation, std::vector<std::string> arguments, const std::string& run,
                 const Environment& environment = {}, const std::function<bool()>& beforeExec = nullptr) {
    std::vector<std::string> argv{CARSIM_SETUP_PROGRAM};
    for (std::string& argument : arguments) {
        for (std::string::size_type at = argument.find('@'); at != std::string::npos;
             at = argument.find('@')) {
            argument.replace(at, 1, installation.Root());
        }
        argv.push_back(argument);
    }
    WriteFile(installation.Scratch("stdin"), "");
    return testsupport::StartProgram(argv, environment, installation.Scratch("stdin"),
                                     installation.Scratch(run + ".out"), installation.Scratch(run + ".err"),
                                     beforeExec);
}

ProgramRun WaitForSetup(const Installation& installation, pid_t child, const std::string& run) {
    ProgramRun result;
    result.exitCode = testsupport::WaitForProgram(child, 60);
    result.out = ReadFile(installation.Scratch(run + ".out"));
    result.err = ReadFile(installation.Scratch(run + ".err"));
    return result;
}

ProgramRun RunSetup(const Installation& installation, const std::vector<std::string>& arguments,
                    const Environment& environment = {}) {
    return WaitForSetup(installation, StartSetup(installation, arguments, "run", environment), "run");
}

// The parameter file with one CarSim key already recorded, to tell the actions apart.
const char RECORDED[] = "[Model]\r\nDefaultVersion210=old\r\n";

// What the run did to the parameter file.
enum class Outcome { Unchanged, Install, Uninstall, Other };

Outcome OutcomeOf(const std::string& file) {
    if (file == RECORDED) {
        return Outcome::Unchanged;
    }
    if (file.find("InstalledVersions210=9.0.1,2016.1,2017") != std::string::npos) {
        return Outcome::Install;
    }
    // The last key of the group went, so did the group.
    return file.empty() ? Outcome::Uninstall : Outcome::Other;
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    Outcome outcome;
    std::vector<std::string> reported;  // texts the program's output holds
};

TEST(InstallerProgram, CommandLineChoosesTheActionAndEveryRunEndsWithMinusOne) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    // The parser builds the usage text from the four entries: all optional, p with a text value.
    const std::string usage =
        " [-i] [-u] [-c] [-p <str>]\n"
        "  -i, --install   \tInstall the tool.\n"
        "  -u, --uninstall \tUninstall the tool.\n"
        "  -c, --config    \tUse an existing configuration\n"
        "  -p, --path=<str>\tHalvoro installation directory.\n";
    const std::vector<CommandLineCase> cases = {
        {{}, Outcome::Unchanged, {"Usage:", usage}},
        {{"-i", "-u", "-p", "@"}, Outcome::Unchanged, {"Usage:", usage}},
        {{"-p", "@"}, Outcome::Install, {}},
        {{"-i", "-p", "@"}, Outcome::Install, {}},
        {{"/i", "/p", "@"}, Outcome::Install, {}},
        {{"--install", "--path", "@"}, Outcome::Install, {}},
        {{"--path=@"}, Outcome::Install, {}},
        {{"-c", "-p", "@"}, Outcome::Install, {}},
        {{"-u", "-p", "@"}, Outcome::Uninstall, {}},
        {{"/u", "/p", "@"}, Outcome::Uninstall, {}},
        {{"--uninstall", "--path=@"}, Outcome::Uninstall, {}},
        {{"-c", "-u", "-p", "@"}, Outcome::Uninstall, {}},
        // The parser's own report of the error comes with the usage text.
        {{"-p", "@", "-x"},
         Outcome::Install,
         {"Unknown option 'x'", "Usage:", "Halvoro installation directory."}},
        {{"--path="},
         Outcome::Unchanged,
         {"[CarSim installer] Cannot get a correct path for the Halvoro installation directory.\n"
          "Please, check the environment variable HALVORO_DIR.\n"}},
    };
    for (const CommandLineCase& test : cases) {
        std::string line;
        for (const std::string& argument : test.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        Installation installation;
        WriteFile(installation.ParamFile(), RECORDED);
        const ProgramRun run = RunSetup(installation, test.arguments);
        EXPECT_EQ(run.exitCode, NORMAL_EXIT);
        const std::string file = ReadFile(installation.ParamFile());
        EXPECT_EQ(OutcomeOf(file), test.outcome) << file;
        for (const std::string& reported : test.reported) {
            EXPECT_NE((run.out + run.err).find(reported), std::string::npos) << reported << "\n"
                                                                             << run.out << run.err;
        }
        if (test.outcome == Outcome::Install || test.outcome == Outcome::Uninstall) {
            EXPECT_EQ(run.err.find(CAPTION), std::string::npos) << run.err;
        }
    }
}

TEST(InstallerProgram, ActionThatCannotSaveShowsItsFailureBox) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    const struct {
        const char* action;
        const char* box;
    } cases[] = {
        {"-i",
         "[CarSim installer] Program failed on the configuration\nof the tool in the Halvoro environment.\n"},
        {"-u",
         "[CarSim installer] Program failed on the unconfiguration\nof the tool in the Halvoro "
         "environment.\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.action);
        Installation installation;
        std::filesystem::remove_all(installation.Root() + "/bin");
        const ProgramRun run = RunSetup(installation, {test.action, "-p", "@"});
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_NE(run.err.find(test.box), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(installation.Root() + "/bin"));
    }
}

TEST(InstallerProgram, ConfigSwitchKeepsTheRecordedFolderOfAVersion) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    const struct {
        std::vector<std::string> arguments;
        const char* recorded;  // what 2016.1's install path is afterwards; "@" for the kept folder
    } cases[] = {
        {{"-c", "-p", "@"}, "@"},
        {{"/c", "/i", "/p", "@"}, "@"},
        {{"--config", "--path=@"}, "@"},
        {{"-p", "@"}, "C:\\Program Files\\CarSim2016.1_Prog"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.front());
        Installation installation;
        const std::string kept = installation.Scratch("kept");
        std::filesystem::create_directories(kept);
        WriteFile(installation.ParamFile(), "[Model]\r\nInstallPath2102016.1win64=" + kept + "\r\n");
        const ProgramRun run = RunSetup(installation, test.arguments);
        EXPECT_EQ(run.exitCode, NORMAL_EXIT);
        const std::string expected = test.recorded == std::string("@") ? kept : test.recorded;
        EXPECT_NE(
            ReadFile(installation.ParamFile()).find("\r\nInstallPath2102016.1win64=" + expected + "\r\n"),
            std::string::npos)
            << ReadFile(installation.ParamFile());
    }
}

// The bytes of a literal that holds NUL characters.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct UntouchedCase {
    const char* what;
    std::string content;
    mode_t mode;
};

// What the toolkit cannot read as text, and what Windows does not let even an administrator
// replace: the action fails with its box and the file stays byte for byte as it was.
TEST(InstallerProgram, AFileThatCannotBeSavedSafelyIsLeftAsItWasAndTheActionFails) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    const std::vector<UntouchedCase> cases = {
        {"UTF-8 byte-order mark and a Latin-1 byte",
         "\xEF\xBB\xBF[General]\r\nUser=J\xFCrgen\r\n[Model]\r\nDefaultVersion210=old\r\n", 0644},
        {"UTF-16 with an odd byte count", Bytes("\xFF\xFE[\0M\0o\0d\0e\0l\0]\0\r\0\n\0x"), 0644},
        {"a NUL in a comment line", Bytes(";\0\r\n[G]\r\nA=1\r\n[Model]\r\nDefaultVersion210=old\r\n"), 0644},
        {"a code point beyond U+10FFFF",
         "[General]\r\nUserName=J\xC3\xB6rg \xF4\x90\x80\x80 x\r\n[Model]\r\nDefaultVersion210=old\r\n",
         0644},
        {"read-only", RECORDED, 0444},
    };
    const struct {
        const char* action;
        const char* box;
    } actions[] = {
        {"-i",
         "[CarSim installer] Program failed on the configuration\nof the tool in the Halvoro environment.\n"},
        {"-u",
         "[CarSim installer] Program failed on the unconfiguration\nof the tool in the Halvoro "
         "environment.\n"},
    };
    for (const UntouchedCase& test : cases) {
        for (const auto& action : actions) {
            SCOPED_TRACE(std::string(test.what) + " " + action.action);
            Installation installation;
            WriteFile(installation.ParamFile(), test.content);
            chmod(installation.ParamFile().c_str(), test.mode);
            const ProgramRun run = RunSetup(installation, {action.action, "-p", "@"});
            EXPECT_EQ(run.exitCode, NORMAL_EXIT);
            EXPECT_TRUE(ReadFile(installation.ParamFile()) == test.content) << "the file was changed";
            EXPECT_NE(run.err.find(action.box), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("Error: "), std::string::npos) << run.err;  // the reason, in the log
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(installation.Root() + "/bin")) {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"halvoro.ini", "halvoro.ini.lock"}));
        }
    }
}

// Seen: of a 20,000-line file, 11,386 lines were left after two installers ran at once. The lock is
// held until both installers wait for it, so that their saves go on together.
TEST(InstallerProgram, TwoInstallersAtOnceKeepTheWholeFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    std::string content = "[Model]\r\nDefaultVersion150=4.2\r\n[Other]\r\n";
    for (int i = 0; i < 20; ++i) {
        content += "Entry" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    const std::string others = content.substr(content.find("[Other]"));
    Installation installation;
    WriteFile(installation.ParamFile(), content);
    installertest::HeldSaveLock lock(installation.ParamFile() + ".lock");
    ASSERT_TRUE(lock.IsHeld());
    const pid_t first = StartSetup(installation, {"-i", "-p", "@"}, "first");
    const pid_t second = StartSetup(installation, {"-i", "-p", "@"}, "second");
    EXPECT_TRUE(lock.AllWaiting({first, second}, 60)) << "an installer saved without waiting for the lock";
    lock.Release();
    for (const auto& [child, name] : {std::pair{first, "first"}, std::pair{second, "second"}}) {
        const ProgramRun run = WaitForSetup(installation, child, name);
        EXPECT_EQ(run.exitCode, NORMAL_EXIT);
        EXPECT_EQ(run.err.find(CAPTION), std::string::npos) << run.err;
    }
    EXPECT_TRUE(lock.IsNamedBy(installation.ParamFile() + ".lock")) << "the lock file was removed";
    const std::string file = ReadFile(installation.ParamFile());
    EXPECT_NE(file.find(others), std::string::npos) << "lines were lost";
    EXPECT_EQ(OutcomeOf(file), Outcome::Install);
}

// The names in the parameter file's folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const char CONFIGURATION_FAILED[] =
    "[CarSim installer] Program failed on the configuration\nof the tool in the Halvoro environment.\n";

struct PlantedLockCase {
    const char* what;
    bool hardLink;  // else a symbolic one
    bool targetExists;
};

// A link at the lock file's name, or a second name of a file elsewhere: the save refuses it and
// makes, changes or locks nothing through it.
TEST(InstallerProgram, ALinkAtTheLockFileNameIsNeverFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    const std::vector<PlantedLockCase> cases = {
        {"symbolic link", false, true},
        {"hard link", true, true},
        {"dangling symbolic link", false, false},
    };
    for (const PlantedLockCase& test : cases) {
        SCOPED_TRACE(test.what);
        Installation installation;
        const std::string target = installation.Scratch("elsewhere");
        const std::string content = "another program's file\n";
        if (test.targetExists) {
            WriteFile(target, content);
        }
        const std::string lockFile = installation.ParamFile() + ".lock";
        ASSERT_EQ(test.hardLink ? link(target.c_str(), lockFile.c_str())
                                : symlink(target.c_str(), lockFile.c_str()),
                  0);
        const std::string param = ReadFile(installation.ParamFile());
        const ProgramRun run = RunSetup(installation, {"-i", "-p", "@"});
        EXPECT_EQ(run.exitCode, NORMAL_EXIT);
        EXPECT_NE(run.err.find(CONFIGURATION_FAILED), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is a link or has further names; the parameter file is left unchanged."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(installation.ParamFile()), param);
        if (test.targetExists) {
            EXPECT_EQ(ReadFile(target), content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << "a file was made through the link";
        }
        EXPECT_EQ(NamesIn(installation.Root() + "/bin"),
                  (std::vector<std::string>{"halvoro.ini", "halvoro.ini.lock"}));
    }
}

// A save killed while it writes its new file (a file-size limit, SIGXFSZ) leaves that file beside
// the parameter file. The next save removes it, once it can: one that finds it held open by another
// program fails and leaves it, a later one removes it. Another program's files of the form that the
// temporary-name function gives stay.
TEST(InstallerProgram, TheNewFileOfAKilledSaveIsRemovedByALaterSave) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    Installation installation;
    std::string content = "[Model]\r\nDefaultVersion150=4.2\r\n[Other]\r\n";
    for (int i = 0; i < 400; ++i) {
        content += "Entry" + std::to_string(i) + "=value of entry " + std::to_string(i) + "\r\n";
    }
    ASSERT_GT(content.size(), 8192u);
    WriteFile(installation.ParamFile(), content);
    const std::string bin = installation.Root() + "/bin/";
    for (const char* other : {"ini1.TMP", "ini1.tmp", "ini2.TMP"}) {
        WriteFile(bin + other, "another program's");
    }
    const ProgramRun killed = WaitForSetup(installation,
                                           StartSetup(installation, {"-i", "-p", "@"}, "killed", {},
                                                      [] {
                                                          const rlimit noCore{0, 0};
                                                          const rlimit limit{4096, 4096};
                                                          signal(SIGXFSZ, SIG_DFL);
                                                          return setrlimit(RLIMIT_CORE, &noCore) == 0 &&
                                                                 setrlimit(RLIMIT_FSIZE, &limit) == 0;
                                                      }),
                                           "killed");
    ASSERT_FALSE(killed.exitCode.has_value()) << "the save was not killed: " << killed.err;
    EXPECT_TRUE(ReadFile(installation.ParamFile()) == content) << "the file was changed";
    const std::vector<std::string> withLeftover = {"halvoro.ini", "halvoro.ini.lock", "halvoro.ini.new",
                                                   "ini1.TMP",    "ini1.tmp",         "ini2.TMP"};
    ASSERT_EQ(NamesIn(bin), withLeftover);
    {
        SCOPED_TRACE("the leftover held open by another program");
        installertest::HeldSaveLock held(bin + "halvoro.ini.new");
        ASSERT_TRUE(held.IsHeld());
        const ProgramRun run = RunSetup(installation, {"-i", "-p", "@"});
        EXPECT_NE(run.err.find(CONFIGURATION_FAILED), std::string::npos) << run.err;
        EXPECT_NE(
            run.err.find("halvoro.ini.new\", left by an earlier save (error 32); the parameter file is left "
                         "unchanged."),
            std::string::npos)
            << run.err;
        EXPECT_TRUE(ReadFile(installation.ParamFile()) == content) << "the file was changed";
        EXPECT_EQ(NamesIn(bin), withLeftover);
    }
    const ProgramRun run = RunSetup(installation, {"-i", "-p", "@"});
    EXPECT_EQ(run.err.find(CAPTION), std::string::npos) << run.err;
    EXPECT_EQ(OutcomeOf(ReadFile(installation.ParamFile())), Outcome::Install);
    EXPECT_NE(ReadFile(installation.ParamFile()).find(content.substr(content.find("[Other]"))),
              std::string::npos);
    EXPECT_EQ(NamesIn(bin), (std::vector<std::string>{"halvoro.ini", "halvoro.ini.lock", "ini1.TMP",
                                                      "ini1.tmp", "ini2.TMP"}));
    for (const char* other : {"ini1.TMP", "ini1.tmp", "ini2.TMP"}) {
        EXPECT_EQ(ReadFile(bin + other), "another program's") << other;
    }
}

// An overlong UTF-8 line feed is not valid UTF-8: the file is read as 8-bit text, and the line
// that holds it stays one line.
TEST(InstallerProgram, AnOverlongLineFeedSplitsNoLine) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    Installation installation;
    WriteFile(installation.ParamFile(),
              "[General]\r\nUserName=a\xE0\x80\x8A"
              "b\r\n[Model]\r\nDefaultVersion210=old\r\n");
    const ProgramRun run = RunSetup(installation, {"-i", "-p", "@"});
    EXPECT_EQ(run.err.find(CAPTION), std::string::npos) << run.err;
    const std::string file = ReadFile(installation.ParamFile());
    EXPECT_EQ(file.rfind("[General]\r\nUserName=a\xC3\xA0\xC2\x80\xC2\x8A"
                         "b\r\n[Model]\r\n",
                         0),
              0u)
        << file;
    EXPECT_EQ(OutcomeOf(file), Outcome::Install);
}

struct FolderNameCase {
    const char* locale;
    bool installs;
};

// The directory's name reaches the module library and the parameter file in the system's code
// page (the locale here); one it cannot hold is an error, never an empty name.
TEST(InstallerProgram, AnInstallationFolderWithANonAsciiName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    for (const FolderNameCase& test : {FolderNameCase{"C.UTF-8", true}, FolderNameCase{"C", false}}) {
        SCOPED_TRACE(test.locale);
        Installation installation;
        WriteFile(installation.ParamFile(), RECORDED);
        const std::string folder = installation.Scratch("H\xC3\xA4lvoro \xE2\x82\xAC");
        std::filesystem::rename(installation.Root(), folder);
        const ProgramRun run =
            RunSetup(installation, {"-p", folder}, {{"LC_ALL", test.locale}, {"LANG", test.locale}});
        EXPECT_EQ(run.exitCode, NORMAL_EXIT);
        const std::string file = ReadFile(folder + "/bin/halvoro.ini");
        EXPECT_EQ(run.err.find("Cannot load the library file"), std::string::npos) << run.err;
        if (test.installs) {
            EXPECT_EQ(OutcomeOf(file), Outcome::Install) << run.err;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(file, RECORDED);
            EXPECT_NE(run.err.find("Error: The Halvoro installation directory"), std::string::npos)
                << run.err;
        }
    }
}

// An application whose dispatch crashes, to see that the start-up turned crash handling on.
class CrashingInstallerApp : public CHalvUIInstallerApp {
public:
    bool OnCmdLineParsed(wxCmdLineParser&) override {
        raise(SIGSEGV);
        return false;
    }
};

TEST(InstallerCrash, TheStartUpTurnsCrashHandlingOnBeforeTheCommandLineIsRead) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the start-up goes on for administrators (root) only";
    }
    TempDir dir;
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(dir, "", [] {
        CHalvUIInstallerApp* app = new CrashingInstallerApp;
        wxApp::SetInstance(app);
        app->OnInit();
        return 0;
    });
    ASSERT_TRUE(outcome.finished) << "ended by the signal";
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("[CarSim installer Exception Handler] CarSim installer program has crashed"),
              std::string::npos)
        << outcome.err;
}

// Starts the program as the user nobody, from a copy that user may run.
ProgramRun RunSetupAsNobody(const Installation& installation, const std::vector<std::string>& arguments) {
    const std::string folder = installation.Scratch("program");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(CARSIM_SETUP_PROGRAM, folder + "/CarSimSetup");
    for (const std::string& path : {installation.Scratch(""), folder}) {
        chmod(path.c_str(), 0755);
    }
    std::vector<std::string> argv{folder + "/CarSimSetup"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t child = testsupport::StartProgram(
        argv, {}, "/dev/null", installation.Scratch("out"), installation.Scratch("err"),
        [] { return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0; });
    ProgramRun run;
    run.exitCode = testsupport::WaitForProgram(child, 60);
    run.out = ReadFile(installation.Scratch("out"));
    run.err = ReadFile(installation.Scratch("err"));
    return run;
}

TEST(InstallerProgram, AUserWhoIsNoAdministratorSeesOnlyTheAdministratorBox) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    Installation installation;
    const std::string before = ReadFile(installation.ParamFile());
    const ProgramRun run = RunSetupAsNobody(installation, {"-i", "-u", "-p", installation.Root()});
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.err,
              "[CarSim installer] Administrator privileges are required to run this program.\n"
              "CarSim installer program will terminate.\n");
    EXPECT_EQ(run.out, "");  // not even the usage text
    EXPECT_EQ(ReadFile(installation.ParamFile()), before);
}

// The administrator check as another identity, in a child process of its own.
int IsUserAdminAs(uid_t user, const std::vector<gid_t>& groups) {
    TempDir dir;
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(dir, "", [&] {
        if (setgroups(groups.size(), groups.data()) != 0 || setegid(NOBODY) != 0 || seteuid(user) != 0) {
            return 2;
        }
        return IsUserAdmin() ? 1 : 0;
    });
    return outcome.finished ? outcome.status : -1;
}

TEST(IsUserAdminTest, RootAndMembersOfTheSudoGroupAreAdministrators) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take other identities";
    }
    EXPECT_TRUE(IsUserAdmin());
    EXPECT_EQ(IsUserAdminAs(NOBODY, {}), 0);
    const group* sudo = getgrnam("sudo");
    if (sudo == nullptr) {
        GTEST_SKIP() << "no sudo group on this host";
    }
    // Administrators for deny only still counts, as the check does not look at the attributes.
    EXPECT_EQ(IsUserAdminAs(NOBODY, {sudo->gr_gid}), 1);
}

TEST(InstallerCrash, ACrashShowsTheCrashBoxAndEndsWithExitCode3) {
    TempDir dir;
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(dir, "", [] {
        wxApp::SetInstance(new CHalvUIInstallerApp);
        wxHandleFatalExceptions(true);
        raise(SIGSEGV);
        return 0;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(
        outcome.err,
        "[CarSim installer Exception Handler] CarSim installer program has crashed and will terminate.\n"
        "Please contact the Halvoro support at support@halvoro.com\n");
}

}  // namespace
