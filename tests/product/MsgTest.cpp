#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "messages/FormatToBuffer.h"
#include "messages/MessageSetRegistrar.h"
#include "TestSupport.h"

using testsupport::Capture;
using testsupport::Captured;

namespace {

// This test program reports through both sets, as a source module of the library does.
const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

std::atomic<long> s_allocations{0};

}  // namespace

// Counts every allocation of the program, so the reporting path can be shown to make none.
void* operator new(size_t size) {
    ++s_allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

TEST(MsgCatalogue, WorkedExamplesPrintTheirNumbersNotTheirCodes) {
    struct Case {
        const char* name;
        std::function<void()> report;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"exception 100020", [] { g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::Load"); }, "",
         "ERROR    (100120):Exception catched in function: CHalvIDE::Load.\n"},
        {"parse 100000", [] { g_msg->Error(MSG_CANNOT_PARSE_LIBRARY, "modules.hvx"); }, "",
         "ERROR    (100100):Cannot parse the Halvoro library modules.hvx.\n"},
        {"set 0 code 13", [] { g_msg->Error(MSG_ERROR_NUMBER_UNDEFINED, 7, "Z:\\a"); }, "",
         "ERROR    (300):Error number 7 undefined on Z:\\a.\n"},
        {"info 100023", [] { g_msg->Info(MSG_LOADING_LIBRARY_FILE, "modules.hvx"); },
         "INFO     (100300):Loading library file modules.hvx...\n", ""},
        {"warning below threshold", [] { g_msg->Warning(MSG_CANNOT_LOAD_USER_LIBRARY, -1, "u.hvf"); }, "",
         "WARNING  (100200):Cannot load the user library u.hvf.\n"},
        {"equal texts, ids 110", [] { g_msg->Error(9); }, "", "ERROR    (110):*** Program terminating.\n"},
        {"equal texts, ids 111", [] { g_msg->Error(10); }, "", "ERROR    (111):*** Program terminating.\n"},
        {"quote and line break kept", [] { g_msg->Error(15, "f.txt"); }, "",
         "ERROR    (302):Write permission denied.\nCannnot write the file \"f.txt\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Captured captured = Capture(c.report);
        EXPECT_EQ(captured.out, c.out);
        EXPECT_EQ(captured.err, c.err);
    }
}

TEST(MsgCatalogue, CodesThatNameNoRowWriteOnlyTheLookupLine) {
    const std::pair<int32_t, const char*> cases[] = {
        {100024, "msg_idx:24 doesn't exist !!!(nb msg=24)\n"},
        {62, "msg_idx:62 doesn't exist !!!(nb msg=62)\n"},
        {2560000, "msg_set=256 out of range !!!(0->256)\n"},
        {50000, "msg_set:5 not registered\n"},
        {-5, "msg_idx:-5 out of range!!!(0->10000)\n"},
        {-10005, "msg_set=-1 out of range !!!(0->256)\n"},
    };
    for (const auto& [code, line] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(g_msg->GetEntry(code), nullptr);
        const Captured captured = Capture([code = code] { g_msg->Error(code, "x"); });
        EXPECT_EQ(captured.err, line);
        EXPECT_EQ(captured.out, "");
    }
}

TEST(MsgCatalogue, TablesHaveTheirCountsAndRowsInIndexOrder) {
    ASSERT_NE(g_msg->m_sets[0], nullptr);
    ASSERT_NE(g_msg->m_sets[10], nullptr);
    EXPECT_EQ(g_msg->m_sets[0]->m_count, 62);
    EXPECT_EQ(g_msg->m_sets[10]->m_count, 24);
    for (const MsgSet* set : {g_msg->m_sets[0], g_msg->m_sets[10]}) {
        for (int32_t i = 1; i < set->m_count; ++i) {
            EXPECT_GT(set->m_rows[i].m_id, set->m_rows[i - 1].m_id) << "set " << set->m_setId << " row " << i;
        }
    }
    EXPECT_STREQ(g_msg->GetEntry(3)->m_text, "INTERNAL ERROR");
    EXPECT_EQ(g_msg->GetEntry(61)->m_id, 802);
    EXPECT_EQ(g_msg->GetEntry(100021)->m_id, 200);
}

TEST(MsgCatalogue, WarningAtTheThresholdNeitherPrintsNorLooksUp) {
    // An unknown code would write a lookup line if it were looked up.
    const Captured captured = Capture([] {
        g_msg->Warning(2560000, 0);
        g_msg->Warning(MSG_CANNOT_LOAD_USER_LIBRARY, 0, "u.hvf");
        g_msg->Warning(MSG_CANNOT_LOAD_USER_LIBRARY, 5, "u.hvf");
    });
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(captured.out, "");
}

TEST(MsgCatalogue, LongTextIsCutTo2047Characters) {
    const std::string path(3000, 'p');
    const Captured captured = Capture([&] { g_msg->Error(MSG_CANNOT_PARSE_LIBRARY, path.c_str()); });
    const std::string prefix = "ERROR    (100100):";
    const std::string text = "Cannot parse the Halvoro library " + path + ".";
    EXPECT_EQ(captured.err, prefix + text.substr(0, 2047) + "\n");
}

TEST(MsgCatalogue, ReportingAllocatesNothing) {
    // Warm the streams up so their buffers exist before counting.
    Capture([] { g_msg->Info(MSG_LOADING_LIBRARY_FILE, "a"); });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const long before = s_allocations.load();
    g_msg->Info(MSG_LOADING_LIBRARY_FILE, "modules.hvx");
    g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::Load");
    g_msg->Error(100024);
    const long after = s_allocations.load();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(after, before);
}

TEST(MsgRegistration, SecondRequestForATableReturnsNothingAndChangesNothing) {
    MsgSet* const registered = g_msg->m_sets[10];
    EXPECT_EQ(Msg::registerSet(10, g_libraryMessageRows, LIBRARY_MESSAGE_COUNT), nullptr);
    EXPECT_EQ(g_msg->m_sets[10], registered);
    EXPECT_EQ(s_libraryMessages.Set(), registered);
}

TEST(MsgRegistrationDeathTest, AnotherTableForAFilledSlotEndsTheProcess) {
    static const MsgEntry otherRows[] = {{0, "other"}};
    EXPECT_EXIT(Msg::registerSet(10, otherRows, 1), testing::ExitedWithCode(1), "Msg::registerSet.*10");
}

TEST(FormatToBuffer, WritesWithinTheBufferAndCountsWhatItWrote) {
    char buffer[16];
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%ld", 2147483647L), 10);
    EXPECT_STREQ(buffer, "2147483647");

    char small[8] = "xxxxxxx";
    EXPECT_EQ(FormatToBuffer(small, 4, "%s", "abcdef"), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(small[4], 'x');
}
