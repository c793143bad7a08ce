// The two message sets row by row, and the order in which their lines reach a shared output.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "messages/MessageSetRegistrar.h"

namespace {

// Namespace-scope registrars for both sets exist before any test runs, and the table test relies
// on them to have codes of sets 0 and 10 resolvable through g_msg.
const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

// A row with this id is not compared. It cannot clash with a real id because every id listed in
// ROWS is non-negative.
constexpr int32_t ANY_ID = -1;

// One expected catalogue row: the code passed to GetEntry, plus the id and text the entry must
// carry. Codes 0 to 61 make up set 0 (62 rows) and codes 100000 to 100023 make up set 10 (24
// rows).
struct Row {
    int32_t code;
    int32_t id;        // ANY_ID for a row that this system never looks up
    const char* text;  // null for such a row: any text
};

// Every row of sets 0 and 10 as the catalogue must hold it.
const Row ROWS[] = {
    {0, 0, "ERROR  "},
    {1, 1, "WARNING"},
    {2, 2, "INFO   "},
    {3, 3, "INTERNAL ERROR"},
    {4, 4, "(in module '%s' at line '%d')\n"},
    {5, 100, "*** program terminated unexpectedly - core dumped ***"},
    {6, 101, "Memory allocation failure."},
    {7, 102, "Assertion failure in module '%s' at line %d - Abort.\n Condition: '%s'."},
    {8, 103, "Unexpected code reached in module '%s' at line %d.\n Program will abort."},
    {9, 110, "*** Program terminating."},
    {10, 111, "*** Program terminating."},
    {11, 200, "\n\tThread Stack if full\n\tIncrease value used in Create"},
    {12, 201,
     "\n\tStack if full (more than %ldb in use)\n\tulimit -s maximum size of stack segment (in "
     "kbytes)\n\tallows to resize stack, current limit is %ldb "},
    {13, 300, "Error number %d undefined on %s."},
    {14, 301, "Path doesn't exist."},
    {15, 302, "Write permission denied.\nCannnot write the file \"%s\"."},
    {16, 303, "The file \"%s\" already exists."},
    {17, 304, "Too many links.\nCannot treat the file \"%s\"."},
    {18, 305, "Not enough rooms.\nCannot treat the file \"%s\"."},
    {19, 306, "Parent directory is in read-only mode.\nCannot treat the file \"%s\"."},
    {20, 307, "Path \"%s\" not found."},
    {21, 308, "The file named by \"%s\" doesn't exist. "},
    {22, 309, "Cannot copy the file \"%s\" onto the file \"%s\". "},
    {23, 310, "Cannot open the file \"%s\".\n%s"},
    {24, 311, "The absolute path corresponding to \"%s\" is too long."},
    {25, 312, "The file \"%s\" already exists and cannot be overwritten."},
    {26, 313, "Cannot get the tmp path of the system. Error code: %d."},
    {27, 314, "Cannot create a tmp file name. Error code: %d."},
    {28, 315, "File sharing violation on %s."},
    {29, 400, "DefaultWatchDog => infinite loop if no other background process"},
    {30, ANY_ID, nullptr},
    {31, ANY_ID, nullptr},
    {32, ANY_ID, nullptr},
    {33, ANY_ID, nullptr},
    {34, ANY_ID, nullptr},
    {35, ANY_ID, nullptr},
    {36, ANY_ID, nullptr},
    {37, ANY_ID, nullptr},
    {38, ANY_ID, nullptr},
    {39, ANY_ID, nullptr},
    {40, ANY_ID, nullptr},
    {41, ANY_ID, nullptr},
    {42, ANY_ID, nullptr},
    {43, ANY_ID, nullptr},
    {44, 600, "Cannot find the display host name."},
    {45, 601, "Cannot start the command line \"%s\".\nError code returned: %d."},
    {46, 602, "Cannot create a fork."},
    {47, 603, "Cannot end the process with the id: %d."},
    {48, 604, "Cannot get a valid name of the current host."},
    {49, 700, "Key has not been initialized."},
    {50, 701, "Empty key. Please provide a valid key."},
    {51, 702, "Incorrect key length. Allowed lengths are 16, 24 or 32 bytes."},
    {52, 703, "Incorect block length. Allowed lengths are 16, 24 or 32 bytes."},
    {53, 704, "Incorrect data size (%d). Not a multiple of a block size (%d)."},
    {54, 705, "Not a valid input file name for %s."},
    {55, 706, "Not a valid output file name for %s."},
    {56, 707, "Cannot open the file %s. Error code: %d."},
    {57, 708, "Encrypting file %s..."},
    {58, 709, "Decrypting file %s..."},
    {59, 800, "Error in the string conversion: %d."},
    {60, 801, "Empty string to convert."},
    {61, 802, "No encoding charset have been defined to convert the string."},
    {100000, 100, "Cannot parse the Halvoro library %s."},
    {100001, 101, "XML parser message error on line %d : %s."},
    {100002, 102, "DTD validation failed on file %s."},
    {100003, 103, "Empty library %s."},
    {100004, 104, "Cannot get a valid contents of the library %s."},
    {100005, 105, "Cannot find the reference module %ld."},
    {100006, ANY_ID, nullptr},
    {100007, 107, "Cannot decrypt the library file %s."},
    {100008, 108, "Cannot get a valid library file."},
    {100009, 109, "Cannot get a valid SHM Key for the module %s."},
    {100010, 110, "Cannot get a valid library installation path for the module %s."},
    {100011, 111, "Cannot get a valid command to launch the tool %s (%s)."},
    {100012, 112, "Cannot get a valid command to open the tool %s (%s)."},
    {100013, 113, "Cannot get a valid list of allowed data types for the module %s."},
    {100014, 114,
     "Maximum levels (%d) in the modules hierarchy has been reached.\nPlease correct the Halvoro library to "
     "have %d levels at a maximum."},
    {100015, 115, "Cannot get a valid list of allowed port directions for the module %s."},
    {100016, 116, "Cannot get a valid list of allowed co-simulation modes for the module %s."},
    {100017, 117, "Wrong type %s for property %s."},
    {100018, 118, "Cannot load the library file %s."},
    {100019, 119, "Wrong platform type: %s."},
    {100020, 120, "Exception catched in function: %s."},
    {100021, 200, "Cannot load the user library %s."},
    {100022, 201, "Loading the default library file %s..."},
    {100023, 300, "Loading library file %s..."},
};

// Runs the flush probe with "2>&1" appended, so the captured text shows how lines from standard
// output and standard error interleave. A failed popen returns an empty string, which then fails
// the comparison in the test.
std::string RunProbe() {
    std::string output;
    // Both streams of the probe go into the one pipe.
    FILE* pipe = popen(FLUSH_PROBE " 2>&1", "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    // EXPECT rather than ASSERT, so a non-zero exit status is reported and the captured output is
    // still returned and compared.
    EXPECT_EQ(pclose(pipe), 0);
    return output;
}

}  // namespace

// Every code in ROWS must resolve to an entry with non-null text. The id and text are compared
// only for rows that give a text. For example, code 30 needs just an entry and a text, while code
// 13 must have id 300 and the exact text listed.
TEST(MessageTables, EveryRowHasItsIdAndText) {
    // Checked first, so a row added to or dropped from either set fails the test even when every
    // listed code is still found.
    ASSERT_EQ(std::size(ROWS), static_cast<size_t>(BASE_MESSAGE_COUNT + LIBRARY_MESSAGE_COUNT));
    for (const Row& row : ROWS) {
        // Tags any failure inside this iteration with the row's code.
        SCOPED_TRACE(row.code);
        const MsgEntry* entry = g_msg->GetEntry(row.code);
        // ASSERT ends the test at the first missing entry, so the next line never dereferences a
        // null entry.
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->m_text, nullptr);
        // A null text marks a row whose id and text may be anything.
        if (row.text != nullptr) {
            EXPECT_EQ(entry->m_id, row.id);
            EXPECT_STREQ(entry->m_text, row.text);
        }
    }
}

// A pipe buffers the standard output; only a flush after each line keeps the lines of the two
// streams in the order they were reported.
TEST(MessageTables, LinesOfBothStreamsArriveInReportOrder) {
    // Each expected line starts with the level text of row 0 or row 2 followed by padding, then a
    // number in parentheses. For these lines that number equals set times 10000 plus id: set 10
    // with id 300 gives 100300, and set 0 with id 709 gives 709. The last line fills row 56's
    // format with "fourth.hvx" and 13.
    EXPECT_EQ(RunProbe(),
              "INFO     (100300):Loading library file first.hvx...\n"
              "ERROR    (100100):Cannot parse the Halvoro library second.hvx.\n"
              "INFO     (709):Decrypting file third.hvx...\n"
              "ERROR    (707):Cannot open the file fourth.hvx. Error code: 13.\n");
}
