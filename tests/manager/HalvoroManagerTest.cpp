/*
 * Tests the manager's connection, step and close paths against a recording bus. Each case runs its
 * body through RunInChild, sets bus results through Script() beforehand, and compares the child's
 * exit code, its call log and its console output with expected sequences. Test notes written by
 * Note and NoteResult appear in that log as lines starting with "# ", in order among the bus
 * calls. Helpers such as ConnectionHead, IxdCreation, PortAnnouncements, FullConnection and
 * FullClose build the expected sequences from parts, and ConnectedSimulation prepares step tests
 * by connecting and then clearing the log. Expectations like port0 for the first port in every
 * case rely on each child starting with an empty manager.
 */
#include "ChildRun.h"
#include "HalvoroManager.h"
#include "RecordingBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using Lines = std::vector<std::string>;

// Each expected output is built from one of these prefixes, the message text and, after a failed
// connection, the HINT.
const std::string ERROR_PREFIX = "ERROR   CarSim interface: ";
const std::string WARNING_PREFIX = "WARNING CarSim interface: ";
const std::string INFO_PREFIX = "INFO    CarSim interface: ";
// The hint follows errors from Initialize and the info about running outside the co-simulation,
// but warnings such as the missing IXD object or a failed EndInit are expected without it.
const std::string HINT =
    "\nIf you want to run a co-simulation, please check if Halvoro is running before starting CarSim!";

// Run data and variables of a small simulation: outputs x and z, inputs y and w.
struct Simulation {
    // Register points the manager's version texts at these arrays. The IXD name comes from the
    // model text and the IXD version from the product text, so these defaults give Model_8.2__test
    // and 8.2.
    char model[64] = "Model 8.2: test";
    char product[64] = "Solver 8.2";
    // x and z are announced as outputs (dir=3) and y and w as inputs (dir=1). The nonzero starting
    // values show which variables a connection or step overwrote: after a successful connection y
    // and w read 0.
    double x = 1.5;
    double y = 2.5;
    double z = -3.0;
    double w = 4.0;
    // Register writes these into the manager's time cells. With these defaults the IXD gets start
    // 0, step 0.1 then 0.01, and end 1.
    double start = 0.0;
    double step = 0.01;
    double stop = 1.0;

    // Times are written through the manager's existing cells, but the version pointers are
    // replaced by this object's arrays and the ports keep the variables' addresses. The Simulation
    // must therefore outlive every later Initialize or step that uses them.
    void Register() {
        HalvoroManager& manager = HalvoroManager::Instance();
        *manager.m_pStartTime = start;
        *manager.m_pTimeStep = step;
        *manager.m_pStopTime = stop;
        manager.m_pModelVersion = model;
        manager.m_pProductVersion = product;
        // Track names each address so the log shows data=x and so on. An address that was never
        // tracked shows as data=other, as for the unbound port in
        // InputsTakeTheirInitialValueAndUnboundPortsAnnounceTheirOwnCell.
        for (auto [address, name] :
             {std::pair<double*, const char*>{&x, "x"}, {&y, "y"}, {&z, "z"}, {&w, "w"}})
            Track(address, name);
        // The add order fixes the handles: x is port0, y port1, z port2 and w port3. WRITES, READS
        // and PortAnnouncements rely on this.
        manager.AddOutputPort("x", &x);
        manager.AddInputPort("y", &y);
        manager.AddOutputPort("z", &z);
        manager.AddInputPort("w", &w);
    }

    // All four variables go into one note, so a test can check which ones the bus overwrote. %g
    // prints a cleared input as 0 and x as 1.5.
    void NoteValues() const {
        char text[128];
        std::snprintf(text, sizeof text, "x=%g y=%g z=%g w=%g", x, y, z, w);
        Note(text);
    }
};

// These are the first three calls of every connection attempt. When the library init itself fails,
// only the first one appears.
Lines ConnectionHead() {
    return {"HalvAPI_Init(Carsim, $(HALVORO_DIR)/library\\carsim.hvx, 0, 0)",
            "HalvAPI_GetSHM(210, handle=null, 1, 1)", "HalvAPI_SetSHM(shm)"};
}

// These calls appear only when the shared memory is newly created. With shmResult 2 none of them
// are made, and with giveIxd false only the first two are.
Lines IxdCreation(const std::string& name = "Model_8.2__test", const std::string& version = "8.2") {
    return {"HalvAPI_InitData(shm, 42)", "HalvAPI_InitIXD(" + name + ", 210)", "HalvAPI_SetSaveIXD(ixd)",
            "HalvAPI_SetVersionIXD(ixd, '" + version + "')"};
}

// There is one AppendPort per registered port, in registration order. Each returns the portN
// handle that later reads and writes use, and ixd is "null" when no IXD object exists.
Lines PortAnnouncements(const std::string& ixd) {
    const std::string tail = " count=1 flags=0,0 ";
    return {
        "HalvAPI_AppendPort(shm, x dir=3 type=9" + tail + "data=x reserved=null ixd=" + ixd + ") -> port0",
        "HalvAPI_AppendPort(shm, y dir=1 type=9" + tail + "data=y reserved=null ixd=" + ixd + ") -> port1",
        "HalvAPI_AppendPort(shm, z dir=3 type=9" + tail + "data=z reserved=null ixd=" + ixd + ") -> port2",
        "HalvAPI_AppendPort(shm, w dir=1 type=9" + tail + "data=w reserved=null ixd=" + ixd + ") -> port3"};
}

// Concatenates the parts in the given order, so the expected sequences keep the call order
// exactly.
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The whole sequence of a connection with an IXD object and the Simulation's default times.
Lines FullConnection() {
    // The IXD step is first set to a default of 0.1 and then to the solver's step. GetImposedTime
    // comes last, and its result decides whether Initialize returns true.
    return Join(
        {ConnectionHead(),
         IxdCreation(),
         {"HalvSHM_CloseId(handle)", "HalvAPI_GetEndTime(shm)", "HalvAPI_GetTimeStep(shm)"},
         PortAnnouncements("ixd"),
         {"HalvAPI_GetSemId(shm)", "HalvAPI_SetStartTimeIXD(ixd, 0)", "HalvAPI_SetTimeStepIXD(ixd, 0.1)",
          "HalvAPI_SetTimeStepIXD(ixd, 0.01)", "HalvAPI_SetEndTimeIXD(ixd, 1)", "HalvAPI_GetStartTime(shm)",
          "HalvAPI_SetCurrentTime(shm, 0)", "HalvAPI_EndInit(shm, status)", "HalvAPI_SaveIXD(ixd)",
          "HalvAPI_DeleteIXD(ixd)", "HalvAPI_GetImposedTime(shm)"}});
}

// This is the release after a connection. The semaphore id is the one from the last GetSemId: 7
// when the script is left alone, 11 where the hand-shake test sets it.
Lines FullClose(int semId = 7) {
    return {"HalvAPI_SaveSimulationTimes(shm)",
            "HalvSem_Reset(" + std::to_string(semId) + ", 1)",
            "HalvSem_Delete(" + std::to_string(semId) + ")",
            "HalvAPI_ResetSHM(shm)",
            "HalvSHM_Unmap(shm)",
            "HalvAPI_SendStopEvent()",
            "HalvAPI_Close(1)"};
}

// Close makes only these calls when nothing is connected: before any Initialize, after a
// connection that was already undone, or on a second Close.
const Lines BARE_CLOSE = {"HalvAPI_SendStopEvent()", "HalvAPI_Close(1)"};

// Writes, for example, "# Initialize=true", so a method's result lands in the log at the point it
// returned.
void NoteResult(const std::string& what, bool result) {
    Note(what + "=" + (result ? "true" : "false"));
}

// ---- Connection -------------------------------------------------------------------------------

TEST(HalvoroManagerConnectTest, SuccessfulConnectionMakesTheCallsInOrderAndOverwritesInputs) {
    // The flag is false before Initialize and true only after a successful one. After connecting,
    // the inputs y and w read 0 while the outputs x and z keep 1.5 and -3, and nothing is printed.
    const ChildOutcome run = RunInChild([] {
        Simulation sim;
        sim.Register();
        NoteResult("initialised before", HalvoroManager::Instance().isInitialisationSucceed());
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
        NoteResult("initialised", HalvoroManager::Instance().isInitialisationSucceed());
        sim.NoteValues();
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, ElementsAreArray(
                               Join({{"# initialised before=false"},
                                     FullConnection(),
                                     {"# Initialize=true", "# initialised=true", "# x=1.5 y=0 z=-3 w=0"}})));
    EXPECT_EQ(run.out, "");
}

TEST(HalvoroManagerConnectTest, InputsTakeTheirInitialValueAndUnboundPortsAnnounceTheirOwnCell) {
    const ChildOutcome run = RunInChild([] {
        Simulation sim;
        sim.Register();
        HalvoroManager& manager = HalvoroManager::Instance();
        const double initial = 6.25;
        // An initial value set on the w port is what the connection writes into w, so w reads 6.25
        // instead of 0.
        manager.GetPort("w")->SetInitialData(&initial);
        // A port with no variable is still announced, as port4 with data=other, meaning a cell
        // that is not any tracked variable.
        manager.AddInputPort("free", nullptr);
        NoteResult("Initialize", manager.Initialize());
        sim.NoteValues();
        // The -1 start value means the expected 0 shows that GetDataPort did copy the unbound
        // cell's value.
        double free = -1.0;
        NoteResult("GetDataPort(free)", manager.GetDataPort("free", &free));
        Note("free=" + std::to_string(free));
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls,
                IsSupersetOf({std::string("HalvAPI_AppendPort(shm, free dir=1 type=9 count=1 flags=0,0 "
                                          "data=other reserved=null ixd=ixd) -> port4"),
                              std::string("# x=1.5 y=0 z=-3 w=6.25"), std::string("# GetDataPort(free)=true"),
                              std::string("# free=0.000000")}));
}

TEST(HalvoroManagerConnectTest, InitErrorReportsFlushesThenWaitsForOneCharacter) {
    const ChildOutcome run = RunInChild(
        [] {
            // A positive init code stops the connection after HalvAPI_Init alone, with the code
            // quoted in the error report.
            Script().initResult = 3;
            Simulation sim;
            sim.Register();
            NoteResult("Initialize", HalvoroManager::Instance().Initialize());
            // The report has been flushed by this point but the HINT has not. The supplied input
            // "ab" makes the next getchar return 'b', so the wait after the failure consumed
            // exactly one character.
            Note("flushed=" + FlushedSoFar());
            Note(std::string("next input=") + static_cast<char>(std::getchar()));
            NoteResult("initialised", HalvoroManager::Instance().isInitialisationSucceed());
        },
        "ab");
    ASSERT_EQ(run.exitCode, 0);
    const std::string report = ERROR_PREFIX + "\nCannot connect to the Halvoro API. Error code: 3.\n";
    EXPECT_THAT(run.calls,
                ElementsAreArray(Lines{ConnectionHead()[0], "# Initialize=false", "# flushed=" + report,
                                       "# next input=b", "# initialised=false"}));
    EXPECT_EQ(run.out, report + HINT);
}

TEST(HalvoroManagerConnectTest, KeyWaitEndsAtEndOfInput) {
    // No input is supplied, so the wait after the failure meets end of input. The test passes as
    // long as Initialize still returns false and the child exits.
    const ChildOutcome run = RunInChild([] {
        Script().initResult = 1;
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, Contains(std::string("# Initialize=false")));
}

TEST(HalvoroManagerConnectTest, ZeroOrNegativeInitResultIsSuccess) {
    // Zero and negative init codes count as success and print nothing. Only positive codes, such
    // as 1 and 3 in other tests, fail.
    for (int result : {0, -1, -100}) {
        SCOPED_TRACE(result);
        const ChildOutcome run = RunInChild([result] {
            Script().initResult = result;
            NoteResult("Initialize", HalvoroManager::Instance().Initialize());
        });
        EXPECT_THAT(run.calls, Contains(std::string("# Initialize=true")));
        EXPECT_EQ(run.out, "");
    }
}

TEST(HalvoroManagerConnectTest, SharedMemoryAlreadyInitialisedSkipsDataAndIxd) {
    const ChildOutcome run = RunInChild([] {
        // With shmResult 2 the shared memory already existed. The data and IXD setup calls are
        // skipped, ports are announced with ixd=null, no IXD times are set, and the connection
        // still succeeds.
        Script().shmResult = 2;
        Simulation sim;
        sim.Register();
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls,
                ElementsAreArray(Join(
                    {ConnectionHead(),
                     {"HalvSHM_CloseId(handle)", "HalvAPI_GetEndTime(shm)", "HalvAPI_GetTimeStep(shm)"},
                     PortAnnouncements("null"),
                     {"HalvAPI_GetSemId(shm)", "HalvAPI_GetStartTime(shm)", "HalvAPI_SetCurrentTime(shm, 0)",
                      "HalvAPI_EndInit(shm, status)", "HalvAPI_GetImposedTime(shm)", "# Initialize=true"}})));
}

TEST(HalvoroManagerConnectTest, NoSharedMemoryEndsInitialisationWithNullAndFails) {
    const ChildOutcome run = RunInChild([] {
        // A negative shared-memory result ends initialisation with EndInit on a null handle and
        // fails. The later Close then finds nothing to release and makes only the bare calls.
        Script().shmResult = -4;
        Simulation sim;
        sim.Register();
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
        HalvoroManager::Instance().Close();
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, ElementsAreArray(Join({ConnectionHead(),
                                                  {"HalvSHM_CloseId(handle)", "HalvAPI_EndInit(null, status)",
                                                   "# Initialize=false"},
                                                  BARE_CLOSE})));
    EXPECT_EQ(run.out,
              ERROR_PREFIX +
                  "Cannot get or create a valid SHM to connect to the Halvoro API. Error code: -4\n" + HINT);
}

TEST(HalvoroManagerConnectTest, MissingIxdObjectIsAWarningAndTheConnectionGoesOn) {
    const ChildOutcome run = RunInChild([] {
        // When no IXD object is given, the attempt still shows InitData and InitIXD, but
        // SetSaveIXD and every later IXD call are skipped. The run continues as in the
        // existing-memory case, and the warning has no HINT after it.
        Script().giveIxd = false;
        Simulation sim;
        sim.Register();
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls,
                ElementsAreArray(Join(
                    {ConnectionHead(),
                     {"HalvAPI_InitData(shm, 42)", "HalvAPI_InitIXD(Model_8.2__test, 210)",
                      "HalvSHM_CloseId(handle)", "HalvAPI_GetEndTime(shm)", "HalvAPI_GetTimeStep(shm)"},
                     PortAnnouncements("null"),
                     {"HalvAPI_GetSemId(shm)", "HalvAPI_GetStartTime(shm)", "HalvAPI_SetCurrentTime(shm, 0)",
                      "HalvAPI_EndInit(shm, status)", "HalvAPI_GetImposedTime(shm)", "# Initialize=true"}})));
    EXPECT_EQ(run.out, WARNING_PREFIX + "Cannot create a valid IXD object.\n");
}

TEST(HalvoroManagerConnectTest, FailedEndInitIsAWarningOnly) {
    const ChildOutcome run = RunInChild([] {
        // A failing EndInit changes neither the calls nor the result; it only adds a warning that
        // quotes the code.
        Script().endInitResult = -2;
        Simulation sim;
        sim.Register();
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, ElementsAreArray(Join({FullConnection(), {"# Initialize=true"}})));
    EXPECT_EQ(run.out, WARNING_PREFIX + "Halvoro 'HalvAPI_EndInit' method failed. Error code = -2.\n");
}

TEST(HalvoroManagerConnectTest, RunOutsideTheCoSimulationKeepsTheConnectionUntilClose) {
    const ChildOutcome run = RunInChild([] {
        // An imposed time of -2 makes Initialize return false with an info report, but it keeps
        // the connection open. The later Close performs the full release.
        Script().imposedTime = -2.0;
        Simulation sim;
        sim.Register();
        NoteResult("Initialize", HalvoroManager::Instance().Initialize());
        NoteResult("Close", HalvoroManager::Instance().Close());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(
        run.calls,
        ElementsAreArray(Join({FullConnection(), {"# Initialize=false"}, FullClose(), {"# Close=true"}})));
    EXPECT_EQ(run.out, INFO_PREFIX + "Simulation running out of the co-simulation environment.\n" + HINT);
}

TEST(HalvoroManagerConnectTest, OtherImposedTimeClosesTheConnection) {
    // Any other failing imposed time, here 5, -3 and -1, undoes the connection inside Initialize
    // itself, so the full release comes before the result note and the later Close is bare.
    for (double imposed : {5.0, -3.0, -1.0}) {
        SCOPED_TRACE(imposed);
        const ChildOutcome run = RunInChild([imposed] {
            Script().imposedTime = imposed;
            Simulation sim;
            sim.Register();
            NoteResult("Initialize", HalvoroManager::Instance().Initialize());
            NoteResult("Close", HalvoroManager::Instance().Close());
        });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(
            run.calls,
            ElementsAreArray(
                Join({FullConnection(), FullClose(), {"# Initialize=false"}, BARE_CLOSE, {"# Close=true"}})));
        EXPECT_EQ(run.out,
                  ERROR_PREFIX +
                      "Only the synchronized mode is allowed to communicate with the co-simulation bus.\n" +
                      HINT);
    }
}

// Reports without an error code are flushed at once, like those with one: the console of a tool
// that then waits or crashes shows them.
struct FlushCase {
    const char* name;
    bool giveIxd;
    double imposed;
    std::string report;
};

TEST(HalvoroManagerConnectTest, ReportsWithoutCodeReachTheOutputAtOnce) {
    const FlushCase cases[] = {
        {"warning", false, 0.0, WARNING_PREFIX + "Cannot create a valid IXD object.\n"},
        {"info", true, -2.0, INFO_PREFIX + "Simulation running out of the co-simulation environment.\n"},
        {"error", true, 5.0,
         ERROR_PREFIX + "Only the synchronized mode is allowed to communicate with the co-simulation bus.\n"},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The input "x" lets the key wait of the failed cases return at once instead of meeting
        // end of input.
        const ChildOutcome run = RunInChild(
            [&c] {
                Script().giveIxd = c.giveIxd;
                Script().imposedTime = c.imposed;
                Simulation sim;
                sim.Register();
                HalvoroManager::Instance().Initialize();
                // The hint after a failed connection is not flushed; the report before it is.
                Note("flushed=" + FlushedSoFar());
            },
            "x");
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(run.calls, Contains("# flushed=" + c.report));
    }
}

TEST(HalvoroManagerConnectTest, FailedInitializeClearsAnEarlierSuccess) {
    const ChildOutcome run = RunInChild(
        [] {
            Simulation sim;
            sim.Register();
            HalvoroManager& manager = HalvoroManager::Instance();
            NoteResult("Initialize", manager.Initialize());
            NoteResult("initialised", manager.isInitialisationSucceed());
            // A failing second Initialize clears the flag that the first one set, so the flag
            // always reflects the latest attempt. The input "x" ends that attempt's key wait.
            Script().initResult = 1;
            NoteResult("Initialize", manager.Initialize());
            NoteResult("initialised", manager.isInitialisationSucceed());
        },
        "x");
    ASSERT_EQ(run.exitCode, 0);
    Lines notes;
    // Only lines starting with "# " are kept, so the bus calls of both attempts drop out and just
    // the results are compared.
    for (const std::string& call : run.calls)
        if (call.rfind("# ", 0) == 0)
            notes.push_back(call);
    EXPECT_THAT(notes, ElementsAreArray(Lines{"# Initialize=true", "# initialised=true", "# Initialize=false",
                                              "# initialised=false"}));
}

// model and product are the version texts, and ixdName and ixdVersion are what InitIXD and
// SetVersionIXD are expected to receive.
struct VersionCase {
    const char* model;
    const char* product;
    const char* ixdName;
    const char* ixdVersion;
};

TEST(HalvoroManagerConnectTest, IxdNameAndVersionComeFromTheVersionTexts) {
    // In the model text, colons and spaces each become an underscore and tabs stay. The version is
    // the second word of the product text after skipping leading blanks and tabs, and it is empty
    // when there is only one word; empty texts give an empty name and version.
    const VersionCase cases[] = {
        {"Model 8.2: test", "Solver 8.2", "Model_8.2__test", "8.2"},
        {"a:b c", "CarSim 2016.1 beta", "a_b_c", "2016.1"},
        {"plain", "One", "plain", ""},
        {"", "", "", ""},
        {"x\ty", "  lead\t 9.1  ", "x\ty", "9.1"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.model + std::string(" / ") + c.product);
        const ChildOutcome run = RunInChild([&c] {
            Simulation sim;
            // snprintf truncates to the 64-byte arrays, so Register hands the manager terminated
            // texts.
            std::snprintf(sim.model, sizeof sim.model, "%s", c.model);
            std::snprintf(sim.product, sizeof sim.product, "%s", c.product);
            sim.Register();
            HalvoroManager::Instance().Initialize();
        });
        EXPECT_THAT(run.calls, IsSupersetOf(IxdCreation(c.ixdName, c.ixdVersion)));
    }
}

// ixdCalls lists, in order, the IXD time calls expected for the given solver times.
struct TimesCase {
    double start;
    double step;
    double stop;
    Lines ixdCalls;
};

TEST(HalvoroManagerConnectTest, IxdTimesAreClampedAndDefaulted) {
    // The start is clamped to at least 0. The step is always first set to 0.1 and then to the
    // solver step only when that is positive. The end is set only when stop exceeds the clamped
    // start: -5, 0, 10 gives start 0, step 0.1 and end 10, while -2, -1, 0 gives no end.
    const TimesCase cases[] = {
        {-5.0,
         0.0,
         10.0,
         {"HalvAPI_SetStartTimeIXD(ixd, 0)", "HalvAPI_SetTimeStepIXD(ixd, 0.1)",
          "HalvAPI_SetEndTimeIXD(ixd, 10)"}},
        {1.0,
         0.02,
         1.0,
         {"HalvAPI_SetStartTimeIXD(ixd, 1)", "HalvAPI_SetTimeStepIXD(ixd, 0.1)",
          "HalvAPI_SetTimeStepIXD(ixd, 0.02)"}},
        {-2.0, -1.0, 0.0, {"HalvAPI_SetStartTimeIXD(ixd, 0)", "HalvAPI_SetTimeStepIXD(ixd, 0.1)"}},
        {0.5,
         0.001,
         20.0,
         {"HalvAPI_SetStartTimeIXD(ixd, 0.5)", "HalvAPI_SetTimeStepIXD(ixd, 0.1)",
          "HalvAPI_SetTimeStepIXD(ixd, 0.001)", "HalvAPI_SetEndTimeIXD(ixd, 20)"}},
    };
    for (const TimesCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.step) + " " + std::to_string(c.stop));
        const ChildOutcome run = RunInChild([&c] {
            // The bus start time is set apart from the solver's so the SetCurrentTime check below
            // can tell which one the connection used.
            Script().startTime = 3.5;
            Simulation sim;
            sim.start = c.start;
            sim.step = c.step;
            sim.stop = c.stop;
            sim.Register();
            HalvoroManager::Instance().Initialize();
        });
        Lines ixdCalls;
        // "TimeIXD" matches the start and end calls and "StepIXD" the step calls, so only IXD time
        // calls are kept.
        for (const std::string& call : run.calls)
            if (call.find("TimeIXD") != std::string::npos || call.find("StepIXD") != std::string::npos)
                ixdCalls.push_back(call);
        EXPECT_THAT(ixdCalls, ElementsAreArray(c.ixdCalls));
        // The tool's bus time starts at the bus's start time, not the solver's.
        EXPECT_THAT(run.calls, Contains(std::string("HalvAPI_SetCurrentTime(shm, 3.5)")));
    }
}

TEST(HalvoroManagerConnectTest, DuplicateNamesAreBothAnnouncedAndLookupFindsTheFirst) {
    const ChildOutcome run = RunInChild([] {
        HalvoroManager& manager = HalvoroManager::Instance();
        double first = 1.0;
        double second = 2.0;
        Track(&first, "first");
        Track(&second, "second");
        // Both ports use the name v. Both are announced at Initialize, but lookups by name return
        // the first.
        manager.AddOutputPort("v", &first);
        manager.AddOutputPort("v", &second);
        Note(manager.GetPort("v")->GetDataPtr() == &first ? "GetPort=first" : "GetPort=other");
        double value = 0.0;
        NoteResult("GetDataPort(v)", manager.GetDataPort("v", &value));
        Note("value=" + std::to_string(value));
        // The 7 stays after the failed lookups, which shows that an unknown name (lookups are
        // case-sensitive, so "V" fails) or a null target returns false without writing anything.
        value = 7.0;
        NoteResult("GetDataPort(V)", manager.GetDataPort("V", &value));
        NoteResult("GetDataPort(v, null)", manager.GetDataPort("v", nullptr));
        Note("value=" + std::to_string(value));
        Note(manager.GetPort("nothing") == nullptr ? "GetPort(nothing)=null" : "GetPort(nothing)=found");
        // Renaming the first v means the next lookup of "v" finds the second port. Announcements
        // use the names held at Initialize, here renamed and v.
        manager.GetPort("v")->SetName("renamed");
        Note(manager.GetPort("renamed")->GetDataPtr() == &first ? "renamed=first" : "renamed=other");
        Note(manager.GetPort("v")->GetDataPtr() == &second ? "v=second" : "v=other");
        manager.Initialize();
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(
        run.calls,
        IsSupersetOf({std::string("# GetPort=first"), std::string("# GetDataPort(v)=true"),
                      std::string("# value=1.000000"), std::string("# GetDataPort(V)=false"),
                      std::string("# GetDataPort(v, null)=false"), std::string("# value=7.000000"),
                      std::string("# GetPort(nothing)=null"), std::string("# renamed=first"),
                      std::string("# v=second"),
                      std::string("HalvAPI_AppendPort(shm, renamed dir=3 type=9 count=1 flags=0,0 data=first "
                                  "reserved=null ixd=ixd) -> port0"),
                      std::string("HalvAPI_AppendPort(shm, v dir=3 type=9 count=1 flags=0,0 data=second "
                                  "reserved=null ixd=ixd) -> port1")}));
}

TEST(HalvoroManagerConnectTest, RunDataCellsStartEmpty) {
    const ChildOutcome run = RunInChild([] {
        // These cells are read with no setup at all, and every number is expected to be 0 and
        // every text empty.
        const HalvoroManager& manager = HalvoroManager::Instance();
        char text[160];
        std::snprintf(text, sizeof text, "%d %d %g %g %g %g [%s] [%s] [%s]", *manager.m_pNbImport,
                      *manager.m_pNbExport, *manager.m_pStartTime, *manager.m_pStopTime, *manager.m_pTimeStep,
                      *manager.m_pTime, manager.m_pModelVersion, manager.m_pProductVersion,
                      manager.m_pVsVersion);
        Note(text);
    });
    EXPECT_THAT(run.calls, ElementsAreArray(Lines{"# 0 0 0 0 0 0 [] [] []"}));
}

// ---- Step ---------------------------------------------------------------------------------------

// Connects the Simulation, then clears the log so that a test sees its steps alone.
Simulation* ConnectedSimulation() {
    // The object is static so its variables and version arrays stay valid after return, because
    // the manager keeps their addresses for the steps.
    static Simulation sim;
    sim.Register();
    // A failed connection is noted rather than asserted, so it shows up as a mismatch in the
    // test's expected calls.
    if (!HalvoroManager::Instance().Initialize())
        Note("connection failed");
    // Clearing the log here means a step test compares only the calls of its own steps.
    Calls().clear();
    return &sim;
}

// Each step starts by writing the outputs: x on port0 with 1.5 and z on port2 with -3.
const Lines WRITES = {"HalvAPI_ExtWriteData(port0, 1.5)", "HalvAPI_ExtWriteData(port2, -3)"};
// Next it reads the bus current time and the imposed time, which decide whether a hand-shake takes
// place.
const Lines TIMES = {"HalvAPI_GetCurrentTime(shm)", "HalvAPI_GetImposedTime(shm)"};
// Inputs are read last, after any hand-shake, so they get what the bus wrote during its turn.
const Lines READS = {"HalvAPI_ExtReadData(port1, 0)", "HalvAPI_ExtReadData(port3, 0)"};

TEST(HalvoroManagerStepTest, BelowTheImposedTimeNoHandShakeTakesPlace) {
    const ChildOutcome run = RunInChild([] {
        Simulation* sim = ConnectedSimulation();
        // The imposed time 0.5 is above the bus time left by the connection, so the step goes
        // straight from the time reads to the input reads. It then records the step time 0.25 and
        // returns true.
        Script().imposedTime = 0.5;
        Script().inputs = {{1, 8.0}};  // port3 (w) is left untouched by the bus
        sim->w = 9.0;
        NoteResult("step", HalvoroManager::Instance().SynchronizeAndCompute(0.25));
        sim->NoteValues();
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, ElementsAreArray(Join({WRITES,
                                                  TIMES,
                                                  READS,
                                                  {"HalvAPI_SetCurrentTime(shm, 0.25)", "# step=true",
                                                   "# x=1.5 y=8 z=-3 w=0"}})));
    EXPECT_EQ(run.out, "");
}

TEST(HalvoroManagerStepTest, AtOrAboveTheImposedTimeTheToolHandsControlToTheBus) {
    for (double recorded : {0.5, 0.75}) {
        SCOPED_TRACE(recorded);
        const ChildOutcome run = RunInChild([recorded] {
            Simulation* sim = ConnectedSimulation();
            // Both recorded times, equal to or above the imposed 0.5, trigger the hand-shake: the
            // step unlocks the semaphore with 0, then locks it with 1.
            BusCurrentTime() = recorded;
            Script().imposedTime = 0.5;
            Script().semId = 11;  // the id is taken afresh at each hand-shake
            // This runs at the lock, standing in for the bus's turn, so the inputs scripted here
            // are the ones read afterwards: y -1 and w 2.
            Script().onLock = [] {
                Note("bus turn");
                Script().inputs = {{1, -1.0}, {3, 2.0}};
            };
            NoteResult("step", HalvoroManager::Instance().SynchronizeAndCompute(0.8));
            sim->NoteValues();
            HalvoroManager::Instance().Close();
        });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(
            run.calls,
            ElementsAreArray(
                Join({WRITES,
                      TIMES,
                      {"HalvAPI_GetSemId(shm)", "HalvSem_Unlock(11, 0)", "HalvSem_Lock(11, 1)", "# bus turn"},
                      READS,
                      {"HalvAPI_SetCurrentTime(shm, 0.8)", "# step=true", "# x=1.5 y=-1 z=-3 w=2"},
                      FullClose(11)})));
    }
}

TEST(HalvoroManagerStepTest, FirstStepAfterConnectionHandShakes) {
    const ChildOutcome run = RunInChild([] {
        // With the script left as it is, the very first step after connecting already hands
        // control to the bus, using the default semaphore id 7.
        ConnectedSimulation();
        NoteResult("step", HalvoroManager::Instance().SynchronizeAndCompute(0.0));
    });
    EXPECT_THAT(run.calls, Contains(std::string("HalvSem_Lock(7, 1)")));
    EXPECT_THAT(run.calls, Contains(std::string("# step=true")));
}

// semId, unlock and lock are the bus results, semCalls are the calls expected between the time
// reads and the stop, and message is the expected output.
struct StopCase {
    const char* name;
    double imposed;
    int32_t semId;
    int32_t unlock;
    int32_t lock;
    Lines semCalls;
    const char* message;
};

TEST(HalvoroManagerStepTest, EachStopEndsTheStepWithItsMessageAndReadsNothing) {
    // Each stop cause has its own message. -3 stops before asking for the semaphore, -2 gives the
    // out-of-environment message after asking, and a -1 id or a failed unlock or lock give the
    // numbered stops 2, 3 and 4.
    const StopCase cases[] = {
        {"stopped", -3.0, 7, 0, 0, {}, "\nCo-simulation has been stopped (1)."},
        {"outside", -2.0, -1, 0, 0, {"HalvAPI_GetSemId(shm)"}, "\nOut of the co-simulation environment."},
        {"no semaphore", 0.5, -1, 0, 0, {"HalvAPI_GetSemId(shm)"}, "\nCo-simulation has been stopped (2)."},
        {"unlock fails",
         0.5,
         7,
         -1,
         0,
         {"HalvAPI_GetSemId(shm)", "HalvSem_Unlock(7, 0)"},
         "\nCo-simulation has been stopped (3)."},
        {"lock fails",
         0.5,
         7,
         0,
         -1,
         {"HalvAPI_GetSemId(shm)", "HalvSem_Unlock(7, 0)", "HalvSem_Lock(7, 1)"},
         "\nCo-simulation has been stopped (4)."},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome run = RunInChild([&c] {
            ConnectedSimulation();
            BusCurrentTime() = 0.5;
            Script().imposedTime = c.imposed;
            Script().semId = c.semId;
            Script().unlockResult = c.unlock;
            Script().lockResult = c.lock;
            // This scripted input must not reach y, because a stopped step reads no inputs.
            Script().inputs = {{1, 5.0}};
            NoteResult("step", HalvoroManager::Instance().SynchronizeAndCompute(0.6));
            // The stop message is expected in the output, but unlike the connection reports it is
            // not flushed by the step.
            Note("flushed=" + FlushedSoFar());
        });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(run.calls,
                    ElementsAreArray(Join({WRITES, TIMES, c.semCalls, {"# step=false", "# flushed="}})));
        EXPECT_EQ(run.out, c.message);
    }
}

TEST(HalvoroManagerStepTest, UnboundOutputSendsItsCellAndLatePortsGetNoHandle) {
    const ChildOutcome run = RunInChild([] {
        HalvoroManager& manager = HalvoroManager::Instance();
        // An output with no variable sends its own cell, which holds 0. SetData puts 2.25 in the
        // second port's cell, and that value is what the step sends.
        manager.AddOutputPort("own", nullptr);
        manager.AddOutputPort("set", nullptr);
        const double value = 2.25;
        manager.GetPort("set")->SetData(&value);
        manager.Initialize();
        double late = 3.0;
        // A port added after Initialize was never announced. Its write goes to a null handle, but
        // its variable's value 3 is still sent.
        manager.AddOutputPort("late", &late);
        // An imposed time far above the bus time keeps this step free of a hand-shake.
        Script().imposedTime = 10.0;
        Calls().clear();
        manager.SynchronizeAndCompute(0.1);
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls, IsSupersetOf({std::string("HalvAPI_ExtWriteData(port0, 0)"),
                                         std::string("HalvAPI_ExtWriteData(port1, 2.25)"),
                                         std::string("HalvAPI_ExtWriteData(null, 3)")}));
}

// Gives a registered port a new direction through the public interface, keeping its variable and
// its handle.
void Turn(const char* name, tHLVRPortDir dir) {
    CCarSimPort* port = HalvoroManager::Instance().GetPort(name);
    // The replacement keeps the name and the variable address and changes only the direction.
    CCarSimPort turned(name, dir, HLVR_TYPE_DOUBLE, port->GetDataPtr());
    // Copying the handle keeps later reads and writes on the same portN. Assigning over the
    // existing object, rather than adding a new port, keeps it at the same place in the manager's
    // port order.
    turned.SetSHM(port->GetSHM());
    *port = turned;
}

// These mark when the direction changes: before Initialize, between two steps, or inside the bus's
// turn of the tested step.
enum class TurnAt { BEFORE_CONNECTING, AFTER_A_STEP, DURING_THE_HAND_SHAKE };

struct TurnCase {
    const char* name;
    const char* port;
    tHLVRPortDir dir;
    TurnAt when;
    Lines copies;  // the step's calls before it records its time
    const char* values;
};

TEST(HalvoroManagerStepTest, EachStepCopiesAPortByItsDirectionAtThatStep) {
    // When x becomes an input, port0 joins the reads, in port order before port1 and port3.
    const Lines readAll = {"HalvAPI_ExtReadData(port0, 0)", "HalvAPI_ExtReadData(port1, 0)",
                           "HalvAPI_ExtReadData(port3, 0)"};
    const Lines handShake = {"HalvAPI_GetSemId(shm)", "HalvSem_Unlock(7, 0)", "HalvSem_Lock(7, 1)"};
    // A port is written if it is an output when the step writes and read if it is an input when
    // the step reads. So y made an output during the hand-shake is neither written nor read, and
    // it keeps the 0 the connection gave it.
    const TurnCase cases[] = {
        {"output made an input before connecting", "x", HLVR_PORT_IN, TurnAt::BEFORE_CONNECTING,
         Join({{"HalvAPI_ExtWriteData(port2, -3)"}, TIMES, readAll}), "# x=7 y=8 z=-3 w=9"},
        {"output made an input after a step", "x", HLVR_PORT_IN, TurnAt::AFTER_A_STEP,
         Join({{"HalvAPI_ExtWriteData(port2, -3)"}, TIMES, readAll}), "# x=7 y=8 z=-3 w=9"},
        {"input made an output before connecting", "y", HLVR_PORT_OUT, TurnAt::BEFORE_CONNECTING,
         Join({{"HalvAPI_ExtWriteData(port0, 1.5)", "HalvAPI_ExtWriteData(port1, 2.5)",
                "HalvAPI_ExtWriteData(port2, -3)"},
               TIMES,
               {"HalvAPI_ExtReadData(port3, 0)"}}),
         "# x=1.5 y=2.5 z=-3 w=9"},
        {"input made an output after a step", "y", HLVR_PORT_OUT, TurnAt::AFTER_A_STEP,
         Join({{"HalvAPI_ExtWriteData(port0, 1.5)", "HalvAPI_ExtWriteData(port1, 8)",
                "HalvAPI_ExtWriteData(port2, -3)"},
               TIMES,
               {"HalvAPI_ExtReadData(port3, 0)"}}),
         "# x=1.5 y=8 z=-3 w=9"},
        // Sent as an output, then no longer an input when the step reads.
        {"input made an output during the hand-shake", "y", HLVR_PORT_OUT, TurnAt::DURING_THE_HAND_SHAKE,
         Join({{"HalvAPI_ExtWriteData(port0, 1.5)", "HalvAPI_ExtWriteData(port2, -3)"},
               TIMES,
               handShake,
               {"HalvAPI_ExtReadData(port3, 0)"}}),
         "# x=1.5 y=0 z=-3 w=9"},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome run = RunInChild([&c] {
            Simulation sim;
            sim.Register();
            HalvoroManager& manager = HalvoroManager::Instance();
            if (c.when == TurnAt::BEFORE_CONNECTING)
                Turn(c.port, c.dir);
            manager.Initialize();
            Script().imposedTime = 0.5;
            // Scripted inputs are keyed by port index. z on port2 stays an output in every case,
            // so it gets no value.
            Script().inputs = {{0, 7.0}, {1, 8.0}, {3, 9.0}};
            if (c.when == TurnAt::AFTER_A_STEP) {
                manager.SynchronizeAndCompute(0.0);
                Turn(c.port, c.dir);
            }
            if (c.when == TurnAt::DURING_THE_HAND_SHAKE) {
                // A bus time equal to the imposed 0.5 forces the hand-shake, so onLock turns the
                // port between the writes and the reads.
                BusCurrentTime() = 0.5;
                Script().onLock = [&c] { Turn(c.port, c.dir); };
            }
            // Clearing the log after the optional first step leaves only the tested step's calls
            // to compare.
            Calls().clear();
            NoteResult("step", manager.SynchronizeAndCompute(0.1));
            sim.NoteValues();
        });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_THAT(run.calls,
                    ElementsAreArray(
                        Join({c.copies, {"HalvAPI_SetCurrentTime(shm, 0.1)", "# step=true"}, {c.values}})));
    }
}

// ---- Close --------------------------------------------------------------------------------------

TEST(HalvoroManagerCloseTest, CloseBeforeInitializeOnlyStopsAndClosesTheLibrary) {
    const ChildOutcome run = RunInChild([] {
        // Before any Initialize, each Close makes only the bare stop and close calls and returns
        // true.
        NoteResult("Close", HalvoroManager::Instance().Close());
        NoteResult("Close", HalvoroManager::Instance().Close());
    });
    EXPECT_THAT(run.calls,
                ElementsAreArray(Join({BARE_CLOSE, {"# Close=true"}, BARE_CLOSE, {"# Close=true"}})));
}

TEST(HalvoroManagerCloseTest, CloseAfterARunReleasesEverythingOnceAndKeepsTheResult) {
    const ChildOutcome run = RunInChild([] {
        // The semaphore id left by the connection is 7, so the first Close performs FullClose with
        // 7. The second Close is bare, and the initialised flag stays true after closing.
        ConnectedSimulation();
        HalvoroManager& manager = HalvoroManager::Instance();
        manager.SynchronizeAndCompute(0.0);
        Calls().clear();
        NoteResult("Close", manager.Close());
        NoteResult("Close", manager.Close());
        NoteResult("initialised", manager.isInitialisationSucceed());
    });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.calls,
                ElementsAreArray(Join(
                    {FullClose(), {"# Close=true"}, BARE_CLOSE, {"# Close=true", "# initialised=true"}})));
}

}  // namespace
