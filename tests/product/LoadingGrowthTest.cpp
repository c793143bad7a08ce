// Reading library files of the shapes that once made loading grow with the square of their size:
// the work the lookups and the parser do stays in proportion to the file, and the answers stay
// those of the walks over the lists (first library, first module in pre-order).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "LibraryShapes.h"
#include "LibraryTestSupport.h"

using testsupport::BOUNDED_LIBRARY_SHAPES;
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
    uint64_t done = 0;      // the work charged to the module library's limit, over every file read
    uint64_t allowed = 0;   // what the elements read allow
    uint64_t faultEnd = 0;  // where in the file the element that the reader refused ends
};

class LoadingGrowth : public ModuleLibraryTest {
protected:
    // Reads the text into a fresh module library, which stays for the test to look at.
    static Work ReadText(const std::string& text, Captured* captured = nullptr, bool* result = nullptr,
                         const LoadingWork::Limits& limits = {}) {
        CHalvIDE::DeleteInstance();
        Ide()->m_loadingWork.m_limits = limits;
        return ReadMore(text, captured, result);
    }

    // Reads the text into the module library as it stands; the work is that of every file read.
    static Work ReadMore(const std::string& text, Captured* captured = nullptr, bool* result = nullptr) {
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
            work.faultEnd = reader.m_faultEnd;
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
        work.done = Ide()->m_loadingWork.Done();
        work.allowed = Ide()->m_loadingWork.Allowed();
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

// What a file that the work limit cuts short reports: that its content is not valid, once.
bool ReportsOnlyInvalidContent(const std::string& err) {
    const std::string start = ErrorLine(100104, "Cannot get a valid contents of the library ");
    // The file's name in the test's folder, with the host's separator.
    const std::string end =
        std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)) + "shape.xml.\n";
    return err.size() > start.size() - 1 + end.size() &&
           err.compare(0, start.size() - 1, start, 0, start.size() - 1) == 0 &&
           err.compare(err.size() - end.size(), end.size(), end) == 0 &&
           std::count(err.begin(), err.end(), '\n') == 1;
}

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

    // p, nested in m ahead of a_1..a_n, takes each y_i in, and with it y_i's child of a_i's id.
    ReadText(LibraryShapeText(LibraryShape::RepeatsBelowOneModule, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    a = Ide()->m_libraries[0];
    b = Ide()->m_libraries[1];
    const CHalvModule* m = a->m_modules[0];
    EXPECT_EQ(Ids(m->m_children), (std::vector<int32_t>{12, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Ids(m->m_children[0]->m_children), (std::vector<int32_t>{6, 7, 8, 9, 10}));
    EXPECT_EQ(a->FindModule(3), b->m_modules[2]->m_children[0]);
    ExpectWalkAnswers(2 * N + 2);
    EXPECT_EQ(captured.err, "");

    ReadText(LibraryShapeText(LibraryShape::SharedSubtree, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    ASSERT_EQ(Ide()->m_libraries.size(), N + 1);
    const CHalvModule* shared = Ide()->m_libraries[0]->m_modules[0];
    for (size_t j = 1; j <= N; ++j) {
        const CHalvLibrary* referring = Ide()->m_libraries[j];
        EXPECT_EQ(referring->m_modules[0]->m_children,
                  std::vector<CHalvModule*>{Ide()->m_libraries[0]->m_modules[0]});
        EXPECT_EQ(referring->FindModule(3), shared->m_children[2]);
    }
    ExpectWalkAnswers(2 * N + 1);
    EXPECT_EQ(captured.err, "");

    // x_n holds every g_j, so no g_j takes X in.
    ReadText(LibraryShapeText(LibraryShape::CycleClosingReferences, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    ASSERT_EQ(Ide()->m_libraries.size(), N + 1);
    EXPECT_EQ(Ids(Ide()->m_libraries[0]->m_modules[0]->m_children.back()->m_children),
              (std::vector<int32_t>{7, 8, 9, 10, 11}));
    for (size_t j = 1; j <= N; ++j) {
        EXPECT_TRUE(Ide()->m_libraries[j]->m_modules[0]->m_children.empty());
        EXPECT_EQ(Ids(Ide()->m_libraries[j]->m_toolModules),
                  (std::vector<int32_t>{static_cast<int32_t>(N + 1 + j), 6}));
    }
    ExpectWalkAnswers(2 * N + 1);
    EXPECT_EQ(captured.err, "");

    ReadText(LibraryShapeText(LibraryShape::InheritedVendor, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    const CHalvModule* vendorGroup = Ide()->m_libraries[0]->m_modules[0];
    ASSERT_EQ(vendorGroup->m_children.size(), N);
    for (const CHalvModule* nested : vendorGroup->m_children) {
        EXPECT_EQ(nested->m_vendor, std::string(40 * N, 'v'));
    }

    ReadText(LibraryShapeText(LibraryShape::DefaultedAttribute, N), &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    ASSERT_EQ(Ide()->m_libraries.size(), 1u);
    EXPECT_EQ(Ide()->m_libraries[0]->m_name, std::string(40 * N, 'L'));
    EXPECT_EQ(captured.err, "");
}

// However a file is built, its lookups take no more work than its elements allow. The shapes that
// read to their end stay within a small allowance; those whose lookups grow with the square of their
// size are cut short with a fault, having done the work allowed and no more.
TEST_F(LoadingGrowth, NoFileTakesMoreWorkThanItsElementsAllow) {
    const LoadingWork::Limits tight{1000, 20};
    for (const LibraryShape shape : LIBRARY_SHAPES) {
        SCOPED_TRACE(LibraryShapeName(shape));
        Captured captured;
        bool read = false;
        ReadText(LibraryShapeText(shape, SMALL), &captured, &read, tight);
        EXPECT_TRUE(read) << captured.err;
    }
    for (const LibraryShape shape : BOUNDED_LIBRARY_SHAPES) {
        SCOPED_TRACE(LibraryShapeName(shape));
        Captured captured;
        bool read = true;
        const Work work = ReadText(LibraryShapeText(shape, SMALL), &captured, &read, tight);
        EXPECT_FALSE(read);
        EXPECT_EQ(work.done, work.allowed);
        EXPECT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
    }
}

// A file cut short in the middle of its lookups leaves a module library whose every lookup, made
// once the files are read, answers as the walks do over what was built; a later file still reads,
// and reports its own faults as they are.
TEST_F(LoadingGrowth, ALibraryCutShortStillAnswersAsTheWalks) {
    constexpr size_t N = 30;
    const LoadingWork::Limits tight{200, 2};
    for (const LibraryShape shape : BOUNDED_LIBRARY_SHAPES) {
        SCOPED_TRACE(LibraryShapeName(shape));
        Captured captured;
        bool read = true;
        ReadText(LibraryShapeText(shape, N), &captured, &read, tight);
        ASSERT_FALSE(read);
        ASSERT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
        ExpectWalkAnswers(2 * N + 2);

        const std::string later =
            "<Libraries><Library Name=\"Later\"><Module Name=\"t\" Id=\"x900\"/></Library>"
            "<Library Name=\"Referring\"><Module Name=\"g\" Id=\"x901\"><Module Name=\"r\" Id=\"x1\" "
            "RefId=\"x900\"/></Module></Library></Libraries>\n";
        ReadMore(later, &captured, &read);
        EXPECT_TRUE(read) << captured.err;
        EXPECT_EQ(captured.err, "");
        const CHalvLibrary* library = Ide()->FindLibrary("Referring");
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(library->m_modules[0]->m_children, std::vector<CHalvModule*>{Ide()->GetModule(900)});
        ReadMore("<Libraries><Library Name=\"Z\">" + testsupport::ShapeReference(88888) +
                     "</Library></Libraries>\n",
                 &captured, &read);
        EXPECT_EQ(captured.err, ErrorLine(100105, "Cannot find the reference module 88888."));
        ExpectWalkAnswers(2 * N + 2);
        ExpectWalkAnswers(901);
    }
}

// While files are read the holders know every id, so a reference to a module that no library has
// asks no library. Each of many files of one library with such a reference asked all the others.
TEST_F(LoadingGrowth, AMissingReferenceAsksNoLibrary) {
    const Work before = ReadText(LibraryShapeText(LibraryShape::ManyLibraries, SMALL));
    Captured captured;
    bool read = true;
    const Work after = ReadMore(
        "<Libraries><Library Name=\"Z\"><Module Name=\"z\" Id=\"x99999\">"
        "<Module Name=\"r\" Id=\"x1\" RefId=\"x88888\"/></Module></Library></Libraries>\n",
        &captured, &read);
    EXPECT_FALSE(read);
    EXPECT_EQ(captured.err, ErrorLine(100105, "Cannot find the reference module 88888."));
    EXPECT_LE(after.lookups - before.lookups, 2u);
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

// A file cut short while a library's index took modules in leaves that index lost. The next lookup
// brings it up to date, so that the holders again name the one library to ask; a later file's
// references to the module of the last of many earlier libraries then ask that library alone.
TEST_F(LoadingGrowth, AnIndexLeftLostIsRebuiltOnceForTheLaterFiles) {
    constexpr size_t LIBRARIES = 200;
    constexpr size_t NESTED = 50;
    constexpr size_t REFERENCES = 200;
    std::string first = "<Libraries>";
    for (size_t j = 1; j <= LIBRARIES; ++j) {
        first += "<Library Name=\"M" + std::to_string(j) + "\">" + testsupport::ShapeModule("m", 2000 + j) +
                 "</Library>";
    }
    // X holds NESTED modules; each library L_j defines a module that refers to X, and takes all of
    // X in at its end: the limit is met there, in the index of a library that has reported.
    first += "<Library Name=\"B\">" + testsupport::ShapeModule("X", 1000, ">");
    for (size_t i = 1; i <= NESTED; ++i) {
        first += testsupport::ShapeModule("x", i);
    }
    first += "</Module></Library>";
    for (size_t j = 1; j <= 10; ++j) {
        first += "<Library Name=\"L" + std::to_string(j) + "\">" +
                 testsupport::ShapeModule("g", 1000 + j, ">") + testsupport::ShapeReference(1000) +
                 "</Module></Library>";
    }
    Captured captured;
    bool read = true;
    ReadText(first + "</Libraries>\n", &captured, &read, LoadingWork::Limits{0, 1});
    ASSERT_FALSE(read);
    ASSERT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;

    Ide()->m_loadingWork.m_limits = LoadingWork::Limits{};
    std::string later = "<Libraries><Library Name=\"R\">";
    for (size_t k = 0; k < REFERENCES; ++k) {
        later += testsupport::ShapeReference(2000 + LIBRARIES);
    }
    const Work work = ReadMore(later + "</Library></Libraries>\n", &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    EXPECT_EQ(Ide()->FindLibrary("R")->m_toolModules.size(), REFERENCES);
    EXPECT_LE(work.lookups, 10 * (LIBRARIES + REFERENCES)) << "lookups of the two files";
    ExpectWalkAnswers(2000 + LIBRARIES);

    // The library cut short had told the holders of its module before losing it. A reference to
    // that id asks the libraries in turn, each charged: with little work left, the file is cut short.
    size_t cut = 1;
    while (!Ide()->FindLibrary("L" + std::to_string(cut))->m_modules.empty()) {
        ++cut;
    }
    LoadingWork& loading = Ide()->m_loadingWork;
    loading.m_limits = LoadingWork::Limits{loading.Done() + 10, 0};
    ReadMore("<Libraries><Library Name=\"S\">" + testsupport::ShapeReference(1000 + cut) +
                 "</Library></Libraries>\n",
             &captured, &read);
    EXPECT_FALSE(read);
    EXPECT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
}

namespace {

// Library P's module m, which Q refers to, gains a reference to R's t, whose child has the id of a
// module of Q.
const std::string HELD_TWICE_GAINS_A_CHILD =
    "<Library Name=\"P\"><Module Name=\"m\" Id=\"x101\"/></Library>"
    "<Library Name=\"Q\"><Module Name=\"n\" Id=\"x102\"><Module Name=\"r\" Id=\"x108\" "
    "RefId=\"x101\"/></Module>"
    "<Module Name=\"q110\" Id=\"x110\"/></Library>"
    "<Library Name=\"R\"><Module Name=\"t\" Id=\"x103\"><Module Name=\"s\" Id=\"x110\"/></Module></Library>"
    "<Library Name=\"P\"><Module Name=\"m\" Id=\"x101\"><Module Name=\"r\" Id=\"x109\" RefId=\"x103\"/>"
    "</Module></Library>";

}  // namespace

// A child that one index of its parent cannot take in is listed nowhere, so the indexes that took
// it in before that one must let it go too. Here library P's index takes R's module of id 103 in,
// with its child of id 110, when the work runs out in Q's index; P must then find neither, and id
// 110 must still lead to Q's module, also for a later file's reference.
TEST_F(LoadingGrowth, AChildThatOneIndexCouldNotTakeInIsInNoIndex) {
    const std::string text = "<Libraries>" + HELD_TWICE_GAINS_A_CHILD + "</Libraries>\n";
    Captured captured;
    bool read = true;
    ReadText(text, &captured, &read, LoadingWork::Limits{9, 0});
    ASSERT_FALSE(read);
    ASSERT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
    const CHalvLibrary* p = Ide()->FindLibrary("P");
    EXPECT_EQ(p->FindModule(103), nullptr);
    EXPECT_EQ(p->FindModule(110), nullptr);
    ExpectWalkAnswers(110);

    Ide()->m_loadingWork.m_limits = LoadingWork::Limits{};
    ReadMore("<Libraries><Library Name=\"D\"><Module Name=\"q\" Id=\"x20\">" +
                 testsupport::ShapeReference(110) + "</Module></Library></Libraries>\n",
             &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    EXPECT_EQ(Ide()->FindLibrary("D")->m_modules[0]->m_children,
              std::vector<CHalvModule*>{Ide()->FindLibrary("Q")->m_modules[1]});
}

namespace {

// The libraries of a shape, without the Libraries element around them.
std::string ShapeBody(LibraryShape shape, size_t n) {
    const std::string text = LibraryShapeText(shape, n);
    const size_t open = std::strlen("<Libraries>\n");
    return text.substr(open, text.size() - open - std::strlen("</Libraries>\n"));
}

// Several shapes in one file, whose libraries A and B they share.
std::string ShapesSharingLibraries() {
    return ShapeBody(LibraryShape::SharedIdReferences, 4) + ShapeBody(LibraryShape::ForeignReferences, 3) +
           ShapeBody(LibraryShape::RepeatsBelowOneModule, 3) + ShapeBody(LibraryShape::SharedSubtree, 3) +
           HELD_TWICE_GAINS_A_CHILD;
}

}  // namespace

// Wherever the work runs out, every lookup made afterwards answers as the walks over the lists
// that were built: the file is cut short at every unit of its work in turn.
TEST_F(LoadingGrowth, AFileCutShortAnywhereLeavesLookupsAsTheWalks) {
    const std::string file = "<Libraries>\n" + ShapesSharingLibraries() + "</Libraries>\n";
    const Work whole = ReadText(file);
    ASSERT_GT(whole.done, 20u);
    for (uint64_t allowance = 0; allowance < whole.done; ++allowance) {
        SCOPED_TRACE(allowance);
        bool read = true;
        ReadText(file, nullptr, &read, LoadingWork::Limits{allowance, 0});
        ASSERT_FALSE(read);
        ExpectWalkAnswers(110);
    }
}

namespace {

// The text with every empty-element tag written as a start tag and an end tag, so that each call of
// an element handler ends at a '>' of its own.
std::string WithoutEmptyElements(const std::string& text) {
    std::string written;
    size_t from = 0;
    for (size_t end = text.find("/>"); end != std::string::npos; end = text.find("/>", from)) {
        const size_t open = text.rfind('<', end);
        const size_t nameEnd = text.find_first_of(" \n/", open + 1);
        written.append(text, from, end - from);
        written += "></" + text.substr(open + 1, nameEnd - open - 1) + ">";
        from = end + 2;
    }
    return written + text.substr(from);
}

// Elements whose links are made after lookups that take work. Library Big holds G (id 200) with
// nested modules 201..205. Each library K_j holds k_j (id 210 + j), defined once and then again
// with a reference to G; library Top holds t (id 220), defined once and then again with references
// to every k_j in turn. Each reference walks what its target holds, to find whether it would close a
// cycle, and every index that holds the referring module takes the target in. Library Open holds a
// new module o (id 230) that refers to G and then holds s (231), s (232) and s (231) again: each
// nested module looks through G for its id, and the second of id 231 joins the tool list alone.
// Library P2 holds m (id 240), which Q2 and Q3 refer to; P2 again gives m a nested module without a
// vendor, which the indexes of all three libraries take in and which copies m's vendor.
std::string LinksAfterLookups() {
    using testsupport::ShapeModule;
    using testsupport::ShapeReference;
    std::string text = "<Library Name=\"Big\">" + ShapeModule("G", 200, ">");
    for (size_t i = 201; i <= 205; ++i) {
        text += ShapeModule("g", i);
    }
    text += "</Module></Library>\n";
    std::string top = "<Library Name=\"Top\">" + ShapeModule("t", 220) + ShapeModule("t", 220, ">");
    for (size_t j = 1; j <= 3; ++j) {
        text += "<Library Name=\"K" + std::to_string(j) + "\">" + ShapeModule("k", 210 + j) +
                ShapeModule("k", 210 + j, ">") + ShapeReference(200) + "</Module></Library>\n";
        top += ShapeReference(210 + j);
    }
    text += top + "</Module></Library>\n";
    text += "<Library Name=\"Open\">" + ShapeModule("o", 230, ">") + ShapeReference(200) +
            ShapeModule("s", 231) + ShapeModule("s", 232) + ShapeModule("s", 231) + "</Module></Library>\n";
    const std::string vendor = " Vendor=\"" + std::string(24, 'v') + "\"";
    text += "<Library Name=\"P2\">" + ShapeModule("m", 240, vendor + "/>") + "</Library>\n";
    for (size_t j = 2; j <= 3; ++j) {
        text += "<Library Name=\"Q" + std::to_string(j) + "\">" + ShapeModule("q", 240 + j, ">") +
                ShapeReference(240) + "</Module></Library>\n";
    }
    return text + "<Library Name=\"P2\">" + ShapeModule("m", 240, vendor + ">") + ShapeModule("n", 243) +
           "</Module></Library>\n";
}

// The module library as text: its libraries with their top-level and tool modules, its unlinked
// modules, and every module met there or below them, numbered in the order met, with its owners,
// its children and what it holds. Two readings that built the same module library give one text.
std::string Described(const CHalvIDE* ide) {
    std::unordered_map<const CHalvModule*, size_t> numbers;
    std::vector<const CHalvModule*> met;
    const auto number = [&](const CHalvModule* module) {
        if (module == nullptr) {
            return std::string("-");
        }
        const auto entry = numbers.emplace(module, met.size());
        if (entry.second) {
            met.push_back(module);
        }
        return std::to_string(entry.first->second);
    };
    const auto numbered = [&](const std::vector<CHalvModule*>& modules) {
        std::string list;
        for (const CHalvModule* module : modules) {
            list += " " + number(module);
        }
        return list;
    };
    std::unordered_map<const CHalvLibrary*, size_t> ranks;
    std::string text;
    for (const CHalvLibrary* library : ide->m_libraries) {
        ranks.emplace(library, ranks.size());
        text += "library " + library->m_name + ": modules" + numbered(library->m_modules) + "; tools" +
                numbered(library->m_toolModules) + "\n";
    }
    text += "unlinked" + numbered(ide->m_unlinkedModules) + "\n";
    for (size_t i = 0; i < met.size(); ++i) {  // the modules met grow while they are described
        const CHalvModule* module = met[i];
        const auto rank = ranks.find(module->m_library);
        text +=
            std::to_string(i) + ": id " + std::to_string(module->m_id) + " " + module->m_name + " vendor " +
            module->m_vendor + " library " + (rank != ranks.end() ? std::to_string(rank->second) : "-") +
            " parent " + number(module->m_parent) + (module->m_unlinked ? " unlinked" : "") + " versions " +
            std::to_string(module->m_versions.size()) + " properties " +
            std::to_string(module->m_properties.size()) + " children" + numbered(module->m_children) + "\n";
    }
    return text;
}

}  // namespace

// An element cut short adds nothing, as an element refused in its place adds nothing: wherever the
// work runs out, the module library holds what the same file builds with an element that the format
// does not allow just before the tag under way. No element is left half done, such as a module in a
// tool list that its referring or nested element never made a child. The file is cut short at every
// unit of its work in turn.
TEST_F(LoadingGrowth, AnElementCutShortAddsNothing) {
    const std::string file = WithoutEmptyElements("<Libraries>\n" + ShapesSharingLibraries() +
                                                  LinksAfterLookups() + "</Libraries>\n");
    bool read = false;
    Captured captured;
    const Work whole = ReadText(file, &captured, &read);
    ASSERT_TRUE(read) << captured.err;
    size_t referencesCut = 0;
    size_t endTagsCut = 0;
    for (uint64_t allowance = 0; allowance < whole.done; ++allowance) {
        SCOPED_TRACE(allowance);
        const Work cut = ReadText(file, &captured, &read, LoadingWork::Limits{allowance, 0});
        ASSERT_FALSE(read);
        ASSERT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
        const std::string built = Described(Ide());
        ASSERT_TRUE(cut.faultEnd > 0 && cut.faultEnd <= file.size() && file[cut.faultEnd - 1] == '>');
        const size_t tag = file.rfind('<', cut.faultEnd - 1);
        const std::string cutIn = file.substr(tag, cut.faultEnd - tag);
        referencesCut += cutIn.find("RefId") != std::string::npos ? 1 : 0;
        endTagsCut += cutIn[1] == '/' ? 1 : 0;
        ReadText(file.substr(0, tag) + "<Refused/>" + file.substr(tag), &captured, &read);
        ASSERT_FALSE(read);
        ASSERT_TRUE(ReportsOnlyInvalidContent(captured.err)) << captured.err;
        ASSERT_EQ(built, Described(Ide())) << "cut short in " << cutIn;
    }
    // Referring start tags and the end tags that link nested modules were cut many times over.
    EXPECT_GT(referencesCut, 40u);
    EXPECT_GT(endTagsCut, 30u);
}
