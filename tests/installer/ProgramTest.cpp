#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/utils.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CHalvUIInstallerApp.h"
#include "ChildRun.h"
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

// Runs the installer program with the arguments; "@" stands for the installation directory.
ProgramRun RunSetup(const Installation& installation, std::vector<std::string> arguments) {
    std::vector<std::string> argv{CARSIM_SETUP_PROGRAM};
    for (std::string& argument : arguments) {
        for (std::string::size_type at = argument.find('@'); at != std::string::npos;
             at = argument.find('@')) {
            argument.replace(at, 1, installation.Root());
        }
        argv.push_back(argument);
    }
    WriteFile(installation.Scratch("stdin"), "");
    const pid_t child = testsupport::StartProgram(argv, {}, installation.Scratch("stdin"),
                                                  installation.Scratch("out"), installation.Scratch("err"));
    ProgramRun run;
    run.exitCode = testsupport::WaitForProgram(child, 60);
    run.out = ReadFile(installation.Scratch("out"));
    run.err = ReadFile(installation.Scratch("err"));
    return run;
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
    const char* reported;  // a text the program's output holds
};

TEST(InstallerProgram, CommandLineChoosesTheActionAndEveryRunEndsWithMinusOne) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer runs for administrators (root) only";
    }
    const std::vector<CommandLineCase> cases = {
        {{}, Outcome::Unchanged, "Usage:"},
        {{"-i", "-u", "-p", "@"}, Outcome::Unchanged, "Usage:"},
        {{"-p", "@"}, Outcome::Install, ""},
        {{"-i", "-p", "@"}, Outcome::Install, ""},
        {{"/i", "/p", "@"}, Outcome::Install, ""},
        {{"--install", "--path", "@"}, Outcome::Install, ""},
        {{"--path=@"}, Outcome::Install, ""},
        {{"-c", "-p", "@"}, Outcome::Install, ""},
        {{"-u", "-p", "@"}, Outcome::Uninstall, ""},
        {{"/u", "/p", "@"}, Outcome::Uninstall, ""},
        {{"--uninstall", "--path=@"}, Outcome::Uninstall, ""},
        {{"-c", "-u", "-p", "@"}, Outcome::Uninstall, ""},
        {{"-p", "@", "-x"}, Outcome::Install, "Unknown option 'x'"},
        {{"--path="},
         Outcome::Unchanged,
         "[CarSim installer] Cannot get a correct path for the Halvoro installation directory.\n"
         "Please, check the environment variable HALVORO_DIR.\n"},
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
        EXPECT_NE((run.out + run.err).find(test.reported), std::string::npos) << run.out << run.err;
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
        argv, {}, "/dev/null", installation.Scratch("out"), installation.Scratch("err"), [] {
            return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
        });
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
