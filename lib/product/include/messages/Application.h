#pragma once
// The process-wide table of named text variables and the expansion of "$(" name ")" references.

#include <map>
#include <string>

class Application {
public:
    // The instance, created with an empty table on the first call and never destroyed.
    static Application* GetInstance();

    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The variable's value; a name not yet in the table is added with an empty value.
    std::string GetValue(const std::string& name);

    // The text with every "$(" name ")" reference replaced, innermost and rightmost first. A name
    // without a non-empty value in the table takes the environment variable's value. Adds no entry.
    std::string Expand(const std::string& text) const;

private:
    Application() = default;

    std::string ValueOf(const std::string& name) const;

    std::map<std::string, std::string> m_variables;
};

// The environment variable's value, or the empty text when it is not set.
std::string GetEnv(const std::string& name);
