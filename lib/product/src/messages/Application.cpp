#include "messages/Application.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr char REFERENCE_OPEN[] = "$(";
constexpr size_t REFERENCE_OPEN_LENGTH = 2;

}  // namespace

Application* Application::GetInstance() {
    static Application* instance = new Application();
    return instance;
}

std::string Application::GetValue(const std::string& name) {
    return m_variables[name];
}

std::string Application::ValueOf(const std::string& name) const {
    const auto found = m_variables.find(name);
    if (found != m_variables.end() && !found->second.empty()) {
        return found->second;
    }
    return GetEnv(name);
}

// Each reference is read only after everything to its right has been expanded, nested names
// included. Rather than recursing once per "$(", walk the references from the last to the first,
// carrying the expanded rest of the text.
std::string Application::Expand(const std::string& text) const {
    std::vector<size_t> openings;
    for (size_t at = text.find(REFERENCE_OPEN); at != std::string::npos;
         at = text.find(REFERENCE_OPEN, at + REFERENCE_OPEN_LENGTH)) {
        openings.push_back(at);
    }
    if (openings.empty()) {
        return text;
    }

    std::string rest = text.substr(openings.back() + REFERENCE_OPEN_LENGTH);
    for (size_t i = openings.size(); i-- > 0;) {
        std::string resolved;
        const size_t close = rest.find(')');
        if (close == std::string::npos) {
            resolved = REFERENCE_OPEN + rest;  // unterminated: kept as written
        } else {
            resolved = ValueOf(rest.substr(0, close)) + rest.substr(close + 1);
        }
        const size_t headStart = i == 0 ? 0 : openings[i - 1] + REFERENCE_OPEN_LENGTH;
        rest = text.substr(headStart, openings[i] - headStart) + resolved;
    }
    return rest;
}

std::string GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}
