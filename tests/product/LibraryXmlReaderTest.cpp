#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"

namespace {

using Ids = std::vector<int32_t>;

Ids IdsOf(const std::vector<CHalvModule*>& modules) {
    Ids ids;
    for (const CHalvModule* module : modules) {
        ids.push_back(module->m_id);
    }
    return ids;
}

std::vector<std::string> NamesOf(const std::vector<CHalvLibrary*>& libraries) {
    std::vector<std::string> names;
    for (const CHalvLibrary* library : libraries) {
        names.push_back(library->m_name);
    }
    return names;
}

class Reader : public ModuleLibraryTest {
protected:
    // Reads a fixture and expects exactly the given error lines.
    static bool ReadFixture(const std::string& name, const std::string& errors = "") {
        Captured captured;
        const bool result = Read(Fixture(name), &captured);
        EXPECT_EQ(captured.err, errors) << name;
        EXPECT_EQ(captured.out, "") << name;
        return result;
    }

    static std::string Contents(const std::string& name) {
        return ErrorLine(100104, "Cannot get a valid contents of the library " + Fixture(name) + ".");
    }
};

}  // namespace

TEST_F(Reader, WrongRootIsRefusedAndBuildsNothing) {
    EXPECT_FALSE(ReadFixture("reader/wrong_root.xml", Contents("reader/wrong_root.xml")));
    EXPECT_TRUE(Ide()->m_libraries.empty());
}

TEST_F(Reader, LibrariesWithoutLibraryAreEmptyOnlyWhenNothingWasReadBefore) {
    EXPECT_FALSE(
        ReadFixture("reader/empty_libraries.xml",
                    ErrorLine(100103, "Empty library " + Fixture("reader/empty_libraries.xml") + ".")));
    ASSERT_TRUE(ReadFixture("reader/ids.xml"));
    EXPECT_TRUE(ReadFixture("reader/empty_libraries.xml"));
}

TEST_F(Reader, MissingRequiredAttributesAreRefused) {
    for (const char* name :
         {"reader/id_one_character.xml", "reader/id_empty.xml", "reader/module_without_name.xml",
          "reader/library_without_name.xml", "reader/element_in_value.xml",
          "reader/property_without_type.xml", "reader/property_with_empty_type.xml",
          "reader/property_without_name.xml", "reader/version_without_name.xml"}) {
        SCOPED_TRACE(name);
        CHalvIDE::DeleteInstance();
        EXPECT_FALSE(ReadFixture(name, Contents(name)));
    }
}

TEST_F(Reader, IdsSkipTheirFirstCharacter) {
    ASSERT_TRUE(ReadFixture("reader/ids.xml"));
    ASSERT_EQ(Ide()->m_libraries.size(), 1u);
    EXPECT_EQ(IdsOf(Ide()->m_libraries[0]->m_modules), (Ids{210, 10, -3, 42}));
}

TEST_F(Reader, TwoFilesFillOneLibraryAndUpdateItsModule) {
    ASSERT_TRUE(ReadFixture("reader/tools_first.xml"));
    ASSERT_TRUE(ReadFixture("reader/tools_second.xml"));
    EXPECT_EQ(NamesOf(Ide()->m_libraries), (std::vector<std::string>{"Tools", "Other", "Extra"}));

    const CHalvLibrary* tools = Ide()->m_libraries[0];
    EXPECT_EQ(IdsOf(tools->m_modules), (Ids{5, 7}));
    EXPECT_EQ(IdsOf(tools->m_toolModules), (Ids{5, 7}));
    const CHalvModule* module = tools->m_modules[0];
    EXPECT_EQ(module->m_name, "New name");
    EXPECT_EQ(module->m_vendor, "");
    ASSERT_EQ(module->m_properties.size(), 2u);
    const CHalvProperty* shmKey = module->FindProperty("SHMKey");
    ASSERT_NE(shmKey, nullptr);
    ASSERT_EQ(shmKey->m_values.size(), 1u);
    EXPECT_EQ(shmKey->m_values[0]->GetLong(), 11);
    ASSERT_EQ(module->m_versions.size(), 2u);
    EXPECT_EQ(module->m_versions[0]->m_label, "first");
    EXPECT_EQ(module->m_versions[1]->m_label, "second");
    EXPECT_EQ(module->m_versions[1]->m_module, module);
}

TEST_F(Reader, NestedModulesInheritTheVendorAndAreTheTools) {
    ASSERT_TRUE(ReadFixture("reader/hierarchy.xml"));
    const CHalvLibrary* library = Ide()->m_libraries[0];
    EXPECT_EQ(IdsOf(library->m_modules), (Ids{1, 2, 5}));
    EXPECT_EQ(IdsOf(library->m_toolModules), (Ids{1, 3, 4, 5}));
    const CHalvModule* group = library->m_modules[1];
    ASSERT_EQ(IdsOf(group->m_children), (Ids{3, 4}));
    EXPECT_EQ(group->m_children[0]->m_vendor, "MSC");
    EXPECT_EQ(group->m_children[1]->m_vendor, "Other");
    for (const CHalvModule* child : group->m_children) {
        EXPECT_EQ(child->m_parent, group);
        EXPECT_EQ(child->m_library, library);
    }
    EXPECT_EQ(group->m_parent, nullptr);
    EXPECT_EQ(Ide()->GetModule(4), group->m_children[1]);
}

TEST_F(Reader, ReferencesListModulesOfOtherLibrariesWithoutOwningThem) {
    ASSERT_TRUE(ReadFixture("reader/refs_a.xml"));
    ASSERT_TRUE(ReadFixture("reader/refs_b.xml"));
    const CHalvLibrary* a = Ide()->m_libraries[0];
    const CHalvLibrary* b = Ide()->m_libraries[1];
    const CHalvModule* five = a->m_modules[0];
    const CHalvModule* nested = a->m_modules[1]->m_children[0];
    const CHalvModule* group = b->m_modules[1];

    EXPECT_EQ(IdsOf(b->m_toolModules), (Ids{8, 5, 9}));
    EXPECT_EQ(IdsOf(group->m_children), (Ids{5, 9}));
    EXPECT_EQ(five->m_library, a);
    EXPECT_EQ(five->m_parent, nullptr);
    EXPECT_EQ(nested->m_parent, a->m_modules[1]);
    EXPECT_EQ(b->FindModule(5), five);
    EXPECT_EQ(Ide()->GetModule(5), five);
}

TEST_F(Reader, ReferencesToModulesNotYetLinkedAreRefused) {
    for (const char* name : {"reader/refs_forward.xml", "reader/refs_open_parent.xml"}) {
        SCOPED_TRACE(name);
        CHalvIDE::DeleteInstance();
        const std::string id = std::string(name) == "reader/refs_forward.xml" ? "99" : "8";
        EXPECT_FALSE(ReadFixture(name, ErrorLine(100105, "Cannot find the reference module " + id + ".")));
    }
}

TEST_F(Reader, AThirdLevelIsRefused) {
    EXPECT_FALSE(ReadFixture(
        "reader/too_deep.xml",
        ErrorLine(100114,
                  "Maximum levels (2) in the modules hierarchy has been reached.\nPlease correct the "
                  "Halvoro library to have 2 levels at a maximum.")));
    // The nested module never ended, so it is not linked.
    EXPECT_TRUE(Ide()->m_libraries[0]->m_toolModules.empty());
}

TEST_F(Reader, WrongTypeAndPlatformAreRefused) {
    EXPECT_FALSE(
        ReadFixture("reader/wrong_type.xml", ErrorLine(100117, "Wrong type LONG for property SHMKey.")));
    CHalvIDE::DeleteInstance();
    EXPECT_FALSE(ReadFixture("reader/wrong_platform.xml", ErrorLine(100119, "Wrong platform type: WIN64.")));
}

TEST_F(Reader, AWronglyTypedPropertyStaysWithItsModule) {
    ReadFixture("reader/wrong_type.xml", ErrorLine(100117, "Wrong type LONG for property SHMKey."));
    // The module's element never ended: it is held unlinked, with its property.
    ASSERT_EQ(Ide()->m_unlinkedModules.size(), 1u);
    const CHalvProperty* property = Ide()->m_unlinkedModules[0]->FindProperty("SHMKey");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->m_type, CHalvProperty::PROPERTY_UNKNOWN);
    EXPECT_TRUE(property->m_values.empty());
}

TEST_F(Reader, ValueTextsArePlatformTaggedAndKeptWhole) {
    ASSERT_TRUE(ReadFixture("reader/values.xml"));
    const CHalvModule* module = Ide()->m_libraries[0]->m_modules[0];
    struct Case {
        const char* property;
        std::vector<std::pair<PlatformKey, std::string>> values;
    };
    const std::vector<Case> cases = {
        {"Spaced", {{PLATFORM_ALL, "  two words  "}}},
        {"Pieces", {{PLATFORM_ALL, "a&bA<c>\nd"}}},
        {"Empty", {{PLATFORM_ALL, ""}}},
        {"Platforms", {{1, "w64,more"}, {PLATFORM_ALL, "all"}}},
        {"Retyped", {{PLATFORM_ALL, "13"}, {3, "14"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        const CHalvProperty* property = module->FindProperty(c.property);
        ASSERT_NE(property, nullptr);
        ASSERT_EQ(property->m_values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(property->m_values[i]->m_platform, c.values[i].first);
            EXPECT_EQ(property->m_values[i]->ToString(), c.values[i].second);
        }
    }
    // Named again with another type: the first value keeps its class, the new platform gets the new one.
    const CHalvProperty* retyped = module->FindProperty("Retyped");
    EXPECT_EQ(retyped->m_type, CHalvProperty::PROPERTY_LONG);
    EXPECT_EQ(retyped->m_values[0]->GetLong(), 0);
    EXPECT_EQ(retyped->m_values[1]->GetLong(), 14);
    ASSERT_EQ(module->m_versions.size(), 1u);
    EXPECT_NE(module->m_versions[0]->FindProperty("LaunchCommand"), nullptr);
}

TEST_F(Reader, LabelsAreKeptUnlessReplaced) {
    ASSERT_TRUE(ReadFixture("reader/labels.xml"));
    const CHalvModule* module = Ide()->m_libraries[0]->m_modules[0];
    ASSERT_EQ(module->m_versions.size(), 2u);
    EXPECT_EQ(module->m_versions[0]->m_label, "first");
    EXPECT_EQ(module->m_versions[1]->m_label, "b");
}

TEST_F(Reader, UnreadableFilesAreReported) {
    EXPECT_FALSE(ReadFixture("reader/not_xml.txt",
                             ErrorLine(100101, "XML parser message error on line 1 : syntax error.")));
    const std::string missing = Fixture("reader/missing.xml");
    EXPECT_FALSE(ReadFixture("reader/missing.xml",
                             ErrorLine(100100, "Cannot parse the Halvoro library " + missing + ".")));
}

TEST_F(Reader, ADefinitionInsideAReferenceBecomesATopLevelModule) {
    ASSERT_TRUE(ReadFixture("reader/refs_a.xml"));
    ASSERT_TRUE(ReadFixture("reader/define_inside_reference.xml"));
    const CHalvLibrary* b = Ide()->FindLibrary("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(IdsOf(b->m_modules), (Ids{20}));
    EXPECT_EQ(IdsOf(b->m_toolModules), (Ids{5, 20}));
    // The version and property of the referring element reached nothing.
    const CHalvModule* five = Ide()->GetModule(5);
    EXPECT_TRUE(five->m_versions.empty());
    EXPECT_TRUE(five->m_properties.empty());
    EXPECT_TRUE(b->m_modules[0]->m_versions.empty());
    EXPECT_TRUE(b->m_modules[0]->m_properties.empty());
}

TEST_F(Reader, AFaultInsideAStrayVersionLeavesNothingBehind) {
    ASSERT_TRUE(ReadFixture("reader/refs_a.xml"));
    EXPECT_FALSE(
        ReadFixture("reader/stray_wrong_type.xml", ErrorLine(100117, "Wrong type bad for property P.")));
    EXPECT_TRUE(Ide()->GetModule(5)->m_versions.empty());
}

// A value's text arrives in pieces when a 512-byte chunk ends inside it; a file of exactly 512 bytes
// is one full chunk and an empty final one.
TEST_F(Reader, ChunkBoundariesDoNotChangeTheText) {
    const std::string head =
        "<Libraries><Library Name=\"C\"><Module Name=\"M\" Id=\"x1\"><Property Name=\"P\" "
        "Type=\"string\"><Value>";
    const std::string tail = "</Value></Property></Module></Library></Libraries>";
    ScratchFolder folder;
    struct Case {
        const char* name;
        size_t textLength;
        size_t padding;  // trailing white space after the root element
    };
    const Case cases[] = {
        {"text across the boundary", 1000, 0},
        {"exactly 512 bytes", 100, 512 - head.size() - 100 - tail.size()},
        {"exactly 1024 bytes", 600, 1024 - head.size() - 600 - tail.size()},
        {"513 bytes", 100, 513 - head.size() - 100 - tail.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHalvIDE::DeleteInstance();
        std::string text;
        for (size_t i = 0; i < c.textLength; ++i) {
            text += static_cast<char>('a' + i % 26);
        }
        const std::string content = head + text + tail + std::string(c.padding, '\n');
        const std::string path = folder.Write("chunk.xml", content);
        Captured captured;
        ASSERT_TRUE(Read(path, &captured)) << captured.err;
        const CHalvProperty* property = Ide()->GetModule(1)->FindProperty("P");
        ASSERT_EQ(property->m_values.size(), 1u);
        EXPECT_EQ(property->m_values[0]->ToString(), text);
    }
}

TEST_F(Reader, HostileHierarchiesKeepOneOwnerPerModule) {
    ASSERT_TRUE(ReadFixture("hostile/nested_repeats_top_level.xml"));
    const CHalvLibrary* library = Ide()->m_libraries[0];
    const CHalvModule* top = library->m_modules[0];
    EXPECT_EQ(top->m_parent, nullptr);
    EXPECT_TRUE(library->m_modules[1]->m_children.empty());
    EXPECT_EQ(IdsOf(library->m_toolModules), (Ids{5, 6}));

    CHalvIDE::DeleteInstance();
    ASSERT_TRUE(ReadFixture("hostile/nested_repeats_parent.xml"));
    const CHalvModule* group = Ide()->GetModule(6);
    const CHalvModule* nested = Ide()->GetModule(7);
    EXPECT_EQ(IdsOf(group->m_children), (Ids{7}));
    EXPECT_TRUE(nested->m_children.empty());
    EXPECT_EQ(nested->m_parent, group);
    EXPECT_EQ(Ide()->GetModule(99), nullptr);

    CHalvIDE::DeleteInstance();
    ASSERT_TRUE(ReadFixture("hostile/repeated_nested_id.xml"));
    EXPECT_EQ(IdsOf(Ide()->m_libraries[0]->m_toolModules), (Ids{7, 7}));
    EXPECT_EQ(IdsOf(Ide()->GetModule(6)->m_children), (Ids{7}));
}

TEST_F(Reader, ReferencesNeverFormACycle) {
    ASSERT_TRUE(ReadFixture("hostile/reference_cycle.xml"));
    const CHalvModule* a = Ide()->GetModule(1);
    const CHalvModule* b = Ide()->GetModule(2);
    EXPECT_EQ(IdsOf(b->m_children), (Ids{1}));
    EXPECT_TRUE(a->m_children.empty());
    EXPECT_EQ(IdsOf(Ide()->FindLibrary("L1")->m_toolModules), (Ids{1, 2}));
    EXPECT_EQ(Ide()->GetModule(3), nullptr);
}

TEST_F(Reader, AnEarlierLibraryMayReferToALaterOne) {
    ASSERT_TRUE(ReadFixture("hostile/reference_to_newer_library.xml"));
    EXPECT_EQ(IdsOf(Ide()->GetModule(3)->m_children), (Ids{2}));
    // Released by TearDown: the later library goes first, and nothing reads its module afterwards.
}

TEST_F(Reader, AFaultInsideAGroupKeepsItsLinkedNestedModules) {
    EXPECT_FALSE(
        ReadFixture("hostile/fault_after_nested.xml", ErrorLine(100117, "Wrong type bad for property P.")));
    const CHalvLibrary* library = Ide()->m_libraries[0];
    EXPECT_TRUE(library->m_modules.empty());
    ASSERT_EQ(IdsOf(library->m_toolModules), (Ids{7}));
    ASSERT_EQ(Ide()->m_unlinkedModules.size(), 1u);
    EXPECT_EQ(library->m_toolModules[0]->m_parent, Ide()->m_unlinkedModules[0]);
}

// Modules that each refer to both modules of the level before form a lattice with 2^n paths; every
// search must still visit each module once.
TEST_F(Reader, SearchesOverSharedReferencesStayLinear) {
    const int levels = 48;
    std::string xml =
        "<Libraries><Library Name=\"L0\"><Module Name=\"a\" Id=\"x1\"/><Module Name=\"b\" "
        "Id=\"x2\"/></Library>";
    for (int level = 1; level < levels; ++level) {
        const std::string a = std::to_string(2 * level + 1);
        const std::string b = std::to_string(2 * level + 2);
        const std::string refA = std::to_string(2 * level - 1);
        const std::string refB = std::to_string(2 * level);
        const std::string refs = "<Module Name=\"r\" Id=\"x9\" RefId=\"x" + refA +
                                 "\"/><Module Name=\"r\" Id=\"x9\" RefId=\"x" + refB + "\"/>";
        // One library each: within a library a module already found is not referred to again.
        xml += "<Library Name=\"A" + std::to_string(level) + "\"><Module Name=\"a\" Id=\"x" + a + "\">" +
               refs + "</Module></Library><Library Name=\"B" + std::to_string(level) +
               "\"><Module Name=\"b\" Id=\"x" + b + "\">" + refs + "</Module></Library>";
    }
    xml += "</Libraries>";
    ScratchFolder folder;
    ASSERT_TRUE(Read(folder.Write("lattice.xml", xml)));
    const CHalvLibrary* last = Ide()->m_libraries.back();
    EXPECT_EQ(last->FindModule(123456), nullptr);
    EXPECT_EQ(last->FindModule(1), Ide()->GetModule(1));
    EXPECT_EQ(last->m_modules[0]->FindChild(123456), nullptr);
    EXPECT_EQ(last->m_modules[0]->FindChild(1), Ide()->GetModule(1));
}

// Each element nests the next module in the one nested before: ownership chains to any depth. Reading,
// searching, dropping the reference at the bottom and releasing it all must do without recursion.
TEST_F(Reader, AChainOfAnyDepthIsReadAndReleased) {
    const int depth = 100000;
    std::string xml =
        "<Libraries><Library Name=\"Other\"><Module Name=\"o\" Id=\"x999999\"/></Library><Library "
        "Name=\"L\">";
    for (int k = 1; k < depth; ++k) {
        xml += "<Module Name=\"m\" Id=\"x" + std::to_string(k) + "\"><Module Name=\"m\" Id=\"x" +
               std::to_string(k + 1) + "\"/></Module>";
    }
    xml += "<Module Name=\"m\" Id=\"x" + std::to_string(depth) +
           "\"><Module Name=\"r\" Id=\"x1\" RefId=\"x999999\"/></Module></Library></Libraries>";
    ScratchFolder folder;
    ASSERT_TRUE(Read(folder.Write("chain.xml", xml)));

    const CHalvLibrary* library = Ide()->FindLibrary("L");
    ASSERT_EQ(library->m_modules.size(), 1u);
    const CHalvModule* bottom = library->m_modules[0]->FindChild(depth);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(Ide()->GetModule(depth), bottom);
    EXPECT_EQ(bottom->m_parent, Ide()->GetModule(depth - 1));
    ASSERT_EQ(IdsOf(bottom->m_children), (Ids{999999}));
    EXPECT_EQ(library->m_modules[0]->FindChild(999999), Ide()->GetModule(999999));
    EXPECT_EQ(library->m_toolModules.size(), static_cast<size_t>(depth));
    CHalvIDE::DeleteInstance();  // asan reports a module released twice or left behind
}
