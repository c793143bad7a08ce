// Reading library files of the shapes that once made loading grow with the square of their size:
// the work the lookups and the parser do stays in proportion to the file, and the answers stay
// those of the walks over the lists (first library, first module in pre-order).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LibraryShapes.h"
#include "LibraryTestSupport.h"

using testsupport::LIBRARY_SHAPES;
using testsupport::LibraryShape;
using testsupport::LibraryShapeName;
using testsupport::LibraryShapeText;

namespace {

// What reading one file cost the module library's indexes and the reader.
struct Work {
    size_t lookups = 0;
    size_t entered = 0;
    size_t rebuilds = 0;
    size_t unlinkedPassed = 0;
    size_t feeds = 0;
};

class LoadingGrowth : public ModuleLibraryTest {
protected:
    // Reads the text into a fresh module library, which stays for the test to look at.
    static Work ReadText(const std::string& text, Captured* captured = nullptr, bool* result = nullptr) {
        CHalvIDE::DeleteInstance();
        ScratchFolder folder;
        const std::string path = folder.Write("shape.xml", text);
        Work work;
        const Captured output = Capture([&] {
            LibraryXmlReader reader(Ide());
            const bool read = reader.ParseFile(path);
            if (result != nullptr) {
                *result = read;
            }
            work.unlinkedPassed = reader.m_statistics.unlinkedPassed;
            work.feeds = reader.m_statistics.feeds;
        });
        if (captured != nullptr) {
            *captured = output;
        }
        for (const CHalvLibrary* library : Ide()->m_libraries) {
            const ModuleIndex::Statistics& statistics = library->IndexStatistics();
            work.lookups += statistics.lookups;
            work.entered += statistics.entered;
            work.rebuilds += statistics.rebuilds;
        }
        return work;
    }

    // Every id up to the largest one, and one more, is found where the walks find it.
    static void ExpectWalkAnswers(int32_t largestId) {
        for (int32_t id = 1; id <= largestId + 1; ++id) {
            SCOPED_TRACE(id);
            ASSERT_EQ(Ide()->GetModule(id), WalkIde(Ide(), id));
            for (const CHalvLibrary* library : Ide()->m_libraries) {
                ASSERT_EQ(library->FindModule(id), WalkLibrary(library, id)) << library->m_name;
            }
        }
    }

    static std::vector<int32_t> Ids(const std::vector<CHalvModule*>& modules) {
        std::vector<int32_t> ids;
        for (const CHalvModule* module : modules) {
            ids.push_back(module->m_id);
        }
        return ids;
    }
};

constexpr size_t SMALL = 200;

}  // namespace

// Ten times the elements, at most about ten times the work: index entries, lookups, rebuilds and
// the unlinked modules passed over while looking one up.
TEST_F(LoadingGrowth, WorkGrowsInProportionToTheFile) {
    for (const LibraryShape shape : LIBRARY_SHAPES) {
        if (shape == LibraryShape::LongAttribute) {
            continue;  // one element: its growth is the parser's, below
        }
        SCOPED_TRACE(LibraryShapeName(shape));
        const Work small = ReadText(LibraryShapeText(shape, SMALL));
        const Work large = ReadText(LibraryShapeText(shape, 10 * SMALL));
        const auto expectInProportion = [](const char* what, size_t atSmall, size_t atLarge) {
            EXPECT_LE(atLarge, 12 * atSmall + 20)
                << what << ": " << atSmall << " at n, " << atLarge << " at 10n";
        };
        expectInProportion("index entries", small.entered, large.entered);
        expectInProportion("lookups", small.lookups, large.lookups);
        expectInProportion("rebuilds", small.rebuilds, large.rebuilds);
        expectInProportion("unlinked modules passed", small.unlinkedPassed, large.unlinkedPassed);
    }
}

// The parser scans an unfinished token again whenever it is handed more bytes, so a long token must
// reach it in few pieces: ten times the attribute, only a few more feeds.
TEST_F(LoadingGrowth, ALongTokenReachesTheParserInFewPieces) {
    constexpr size_t LENGTH = 64 * 1024;
    bool read = false;
    const Work small = ReadText(LibraryShapeText(LibraryShape::LongAttribute, LENGTH), nullptr, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(Ide()->GetModule(1)->m_vendor, std::string(LENGTH, 'v'));
    const Work large = ReadText(LibraryShapeText(LibraryShape::LongAttribute, 10 * LENGTH), nullptr, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(Ide()->GetModule(1)->m_vendor, std::string(10 * LENGTH, 'v'));
    EXPECT_LE(large.feeds, small.feeds + 4) << small.feeds << " feeds at n, " << large.feeds << " at 10n";
}

// What the shapes build: the same libraries, tool lists, children and unlinked modules as the rules
// give, and every lookup answered as the walks answer it.
TEST_F(LoadingGrowth, TheShapesBuildWhatTheRulesGive) {
    constexpr size_t N = 5;
    Captured captured;
    bool read = false;

    ReadText(LibraryShapeText(LibraryShape::ForeignReferences, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    ASSERT_EQ(Ide()->m_libraries.size(), 2u);
    const CHalvLibrary* a = Ide()->m_libraries[0];
    const CHalvLibrary* b = Ide()->m_libraries[1];
    EXPECT_EQ(Ids(a->m_toolModules), (std::vector<int32_t>{1, 2, 3, 4, 5, 11, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Ids(b->m_toolModules), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Ids(a->m_modules.back()->m_children), (std::vector<int32_t>{6, 7, 8, 9, 10}));
    EXPECT_EQ(a->FindModule(3), a->m_modules[2]);  // the top-level module, ahead of its place below m
    EXPECT_EQ(b->FindModule(3), a->m_modules[2]);
    EXPECT_EQ(Ide()->GetModule(7), b->m_modules[1]);
    EXPECT_TRUE(Ide()->m_unlinkedModules.empty());
    ExpectWalkAnswers(2 * N + 1);

    ReadText(LibraryShapeText(LibraryShape::ManyLibraries, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    ASSERT_EQ(Ide()->m_libraries.size(), N + 1);
    EXPECT_EQ(Ids(Ide()->m_libraries[N]->m_modules[0]->m_children), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Ide()->GetModule(4), Ide()->m_libraries[3]->m_modules[0]);
    ExpectWalkAnswers(N + 1);

    ReadText(LibraryShapeText(LibraryShape::RepeatedNestedIds, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    const CHalvLibrary* group = Ide()->m_libraries[1];
    EXPECT_EQ(Ids(group->m_modules[0]->m_children), (std::vector<int32_t>{7, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Ids(Ide()->m_unlinkedModules), (std::vector<int32_t>(N - 1, 7)));
    EXPECT_EQ(Ids(group->m_toolModules), (std::vector<int32_t>{7, 7, 7, 7, 7, 1, 2, 3, 4, 5}));
    ExpectWalkAnswers(N + 2);
    EXPECT_EQ(captured.err, "");
}

// Libraries and modules that shadow one another: an earlier library that takes on an id later, two
// modules of one id in a library, and a reference that brings a module of another library ahead of
// them in the pre-order. Each lookup made while reading must give the walk's answer, which shows in
// the module that a later element renames or refers to.
TEST_F(LoadingGrowth, ShadowedModulesAreFoundAsTheWalksFindThem) {
    const std::string text =
        "<Libraries>\n"
        "<Library Name=\"A\"><Module Name=\"r1\" Id=\"x1\"/>"
        "<Module Name=\"r2\" Id=\"x2\"><Module Name=\"P\" Id=\"x5\"/></Module></Library>\n"
        "<Library Name=\"B\"><Module Name=\"q\" Id=\"x10\"><Module Name=\"Q\" Id=\"x5\"/></Module>"
        "<Module Name=\"seven in B\" Id=\"x7\"/></Library>\n"
        "<Library Name=\"C\"><Module Name=\"c\" Id=\"x20\"><Module Name=\"to seven\" Id=\"x20\" "
        "RefId=\"x7\"/>"
        "</Module></Library>\n"
        "<Library Name=\"A\"><Module Name=\"seven in A\" Id=\"x7\"/>"
        "<Module Name=\"r1\" Id=\"x1\"><Module Name=\"to q\" Id=\"x1\" RefId=\"x10\"/></Module>"
        "<Module Name=\"renamed\" Id=\"x5\"/></Library>\n"
        "<Library Name=\"D\"><Module Name=\"d\" Id=\"x30\"><Module Name=\"to five\" Id=\"x30\" RefId=\"x5\"/>"
        "<Module Name=\"to seven\" Id=\"x30\" RefId=\"x7\"/></Module></Library>\n"
        "</Libraries>\n";
    Captured captured;
    bool read = false;
    ReadText(text, &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    const CHalvLibrary* a = Ide()->m_libraries[0];
    const CHalvLibrary* b = Ide()->m_libraries[1];
    const CHalvLibrary* d = Ide()->m_libraries[3];
    const CHalvModule* q = b->m_modules[0];
    const CHalvModule* bigQ = q->m_children[0];
    // Once q stands below r1, B's module of id 5 comes first in A: the top-level element of id 5
    // renames it, and D's reference to 5 reaches it through A, the first library.
    EXPECT_EQ(a->FindModule(5), bigQ);
    EXPECT_EQ(bigQ->m_name, "renamed");
    EXPECT_EQ(a->m_modules[1]->m_children[0]->m_name, "P");
    EXPECT_EQ(Ids(d->m_modules[0]->m_children), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(d->m_modules[0]->m_children[0], bigQ);
    // C referred to 7 before A had one; D refers to A's, now the first library's.
    EXPECT_EQ(Ide()->m_libraries[2]->m_modules[0]->m_children[0]->m_name, "seven in B");
    EXPECT_EQ(d->m_modules[0]->m_children[1]->m_name, "seven in A");
    ExpectWalkAnswers(30);
    EXPECT_EQ(captured.err, "");
}
