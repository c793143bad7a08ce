#pragma once
// Environment variables changed for one scope (a test, a case of a table) and given back as they
// were at its end: set to their old value, or removed again when they had none. A test that points
// TMP at a folder it then removes must not leave the tests after it in the same program there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const std::string& value) { Set(name, value); }
    ~ScopedEnvironment() {
        // The last change first, so that the oldest value of a variable changed twice wins.
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            Put(saved->first, saved->second);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // On Windows an empty value removes the variable, as the C runtime's _putenv_s does.
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        Put(name, value);
    }
    void Unset(const std::string& name) {
        Save(name);
        Put(name, std::nullopt);
    }

private:
    void Save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }

    // Through the C runtime, which on Windows also sets the process's variable that the system's
    // functions (GetTempPathA) read.
    static void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
        EXPECT_EQ(_putenv_s(name.c_str(), value ? value->c_str() : ""), 0) << name;
#else
        EXPECT_EQ(value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str()), 0) << name;
#endif
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace testsupport
