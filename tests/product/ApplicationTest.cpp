#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ScopedEnvironment.h"
#include "messages/Application.h"

namespace {

const char* const kCaseVariables[] = {"HALVORO_DIR", "A",  "B", "X", "A1", "Ax", "UserAdditionalLibsFolder",
                                      "AB",          "BA", ")"};

// Every test starts without the variables of the cases and gives them back as they were.
class ApplicationExpand : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kCaseVariables) {
            m_environment.Unset(name);
        }
    }

    testsupport::ScopedEnvironment m_environment;
};

// The expansion as first defined: one recursion per "$(", the rest expanded before the name is read.
std::string ExpandRecursively(const std::string& text) {
    const size_t open = text.find("$(");
    if (open == std::string::npos) {
        return text;
    }
    const std::string rest = ExpandRecursively(text.substr(open + 2));
    const size_t close = rest.find(')');
    if (close == std::string::npos) {
        return text.substr(0, open) + "$(" + rest;
    }
    return text.substr(0, open) + GetEnv(rest.substr(0, close)) + rest.substr(close + 1);
}

}  // namespace

TEST_F(ApplicationExpand, ReferencesResolveFromTheEnvironment) {
    struct Case {
        std::string text;
        std::vector<std::pair<const char*, const char*>> environment;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"C:\\data\\file.txt", {{"A", "x"}}, "C:\\data\\file.txt"},
        {"$(HALVORO_DIR)\\library", {{"HALVORO_DIR", "C:\\H"}}, "C:\\H\\library"},
        {"a$(X)b", {}, "ab"},
        {"$()", {{"A", "x"}}, ""},
        {"$(A)$(B)", {{"A", "x"}, {"B", "y"}}, "xy"},
        {"$(A$(B))", {{"B", "1"}, {"A1", "z"}}, "z"},
        {"$(A", {{"A", "x"}}, "$(A"},
        {"$(A$(B)", {{"B", "1"}}, "$(A1"},
        {"a)b$(A)c", {{"A", "x"}}, "a)bxc"},
        {"$(A)", {{"A", "$(B)"}, {"B", "y"}}, "$(B)"},
        {"$(A$(B))", {{"B", "x)y"}, {"Ax", "q"}}, "qy)"},
        {"", {{"A", "x"}}, ""},
        {"$($(", {}, "$($("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        testsupport::ScopedEnvironment environment;
        for (const auto& [name, value] : c.environment) {
            environment.Set(name, value);
        }
        EXPECT_EQ(Application::GetInstance()->Expand(c.text), c.expected);
    }
}

TEST_F(ApplicationExpand, AskedForNameStaysEmptyInTheTableAndFallsBackToTheEnvironment) {
    Application* application = Application::GetInstance();
    EXPECT_EQ(application, Application::GetInstance());
    EXPECT_EQ(application->GetValue("UserAdditionalLibsFolder"), "");
    m_environment.Set("UserAdditionalLibsFolder", "C:\\extra");
    EXPECT_EQ(application->GetValue("UserAdditionalLibsFolder"), "");
    EXPECT_EQ(application->Expand("$(UserAdditionalLibsFolder)\\x.hvf"), "C:\\extra\\x.hvf");
    EXPECT_EQ(GetEnv("UserAdditionalLibsFolder"), "C:\\extra");
    EXPECT_EQ(GetEnv("X"), "");
}

TEST_F(ApplicationExpand, DeeplyNestedReferencesNeedNoDeepStack) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "$(";
    }
    EXPECT_EQ(Application::GetInstance()->Expand(text + "X" + std::string(20000, ')')), "");
    EXPECT_EQ(Application::GetInstance()->Expand(text), text);
}

// Short texts over the bytes that matter, with values that hold references and parentheses of their
// own: every result must be the one of the recursive definition.
TEST_F(ApplicationExpand, GivesTheResultsOfTheRecursiveDefinition) {
    m_environment.Set("A", "x)");
    m_environment.Set("B", "$(A");
    m_environment.Set("AB", "");
    m_environment.Set("BA", "((");
    m_environment.Set(")", "close");
    const char alphabet[] = "$$(()AB";
    std::mt19937 random(12);
    std::uniform_int_distribution<size_t> length(0, 14);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    for (int i = 0; i < 50000; ++i) {
        std::string text(length(random), ' ');
        for (char& c : text) {
            c = alphabet[pick(random)];
        }
        SCOPED_TRACE("text: " + text);
        ASSERT_EQ(Application::GetInstance()->Expand(text), ExpandRecursively(text));
    }
}
