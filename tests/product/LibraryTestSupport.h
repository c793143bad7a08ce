#pragma once
// Helpers shared by the module library tests: output capture, scratch folders, a fresh module library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "library/CHalvIDE.h"
#include "library/LibraryXmlReader.h"
#include "TestSupport.h"

using testsupport::Capture;
using testsupport::Captured;

inline std::string ErrorLine(int number, const std::string& text) {
    return "ERROR    (" + std::to_string(number) + "):" + text + "\n";
}

inline std::string InfoLine(int number, const std::string& text) {
    return "INFO     (" + std::to_string(number) + "):" + text + "\n";
}

inline std::string Fixture(const std::string& name) {
    return std::string(CARSIM_TEST_DATA_DIR) + "/" + name;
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
