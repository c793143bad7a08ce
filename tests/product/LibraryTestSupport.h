#pragma once
// Helpers shared by the module library tests: output capture, scratch folders, a fresh module library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_set>

#include "TestSupport.h"
#include "library/CHalvIDE.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/LibraryXmlReader.h"

using testsupport::Capture;
using testsupport::Captured;

inline std::string ErrorLine(int number, const std::string& text) {
    return "ERROR    (" + std::to_string(number) + "):" + text + "\n";
}

inline std::string InfoLine(int number, const std::string& text) {
    return "INFO     (" + std::to_string(number) + "):" + text + "\n";
}

inline std::string Fixture(const std::string& name) {
    return testsupport::NativeName(std::string(CARSIM_TEST_DATA_DIR) + "/" + name);
}

// A fresh folder of its own under the system's temporary folder, removed with its content.
class ScratchFolder {
public:
    const std::string& Path() const { return m_path; }

    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = m_dir.File(name);
        testsupport::WriteFile(path, content);
        return path;
    }

private:
    testsupport::TempDir m_dir;
    std::string m_path = m_dir.Path().string();
};

// Every test starts and ends without a module library.
class ModuleLibraryTest : public testing::Test {
protected:
    void SetUp() override { CHalvIDE::DeleteInstance(); }
    void TearDown() override { CHalvIDE::DeleteInstance(); }

    static CHalvIDE* Ide() { return CHalvIDE::GetInstance(); }

    // Reads one file with its own reader, as the loader does, and captures what it reports.
    static bool Read(const std::string& path, Captured* captured = nullptr) {
        bool result = false;
        const Captured output = Capture([&] {
            LibraryXmlReader reader(Ide());
            result = reader.ParseFile(path);
        });
        if (captured != nullptr) {
            *captured = output;
        }
        return result;
    }
};

// The lookups as first defined: a walk over the lists, depth-first in pre-order, first match.
inline const CHalvModule* WalkChildren(const CHalvModule* module, int32_t id,
                                       std::unordered_set<const CHalvModule*>& seen) {
    for (const CHalvModule* child : module->m_children) {
        if (!seen.insert(child).second) {
            continue;  // met before, with its descendants: nothing new to find there
        }
        if (child->m_id == id) {
            return child;
        }
        if (const CHalvModule* found = WalkChildren(child, id, seen)) {
            return found;
        }
    }
    return nullptr;
}

inline const CHalvModule* WalkChild(const CHalvModule* module, int32_t id) {
    std::unordered_set<const CHalvModule*> seen;
    return WalkChildren(module, id, seen);
}

inline const CHalvModule* WalkLibrary(const CHalvLibrary* library, int32_t id) {
    for (const CHalvModule* module : library->m_modules) {
        if (module->m_id == id) {
            return module;
        }
        if (const CHalvModule* found = WalkChild(module, id)) {
            return found;
        }
    }
    return nullptr;
}

// The module library's lookup by id as first defined: the libraries asked in creation order.
inline const CHalvModule* WalkIde(const CHalvIDE* ide, int32_t id) {
    for (const CHalvLibrary* library : ide->m_libraries) {
        if (const CHalvModule* found = WalkLibrary(library, id)) {
            return found;
        }
    }
    return nullptr;
}
