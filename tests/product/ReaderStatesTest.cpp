// What the reader builds inside a nested module, where its 512-byte chunks end, which encoding it
// reads, and its empty attributes.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"

namespace {

using Values = std::vector<std::pair<PlatformKey, std::string>>;

Values ValuesOf(const CHalvProperty* property) {
    Values values;
    for (const CHalvValue* value : property->m_values) {
        values.emplace_back(value->m_platform, value->ToString());
    }
    return values;
}

std::vector<std::string> PropertyNames(const std::vector<CHalvProperty*>& properties) {
    std::vector<std::string> names;
    for (const CHalvProperty* property : properties) {
        names.push_back(property->m_name);
    }
    return names;
}

// What a refused library reports: the refusal, and the parser's complaint when the syntax error
// lies in the chunk that was still parsed.
std::string RefusalLines(const std::string& path, bool parserError) {
    std::string lines = ErrorLine(100104, "Cannot get a valid contents of the library " + path + ".");
    if (parserError) {
        lines += ErrorLine(100101, "XML parser message error on line 1 : not well-formed (invalid token).");
    }
    return lines;
}

class ReaderStates : public ModuleLibraryTest {
protected:
    // Reads a text written to a file of its own; gives the result and what it reported.
    static bool ReadText(const std::string& content, Captured& captured) {
        ScratchFolder folder;
        return Read(folder.Write("library.xml", content), &captured);
    }
};

}  // namespace

// A nested module holds properties, versions with properties, and values per platform, as a
// top-level one does; its parent takes up its own elements again after it.
TEST_F(ReaderStates, ANestedModuleHoldsWhatATopLevelModuleHolds) {
    Captured captured;
    ASSERT_TRUE(Read(Fixture("reader/nested_contents.xml"), &captured)) << captured.err;
    EXPECT_EQ(captured.err, "");
    const CHalvModule* group = Ide()->GetModule(1);
    const CHalvModule* inner = Ide()->GetModule(2);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_parent, group);
    EXPECT_EQ(inner->m_vendor, "V");

    EXPECT_EQ(PropertyNames(inner->m_properties), (std::vector<std::string>{"Dirs", "SHMKey"}));
    EXPECT_EQ(ValuesOf(inner->FindProperty("Dirs")), (Values{{0, "a,b"}, {1, "c"}, {PLATFORM_ALL, "all"}}));
    EXPECT_EQ(ValuesOf(inner->FindProperty("SHMKey")), (Values{{PLATFORM_ALL, "42"}}));
    ASSERT_EQ(inner->m_versions.size(), 1u);
    const CHalvVersion* version = inner->m_versions[0];
    EXPECT_EQ(version->m_name, "1.0");
    EXPECT_EQ(version->m_label, "One");
    EXPECT_EQ(version->m_module, inner);
    EXPECT_EQ(PropertyNames(version->m_properties),
              (std::vector<std::string>{"LaunchCommand", "OpenCommand"}));
    EXPECT_EQ(ValuesOf(version->FindProperty("LaunchCommand")),
              (Values{{3, "run64"}, {PLATFORM_ALL, "run"}}));
    EXPECT_EQ(ValuesOf(version->FindProperty("OpenCommand")), (Values{{PLATFORM_ALL, "open"}}));

    EXPECT_EQ(PropertyNames(group->m_properties), (std::vector<std::string>{"Before", "After"}));
    EXPECT_EQ(ValuesOf(group->FindProperty("After")), (Values{{PLATFORM_ALL, "g"}}));
    ASSERT_EQ(group->m_versions.size(), 1u);
    EXPECT_EQ(ValuesOf(group->m_versions[0]->FindProperty("Group")), (Values{{PLATFORM_ALL, "v"}}));
}

// Once a handler has refused an element, the rest of the current 512-byte chunk still goes through
// the parser, and the reading ends after it: a syntax error within that chunk is reported too, one
// in the next chunk is never seen.
TEST_F(ReaderStates, AFaultEndsTheReadingAfterItsChunk) {
    const std::string start = "<Libraries><Library>";  // no Name: refused at once
    struct Case {
        size_t errorAt;
        bool parserError;
    };
    for (const Case& c : {Case{500, true}, Case{600, false}}) {
        SCOPED_TRACE(c.errorAt);
        CHalvIDE::DeleteInstance();
        const std::string content = start + std::string(c.errorAt - start.size(), ' ') + "<<" +
                                    std::string(200, ' ') + "</Library></Libraries>";
        ScratchFolder folder;
        const std::string path = folder.Write("library.xml", content);
        Captured captured;
        EXPECT_FALSE(Read(path, &captured));
        EXPECT_EQ(captured.err, RefusalLines(path, c.parserError));
    }
}

// The chunk is the one in which the refused element ends: one that ends exactly at a chunk's end
// leaves the next chunk unread, one that runs across the boundary takes the next chunk in.
TEST_F(ReaderStates, TheFaultsChunkIsWhereTheRefusedElementEnds) {
    const std::string refused = "<Library>";  // no Name
    struct Case {
        size_t elementEnd;
        size_t errorAt;
        bool parserError;
    };
    for (const Case& c : {Case{512, 512, false}, Case{513, 600, true}, Case{1024, 1030, false}}) {
        SCOPED_TRACE(c.elementEnd);
        CHalvIDE::DeleteInstance();
        const std::string start = "<Libraries>";
        std::string content =
            start + std::string(c.elementEnd - refused.size() - start.size(), ' ') + refused;
        content +=
            std::string(c.errorAt - content.size(), ' ') + "<<" + std::string(600, ' ') + "</Libraries>";
        ScratchFolder folder;
        const std::string path = folder.Write("library.xml", content);
        Captured captured;
        EXPECT_FALSE(Read(path, &captured));
        EXPECT_EQ(captured.err, RefusalLines(path, c.parserError));
    }
}

// The parser reads UTF-8 whatever the document declares: a Latin-1 byte is no UTF-8 character.
TEST_F(ReaderStates, TheDeclaredEncodingIsIgnored) {
    Captured captured;
    EXPECT_FALSE(
        ReadText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                 "<Libraries><Library Name=\"Caf\xE9\"/></Libraries>",
                 captured));
    EXPECT_EQ(captured.err,
              ErrorLine(100101, "XML parser message error on line 1 : not well-formed (invalid token)."));
    EXPECT_TRUE(Ide()->m_libraries.empty());
}

// An empty OSType is a platform name that matches no platform.
TEST_F(ReaderStates, AnEmptyPlatformIsAWrongPlatform) {
    Captured captured;
    EXPECT_FALSE(
        ReadText("<Libraries><Library Name=\"L\"><Module Name=\"M\" Id=\"x1\">"
                 "<Property Name=\"P\" Type=\"string\"><Value OSType=\"\">v</Value></Property>"
                 "</Module></Library></Libraries>",
                 captured));
    EXPECT_EQ(captured.err, ErrorLine(100119, "Wrong platform type: ."));
}
