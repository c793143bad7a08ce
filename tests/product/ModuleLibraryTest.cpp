#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"

// The replacement allocator below pairs malloc with free; GCC cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> s_failAllocations{false};
// While positive, counts allocations down; the allocation that brings it to 0 fails.
std::atomic<long> s_allocationsBeforeFailure{0};

class Objects : public ModuleLibraryTest {
protected:
    // A library of the module library, built by hand as the reader would.
    static CHalvLibrary* AddLibrary(const std::string& name) {
        CHalvLibrary* library = new CHalvLibrary(name);
        Ide()->m_libraries.push_back(library);
        return library;
    }

    static CHalvModule* AddTopLevel(CHalvLibrary* library, int32_t id) {
        CHalvModule* module = new CHalvModule(id, "module " + std::to_string(id), "vendor");
        module->m_library = library;
        library->AppendModule(module);
        return module;
    }

    static CHalvModule* AddNested(CHalvModule* parent, int32_t id) {
        CHalvModule* module = new CHalvModule(id, "nested " + std::to_string(id), "vendor");
        module->m_library = parent->m_library;
        module->m_parent = parent;
        parent->AppendChild(module);
        return module;
    }
};

}  // namespace

// Lets a test make the next allocations fail.
void* operator new(size_t size) {
    if (s_failAllocations || (s_allocationsBeforeFailure > 0 && --s_allocationsBeforeFailure == 0)) {
        throw std::bad_alloc();
    }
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

TEST_F(Objects, ModulesAreFoundInTheFirstLibraryThatHoldsThem) {
    EXPECT_EQ(Ide()->GetModule(210), nullptr);
    CHalvLibrary* first = AddLibrary("first");
    CHalvLibrary* second = AddLibrary("second");
    AddTopLevel(first, 1);
    CHalvModule* group = AddTopLevel(first, 2);
    CHalvModule* nested = AddNested(group, 210);
    AddTopLevel(second, 210);
    CHalvModule* onlySecond = AddTopLevel(second, 3);

    EXPECT_EQ(Ide()->GetModule(210), nested);
    EXPECT_EQ(Ide()->GetModule(3), onlySecond);
    EXPECT_EQ(Ide()->GetModule(4), nullptr);
    EXPECT_EQ(Ide()->FindLibrary("second"), second);
    EXPECT_EQ(Ide()->FindLibrary("Second"), nullptr);
    EXPECT_EQ(Ide()->FindLibrary(""), nullptr);
}

namespace {

bool Reaches(const CHalvModule* from, const CHalvModule* to) {
    std::unordered_set<const CHalvModule*> seen;
    std::function<bool(const CHalvModule*)> walk = [&](const CHalvModule* module) {
        for (const CHalvModule* child : module->m_children) {
            if (child == to || (seen.insert(child).second && walk(child))) {
                return true;
            }
        }
        return false;
    };
    return walk(from);
}

}  // namespace

// A module referred to from an earlier top-level module is met there first, and so are the modules
// below it: one of its id added later between the two places does not come first.
TEST_F(Objects, AModuleReferredToFromAnEarlierTopLevelModuleIsFirstFromThere) {
    CHalvLibrary* library = AddLibrary("L");
    CHalvModule* first = AddTopLevel(library, 1);
    CHalvModule* second = AddTopLevel(library, 2);
    CHalvModule* seven = AddTopLevel(library, 7);
    ASSERT_EQ(library->FindModule(7), seven);
    first->AppendChild(seven);
    CHalvModule* otherSeven = new CHalvModule(7, "other seven", "");
    otherSeven->m_library = library;
    second->AppendChild(otherSeven);
    otherSeven->m_parent = second;
    EXPECT_EQ(library->FindModule(7), seven);
    EXPECT_EQ(library->FindModule(7), WalkLibrary(library, 7));
}

// Libraries, nested modules and references added in random order, with ids from a small range so
// that they repeat at every level, lookups asked between the steps: every answer is the walk's.
TEST_F(Objects, LookupsAnswerAsTheWalkAfterEveryAppend) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        CHalvIDE::DeleteInstance();
        std::mt19937 random(seed);
        const auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
        std::vector<CHalvLibrary*> libraries{AddLibrary("L0"), AddLibrary("L1"), AddLibrary("L2")};
        std::vector<CHalvModule*> linked;
        for (int step = 0; step < 300; ++step) {
            const int32_t id = static_cast<int32_t>(below(12)) + 1;
            const size_t kind = linked.empty() ? 0 : below(3);
            if (kind == 0) {
                linked.push_back(AddTopLevel(libraries[below(libraries.size())], id));
            } else if (kind == 1) {
                CHalvModule* parent = linked[below(linked.size())];
                CHalvModule* module = new CHalvModule(id, "nested", "");
                module->m_library = parent->m_library;
                parent->AppendChild(module);
                module->m_parent = parent;
                linked.push_back(module);
            } else {
                CHalvModule* referrer = linked[below(linked.size())];
                CHalvModule* target = linked[below(linked.size())];
                // As the reader links them: no cycle, and no module listed twice below one module.
                if (target != referrer && !Reaches(target, referrer) && !Reaches(referrer, target)) {
                    referrer->AppendChild(target);
                }
            }
            for (int32_t asked = 1; asked <= 12; asked += 1 + static_cast<int32_t>(below(3))) {
                SCOPED_TRACE(asked);
                for (const CHalvLibrary* library : libraries) {
                    ASSERT_EQ(library->FindModule(asked), WalkLibrary(library, asked));
                }
                ASSERT_EQ(Ide()->GetModule(asked), WalkIde(Ide(), asked));
                const CHalvModule* module = linked[below(linked.size())];
                ASSERT_EQ(module->FindChild(asked), WalkChild(module, asked));
            }
            const CHalvModule* module = linked[below(linked.size())];
            const CHalvLibrary* library = libraries[below(libraries.size())];
            bool reached = false;
            for (const CHalvModule* top : library->m_modules) {
                reached = reached || top == module || Reaches(top, module);
            }
            ASSERT_EQ(library->Holds(module), reached);
        }
    }
}

// Names repeat in lists long enough to be indexed; the first in list order wins, also for names
// appended after the first lookup, and a version replaced in place is not answered from the index.
TEST_F(Objects, RepeatedNamesInLongListsGiveTheFirst) {
    CHalvLibrary* library = AddLibrary("L");
    CHalvModule* module = AddTopLevel(library, 210);
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::to_string(i % 13);
        module->m_versions.push_back(new CHalvVersion(name));
        module->m_properties.push_back(new CHalvProperty(name, "long"));
        module->m_versions[0]->m_properties.push_back(new CHalvProperty(name, "string"));
        AddLibrary(name);
    }
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        const std::string name = std::to_string(i);
        EXPECT_EQ(module->FindVersion(name), module->m_versions[i]);
        EXPECT_EQ(module->FindProperty(name), module->m_properties[i]);
        EXPECT_EQ(module->m_versions[0]->FindProperty(name), module->m_versions[0]->m_properties[i]);
        EXPECT_EQ(Ide()->FindLibrary(name), Ide()->m_libraries[i + 1]);
    }
    CHalvVersion* late = new CHalvVersion("late");
    module->m_versions.push_back(late);
    module->m_versions.push_back(new CHalvVersion("late"));
    EXPECT_EQ(module->FindVersion("late"), late);
    EXPECT_EQ(module->FindVersion("13"), nullptr);
    EXPECT_EQ(Ide()->FindLibrary("L"), library);

    CHalvVersion* replaced = module->m_versions[5];
    module->m_versions[5] = new CHalvVersion("other");
    EXPECT_EQ(module->FindVersion("5"), module->m_versions[18]);
    delete replaced;
}

TEST_F(Objects, ToolListsAreNotSearched) {
    CHalvLibrary* a = AddLibrary("A");
    CHalvLibrary* b = AddLibrary("B");
    CHalvModule* five = AddTopLevel(a, 5);
    b->m_toolModules.push_back(five);
    EXPECT_EQ(b->FindModule(5), nullptr);
    EXPECT_EQ(a->FindModule(5), five);
}

TEST_F(Objects, TheDefaultVersionIsTheLastOfTheChosenName) {
    CHalvModule* module = AddTopLevel(AddLibrary("L"), 210);
    for (const char* name : {"", "2016", ""}) {
        CHalvVersion* version = new CHalvVersion(name);
        version->m_module = module;
        module->m_versions.push_back(version);
    }
    EXPECT_EQ(module->FindVersion("2016"), module->m_versions[1]);
    EXPECT_EQ(module->FindVersion("2017"), nullptr);
    // DefaultVersion210 is not set: its empty value names the versions without a name.
    module->ResolveDefaultVersion();
    EXPECT_EQ(module->m_defaultVersion, module->m_versions[2]);
    EXPECT_EQ(module->FindVersion("2017"), module->m_versions[2]);
    EXPECT_EQ(module->FindVersion("2016"), module->m_versions[1]);
}

TEST_F(Objects, ADefaultVersionIsChosenOnlyByName) {
    CHalvModule* module = AddTopLevel(AddLibrary("L"), 211);
    module->m_versions.push_back(new CHalvVersion("2016"));
    module->ResolveDefaultVersion();
    EXPECT_EQ(module->m_defaultVersion, nullptr);
}

TEST_F(Objects, IdTexts) {
    EXPECT_EQ(CHalvModule(210, "", "").GetIdText(), "210");
    EXPECT_EQ(CHalvModule(-5, "", "").GetIdText(), "-5");
    EXPECT_EQ(CHalvModule(-2147483647 - 1, "", "").GetIdText(), "-2147483648");
}

TEST(Property, TypeNamesAreExact) {
    struct Case {
        const char* text;
        int32_t type;
    };
    const Case cases[] = {{"string", 1}, {"long", 2}, {"path", 3},  {"list", 4},  {"String", 5},
                          {"LONG", 5},   {"", 5},     {"list ", 5}, {"double", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CHalvProperty::TypeFromName(c.text), c.type);
    }
}

TEST(Property, ValuesArePerPlatformInTheOrderOfFirstUse) {
    CHalvProperty list("Platforms", "list");
    list.AddValue("a,b", PLATFORM_ALL);
    list.AddValue("c", 1);
    list.AddValue("d", PLATFORM_ALL);
    ASSERT_EQ(list.m_values.size(), 2u);
    EXPECT_EQ(list.m_values[0]->m_platform, PLATFORM_ALL);
    EXPECT_EQ(list.m_values[0]->ToString(), "a,b,d");
    EXPECT_EQ(list.m_values[1]->m_platform, 1);
    EXPECT_EQ(list.m_values[1]->ToString(), "c");

    CHalvProperty unknown("P", "LONG");
    unknown.AddValue("1", PLATFORM_ALL);
    EXPECT_TRUE(unknown.m_values.empty());

    // A changed type applies to new values only.
    CHalvProperty retyped("P", "long");
    retyped.AddValue("7", 0);
    retyped.SetType("list");
    retyped.AddValue("8", 0);
    retyped.AddValue("x,y", 1);
    EXPECT_EQ(retyped.m_values[0]->GetLong(), 8);
    ASSERT_NE(retyped.m_values[1]->GetList(), nullptr);
    EXPECT_EQ(retyped.m_values[1]->GetList()->size(), 2u);
}

TEST_F(Objects, ALaterLibraryReleasesOnlyWhatItOwns) {
    CHalvLibrary* a = AddLibrary("A");
    CHalvModule* five = AddTopLevel(a, 5);
    five->m_properties.push_back(new CHalvProperty("SHMKey", "long"));
    five->m_properties[0]->AddValue("10", PLATFORM_ALL);

    CHalvLibrary* b = new CHalvLibrary("B");
    CHalvModule* group = AddTopLevel(b, 7);
    AddNested(group, 8);
    group->m_children.push_back(five);
    b->m_toolModules.push_back(five);
    delete b;

    // Still alive and whole: asan would report a read of released memory here.
    EXPECT_EQ(Ide()->GetModule(5), five);
    EXPECT_EQ(five->m_properties[0]->m_values[0]->GetLong(), 10);
}

TEST_F(Objects, DeleteInstanceWithoutInstanceDoesNothing) {
    CHalvIDE::DeleteInstance();
    CHalvIDE::DeleteInstance();
    CHalvIDE* ide = CHalvIDE::GetInstance();
    EXPECT_EQ(ide->m_root, "$(HALVORO_DIR)");
    EXPECT_TRUE(ide->m_loadOk);
    EXPECT_TRUE(ide->m_userLibraryPath.empty());
    EXPECT_TRUE(ide->m_libraries.empty());
    EXPECT_EQ(CHalvIDE::GetInstance(), ide);
}

TEST_F(Objects, ASearchThatFailsIsReportedAndGivesNull) {
    CHalvModule* group = AddTopLevel(AddLibrary("L"), 1);
    AddNested(group, 2);
    const Captured captured = Capture([] {
        s_failAllocations = true;
        CHalvModule* found = Ide()->GetModule(3);
        s_failAllocations = false;
        EXPECT_EQ(found, nullptr);
    });
    EXPECT_EQ(captured.err, ErrorLine(100120, "Exception catched in function: CHalvIDE::GetModule."));
}

// Every allocation of the reading fails once in turn, from the first handler to the last object:
// each failure passes out of the parser as the exception, and what was built is released whole
// (asan checks for leaks and double releases).
TEST_F(Objects, AnAllocationFailureWhileReadingPassesOutCleanly) {
    bool succeeded = false;
    long failing = 1;
    for (; failing < 5000 && !succeeded; ++failing) {
        SCOPED_TRACE(failing);
        CHalvIDE::DeleteInstance();
        for (const char* fixture : {"reader/refs_a.xml", "reader/refs_b.xml"}) {
            LibraryXmlReader reader(Ide());
            const std::string path = Fixture(fixture);
            bool thrown = false;
            Capture([&] {
                s_allocationsBeforeFailure = failing;
                try {
                    succeeded = reader.ParseFile(path);
                } catch (const std::bad_alloc&) {
                    thrown = true;
                }
                s_allocationsBeforeFailure = 0;
            });
            // A failure that the file layer turns into an unreadable file is reported instead.
            if (thrown || !succeeded) {
                succeeded = false;
                break;
            }
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failing, 20);
}
