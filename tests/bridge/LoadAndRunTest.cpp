// One coupled run without a bus: each result of LoadAndRun, with what remains afterwards, and the
// set-up of the ports as the console shows it. Each run takes place in a child process, which ends
// without its process clean-up so that the trace shows whether the solver library was released.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CarSim_Halvoro_v2016.h"
#include "ChildRun.h"
#include "HalvoroManager.h"
#include "TestSupport.h"

namespace {

using testsupport::ChildOutcome;
using testsupport::CountOf;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Pieces of the console listing of the set-up; tests compare the start of standard output with
// them.
const char kSetUpHeader[] = "\n -------- Import and Export Names Variables --------";
const char kSetUpFooter[] = "\n --------------------------------------------------";
const char kVersions[] =
    "\n cModelVer = VS bicycle model: 2016.1\n cProductVer = CarSim 2016.1\n cVsVer = VS Solver 2016.1 "
    "(stand-in)\n\n";
// Printed once when the set-up finds no bus.
const char kNoBusHint[] =
    "\nIf you want to run a co-simulation, please check if Halvoro is running before starting CarSim!";
// The note the echo callback writes into the echo file.
const char kEchoNote[] =
    "! This model was extended with custom C code to provide a coupling\n! for Halvoro.\n\n";

// Each test gets its own temporary folder, which holds the simfile, the echo file, the solver
// trace and the observations from the child.
class LoadAndRunTest : public ::testing::Test {
protected:
    // A simfile for the stand-in solver with the given lines after the common ones.
    std::string Simfile(const std::string& lines, const std::string& library = VS_SOLVER_LIBRARY) {
        // Every simfile names the solver library and runs from 0.5 to 0.51 in steps of 0.001, so a
        // run that starts would take 10 steps.
        const std::string simfile = m_dir.File("run.sim");
        WriteFile(simfile, "DLLFILE " + library + "\nTSTART 0.5\nTSTOP 0.51\nTSTEP 0.001\nECHOFILE " +
                               m_dir.File("run_echo.par") + "\n" + lines);
        return simfile;
    }

    // Runs LoadAndRun in a child with the given standard input; the child then records the
    // manager's run data and ports, and what is left of its standard input.
    ChildOutcome Run(const std::string& simfile, const std::string& input = "",
                     const std::vector<std::string>& ports = {}) {
        // The lambda captures by reference, and the fixture outlives the child run.
        const TempDir& dir = m_dir;
        return testsupport::RunInChild(m_dir, input, [&]() {
            setenv("VS_SOLVER_TRACE", dir.File("trace").c_str(), 1);
            // A key of its own, under which no bus runs.
            setenv("HALVORO_BUS_KEY", std::to_string(0x43000000 + (getpid() & 0xffffff)).c_str(), 1);
            // LoadAndRun is given a writable, terminated copy of the simfile name.
            std::vector<char> name(simfile.begin(), simfile.end());
            name.push_back('\0');
            HalvoroManager& manager = HalvoroManager::Instance();
            CarSim_Halvoro_v2016 bridge;
            const int result = bridge.LoadAndRun(name.data(), manager);

            // Whatever stdin is left after the run shows how many characters the waits consumed:
            // each wait takes one.
            std::string left;
            for (int c = std::getchar(); c != EOF; c = std::getchar()) {
                left += static_cast<char>(c);
            }
            FILE* observed = std::fopen(dir.File("observed").c_str(), "w");
            // The manager's cells are printed as they stand after LoadAndRun, whichever way it
            // returned.
            std::fprintf(observed, "imports=%d exports=%d start=%g stop=%g step=%g time=%g connected=%d\n",
                         *manager.m_pNbImport, *manager.m_pNbExport, *manager.m_pStartTime,
                         *manager.m_pStopTime, *manager.m_pTimeStep, *manager.m_pTime,
                         manager.isInitialisationSucceed() ? 1 : 0);
            // Each port is looked up by name and shown as none, input or output.
            for (const std::string& port : ports) {
                const CCarSimPort* found = manager.GetPort(port);
                std::fprintf(observed, "port %s: %s\n", port.c_str(),
                             found == nullptr                  ? "none"
                             : found->GetDir() == HLVR_PORT_IN ? "input"
                                                               : "output");
            }
            std::fprintf(observed, "stdin left: [%s]\n", left.c_str());
            std::fclose(observed);
            // The value returned here is what the tests read as run.status.
            return result;
        });
    }

    std::string Trace() const { return ReadFile(m_dir.File("trace")); }
    std::string Observed() const { return ReadFile(m_dir.File("observed")); }

    TempDir m_dir;
};

// The simfile names no library, and the given folder holds none, so the lookup fails before
// anything is printed on standard output.
TEST_F(LoadAndRunTest, WithoutSolverLibraryReturnsMinusOneAndPrintsNothing) {
    const std::string simfile = m_dir.File("run.sim");
    WriteFile(simfile, "PROGDIR " + m_dir.Path().string() + "/\nTSTOP 1\n");
    const ChildOutcome run = Run(simfile);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(-1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("[Sorry] Cannot find vehicle solve DLL file.\n", run.err);
}

// A text file under the library's name: "Load DLL" is printed before the load fails, without a
// trailing newline, and the result is -2.
TEST_F(LoadAndRunTest, LibraryThatDoesNotLoadReturnsMinusTwo) {
    const std::string notALibrary = m_dir.File("solver.dll");
    WriteFile(notALibrary, "this is text\n");
    const ChildOutcome run = Run(Simfile("", notALibrary));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(-2, run.status);
    EXPECT_EQ("\nLoad DLL : " + notALibrary + ".", run.out);
    EXPECT_EQ(
        "[Sorry] The function vs_get_api was not given a valid DLL. \"" + notALibrary + "\" did not load.\n",
        run.err);
}

// The trace ends at "loaded" with no "unloaded", so the library is not released after a failed
// binding.
TEST_F(LoadAndRunTest, LibraryLackingAFunctionReturnsMinusTwoAndStaysLoaded) {
    const ChildOutcome run = Run(Simfile("", VS_SOLVER_NO_STATEMENT));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(-2, run.status);
    EXPECT_EQ(std::string("\nLoad DLL : ") + VS_SOLVER_NO_STATEMENT + ".", run.out);
    EXPECT_NE(std::string::npos, run.err.find("VS API function \"vs_statement\""));
    EXPECT_EQ("loaded\n", Trace());
}

TEST_F(LoadAndRunTest, SolverErrorAfterReadingReturnsMinusThreeAndLeavesEverythingAsItIs) {
    const std::string simfile = Simfile("EXPORT Xo\nIMPORT STEER_SW\nFAULT_AFTER_READ\n");
    const ChildOutcome run = Run(simfile, "", {"Xo", "IMP_STEER_SW"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(-3, run.status);
    EXPECT_EQ(std::string("\nLoad DLL : ") + VS_SOLVER_LIBRARY + ".\n\nError occurred reading simfile \"" +
                  simfile + "\"",
              run.out);
    const std::string trace = Trace();
    EXPECT_EQ(0, CountOf(trace, "vs_initialize"));
    EXPECT_EQ(0, CountOf(trace, "vs_terminate"));
    EXPECT_EQ(0, CountOf(trace, "vs_free_all"));
    EXPECT_EQ(0, CountOf(trace, "unloaded"));
    // The counts and times were read before the error, but the time stays 0, no port exists and
    // stdin is not read.
    EXPECT_EQ(
        "imports=1 exports=1 start=0.5 stop=0.51 step=0.001 time=0 connected=0\nport Xo: none\n"
        "port IMP_STEER_SW: none\nstdin left: []\n",
        Observed());
}

// The same -3 result comes if the solver has no address for any one of the three run variables.
TEST_F(LoadAndRunTest, MissingRunVariableIsAnErrorAfterReading) {
    for (const char* variable : {"NIMPORT", "NOUT_EXPORT", "TSTOP"}) {
        SCOPED_TRACE(variable);
        const ChildOutcome run = Run(Simfile(std::string("FAULT_NO_VARIABLE ") + variable + "\n"));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(-3, run.status);
        EXPECT_NE(std::string::npos, run.out.find("\n\nError occurred reading simfile"));
        EXPECT_EQ(0, CountOf(Trace(), "vs_initialize"));
    }
}

// Without a bus the set-up still declares the ports; Initialize fails and waits for a character;
// no step runs and the run ends normally.
TEST_F(LoadAndRunTest, WithoutBusTheSetUpDeclaresThePortsAndTheRunEndsNormally) {
    // The input "xy": the failed Initialize consumes the x, so y is left. STEER_SW gets no port
    // because imports are named with the IMP_ prefix.
    const ChildOutcome run = Run(Simfile("EXPORT Xo\nEXPORT Yaw\nEXPORT Vx\nIMPORT STEER_SW\nIMPORT AX\n"),
                                 "xy", {"Xo", "Yaw", "Vx", "IMP_STEER_SW", "IMP_AX", "STEER_SW"});
    ASSERT_TRUE(run.finished);
    // Status 1 is the normal end.
    EXPECT_EQ(1, run.status);
    const std::string expected =
        std::string("\nLoad DLL : ") + VS_SOLVER_LIBRARY + "." + kSetUpHeader +
        "\n Number export variables = 3\n Export variable name 0= Xo\n Export variable "
        "name 1= Yaw\n Export variable name 2= Vx\n Number import variables = 2\n Import "
        "variable name 0= STEER_SW\n Import variable name 1= AX" +
        kSetUpFooter + kVersions;
    EXPECT_EQ(expected, run.out.substr(0, expected.size()));
    EXPECT_EQ(1, CountOf(run.out, kNoBusHint));
    EXPECT_EQ(
        "imports=2 exports=3 start=0.5 stop=0.51 step=0.001 time=0.5 connected=0\nport Xo: output\n"
        "port Yaw: output\nport Vx: output\nport IMP_STEER_SW: input\nport IMP_AX: input\nport STEER_SW: "
        "none\n"
        "stdin left: [y]\n",
        Observed());
    // Exports first, each bound to its own variable; imports with the prefix; then the end.
    const std::string trace = Trace();
    // Initialize is called at TSTART 0.5. Each export gets its variable looked up and then a
    // statement; each import does the same under its prefixed name. Then come terminate, free,
    // pause and release, in that order.
    const std::string setUp =
        "vs_initialize 0.500000\nvs_get_export_names\nvs_get_import_names\n"
        "vs_get_var_ptr Xo\nvs_statement EXPORT Xo 1\nvs_get_var_ptr Yaw\nvs_statement EXPORT Yaw 1\n"
        "vs_get_var_ptr Vx\nvs_statement EXPORT Vx 1\n"
        "vs_get_var_ptr IMP_STEER_SW\nvs_statement IMPORT IMP_STEER_SW 1\n"
        "vs_get_var_ptr IMP_AX\nvs_statement IMPORT IMP_AX 1\n"
        "vs_terminate 0.500000 echo\nvs_free_all\nvs_opt_pause\nunloaded\n";
    EXPECT_NE(std::string::npos, trace.find(setUp)) << trace;
    // No integration step runs when the bus is missing.
    EXPECT_EQ(0, CountOf(trace, "vs_integrate"));
}

// With no variables both "no variables" lines are printed, the names functions are never called
// and no statement is issued.
TEST_F(LoadAndRunTest, ZeroImportAndExportVariables) {
    const ChildOutcome run = Run(Simfile(""), "x");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    const std::string expected =
        std::string("\nLoad DLL : ") + VS_SOLVER_LIBRARY +
        ".\n There is no import variables\n There is no export variables" + kSetUpHeader +
        "\n Number export variables = 0\n Number import variables = 0" + kSetUpFooter + kVersions;
    EXPECT_EQ(expected, run.out.substr(0, expected.size()));
    const std::string trace = Trace();
    EXPECT_EQ(0, CountOf(trace, "_names"));
    EXPECT_EQ(0, CountOf(trace, "vs_statement"));
}

// Only the side that has variables asks the solver for its names.
TEST_F(LoadAndRunTest, ZeroImportsOnly) {
    const ChildOutcome run = Run(Simfile("EXPORT Xo\n"), "x", {"Xo"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos,
              run.out.find(std::string(".\n There is no import variables") + kSetUpHeader));
    EXPECT_NE(std::string::npos,
              run.out.find(std::string("name 0= Xo\n Number import variables = 0") + kSetUpFooter));
    EXPECT_EQ(0, CountOf(Trace(), "vs_get_import_names"));
    EXPECT_EQ(1, CountOf(Trace(), "vs_get_export_names"));
}

// A names function that gives 0 leaves its buffers as they were (empty) and no port on its side.
struct ZeroNamesCase {
    const char* side;
    const char* listing;
    const char* ports;
    const char* noStatement;
    const char* statement;
};

// The printed count is the 0 the names function returned, yet one empty name is still listed per
// declared variable.
TEST_F(LoadAndRunTest, NamesFunctionReturningZeroDeclaresNoPortOnItsSide) {
    const ZeroNamesCase cases[] = {
        {"EXPORT",
         "\n Number export variables = 0\n Export variable name 0= \n Export variable name 1= \n Number "
         "import "
         "variables = 1\n Import variable name 0= STEER_SW\n ---",
         "port Xo: none\nport Yaw: none\nport IMP_STEER_SW: input\nport IMP_AX: none\n",
         "vs_statement EXPORT", "vs_statement IMPORT IMP_STEER_SW 1"},
        {"IMPORT",
         "\n Number export variables = 2\n Export variable name 0= Xo\n Export variable name 1= Yaw\n Number "
         "import variables = 0\n Import variable name 0= \n Import variable name 1= \n ---",
         "port Xo: output\nport Yaw: output\nport IMP_STEER_SW: none\nport IMP_AX: none\n",
         "vs_statement IMPORT", "vs_statement EXPORT Yaw 1"},
    };
    for (const ZeroNamesCase& c : cases) {
        SCOPED_TRACE(c.side);
        // In the export case only one import is declared, so the import side's listing shows just
        // STEER_SW.
        const bool zeroExports = std::string(c.side) == "EXPORT";
        // The two cases share one folder and the solver appends, so an old trace would double the
        // counts.
        std::remove(m_dir.File("trace").c_str());  // the solver appends to its trace
        const ChildOutcome run =
            Run(Simfile(std::string("EXPORT Xo\nEXPORT Yaw\nIMPORT STEER_SW\n") +
                        (zeroExports ? "" : "IMPORT AX\n") + "FAULT_NAMES_ZERO " + c.side + "\n"),
                "x", {"Xo", "Yaw", "IMP_STEER_SW", "IMP_AX"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.out.find(c.listing)) << run.out;
        EXPECT_NE(std::string::npos, Observed().find(c.ports)) << Observed();
        EXPECT_EQ(0, CountOf(Trace(), c.noStatement));
        EXPECT_EQ(1, CountOf(Trace(), c.statement));
    }
}

// The counts are asked for after the simfile has been read, imports first, then the stop time.
TEST_F(LoadAndRunTest, RunDataIsReadInOrderAfterTheSimfile) {
    const std::string simfile = Simfile("EXPORT Xo\nIMPORT STEER_SW\n");
    const ChildOutcome run = Run(simfile, "x");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, Trace().find("loaded\nvs_setdef_and_read " + simfile +
                                              "\nvs_get_var_ptr_int NIMPORT\nvs_get_var_ptr_int "
                                              "NOUT_EXPORT\nvs_get_var_ptr TSTOP\nvs_initialize "))
        << Trace();
}

// A variable that the solver has no address for still gets its port, on the manager's own cell.
TEST_F(LoadAndRunTest, ExportWithoutAddressStillGetsAPort) {
    const ChildOutcome run = Run(Simfile("EXPORT NoSuchVariable\n"), "x", {"NoSuchVariable"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, Observed().find("port NoSuchVariable: output\n"));
}

// The solver cuts names to the buffers it is given; the cut name has no variable, so its port gets
// the manager's own cell.
TEST_F(LoadAndRunTest, LongVariableNamesAreCutTo49Characters) {
    const std::string longName(80, 'L');
    const ChildOutcome run = Run(Simfile("EXPORT " + longName + "\nIMPORT " + longName + "\n"), "x",
                                 {longName.substr(0, 49), "IMP_" + longName.substr(0, 49)});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.out.find("\n Export variable name 0= " + longName.substr(0, 49) + "\n"));
    EXPECT_NE(std::string::npos, run.out.find("\n Import variable name 0= " + longName.substr(0, 49) + "\n"));
    EXPECT_NE(std::string::npos, Observed().find("port " + longName.substr(0, 49) + ": output\nport IMP_" +
                                                 longName.substr(0, 49) + ": input\n"));
}

// With "abc" the failed Initialize consumes a and the pause consumes b, so c is left. The pause
// text is the last thing printed.
TEST_F(LoadAndRunTest, OptPauseWaitsForOneMoreCharacterAfterTheEnd) {
    const ChildOutcome run = Run(Simfile("OPT_PAUSE 1\n"), "abc");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    const std::string pause =
        std::string(kNoBusHint) + "\npathDLL : " + VS_SOLVER_LIBRARY +
        " \n\nThe run ended normally. OPT_PAUSE was set to keep this display visible.\nPress "
        "the Return key to exit this solver program. ";
    ASSERT_GE(run.out.size(), pause.size());
    EXPECT_EQ(pause, run.out.substr(run.out.size() - pause.size()));
    EXPECT_NE(std::string::npos, Observed().find("stdin left: [c]"));
    // The pause comes after the end of the run and before the release of the library.
    EXPECT_NE(std::string::npos, Trace().find("vs_free_all\nvs_opt_pause\nunloaded\n"));
}

// Only the Initialize wait consumes a character, so "bc" is left and no pause text is printed.
TEST_F(LoadAndRunTest, WithoutOptPauseNoFurtherCharacterIsRead) {
    const ChildOutcome run = Run(Simfile("OPT_PAUSE 0\n"), "abc");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0, CountOf(run.out, "OPT_PAUSE"));
    EXPECT_NE(std::string::npos, Observed().find("stdin left: [bc]"));
}

// The note appears once in the echo file, right after the header and before the TSTART line.
TEST_F(LoadAndRunTest, EchoFileCarriesTheCouplingNoteOnce) {
    const ChildOutcome run = Run(Simfile("EXPORT Xo\n"), "x");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
    const std::string echo = ReadFile(m_dir.File("run_echo.par"));
    EXPECT_EQ(1, CountOf(echo, kEchoNote)) << echo;
    EXPECT_EQ(
        0u, echo.find(std::string("PARSFILE\n! Echo of the parameters of this run (VS solver stand-in)\n\n") +
                      kEchoNote + "TSTART"))
        << echo;
}

// With no input at all the waits end at the end of the input rather than hanging.
TEST_F(LoadAndRunTest, ClosedInputEndsTheWaits) {
    // With empty input both waits meet the end of input and return, and the run ends with status
    // 1.
    const ChildOutcome run = Run(Simfile("OPT_PAUSE 1\n"), "");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(1, run.status);
}

}  // namespace
