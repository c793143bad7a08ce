// Application::Expand against the recursive definition of the expansion: find the first "$(",
// expand everything after it, take the name up to the first ")" of that expanded rest, and
// replace the reference by the table's non-empty value or else the environment variable's.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "messages/Application.h"

namespace {

// Values that close or open references, and names that only nested references can form.
const char* const VARIABLES[][2] = {
    {"A", "x"},
    {"B", "1"},
    {"A1", "z"},
    {"C", "$(A)"},
    {"D", "x)y"},
    {"Ax", "q"},
    {"E", "$("},
    {"F", ")"},
    {"G", ""},
    {"H", "(("},
    {"HALVORO_DIR", "C:\\H"},
    {"x", "$(B)"},
    {"1", "A"},
    {"q)", "w"},
    {"$", "dollar"},
    {" ", "blank"},
};

// Names asked for through the table, so that it holds them with empty values.
const char* const TABLE_NAMES[] = {"A", "D", "G", "UserAdditionalLibsFolder", "NotInEnvironment"};

// Deep enough for any input this target accepts, shallow enough for the reference's recursion.
constexpr size_t MAX_REFERENCES = 4000;

std::string ReferenceValue(const std::string& name) {
    // Every table value is empty in this system, so the environment decides.
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

std::string ReferenceExpand(const std::string& text) {
    const size_t open = text.find("$(");
    if (open == std::string::npos) {
        return text;
    }
    const std::string head = text.substr(0, open);
    const std::string rest = ReferenceExpand(text.substr(open + 2));
    const size_t close = rest.find(')');
    if (close == std::string::npos) {
        return head + "$(" + rest;
    }
    return head + ReferenceValue(rest.substr(0, close)) + rest.substr(close + 1);
}

size_t CountReferences(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("$("); at != std::string::npos; at = text.find("$(", at + 2)) {
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& variable : VARIABLES) {
        setenv(variable[0], variable[1], 1);
    }
    for (const char* name : TABLE_NAMES) {
        Application::GetInstance()->GetValue(name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (CountReferences(text) > MAX_REFERENCES) {
        return -1;
    }
    const std::string expanded = Application::GetInstance()->Expand(text);
    const std::string expected = ReferenceExpand(text);
    FUZZ_CHECK(expanded == expected, "text     " + Quoted(text) + "\nexpanded " + Quoted(expanded) +
                                         "\nexpected " + Quoted(expected));
    return 0;
}
