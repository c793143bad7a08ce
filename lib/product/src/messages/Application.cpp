#include "messages/Application.h"

#include <algorithm>
#include <cstddef>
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
// carrying the expanded rest of the text. The rest is kept reversed, so that putting text in front
// of it and taking a name off its front are appends and truncations at the back of one buffer; the
// positions of its ")" are kept in a stack, the front-most on top. Every byte is thus written and
// taken once, whatever the references are.
std::string Application::Expand(const std::string& text) const {
    std::vector<size_t> openings;
    for (size_t at = text.find(REFERENCE_OPEN); at != std::string::npos;
         at = text.find(REFERENCE_OPEN, at + REFERENCE_OPEN_LENGTH)) {
        openings.push_back(at);
    }
    if (openings.empty()) {
        return text;
    }

    std::string reversed;        // the expanded rest, last byte first
    std::vector<size_t> closes;  // positions of ")" in reversed, increasing
    const auto prepend = [&](auto begin, auto end) {
        while (end != begin) {
            const char c = *--end;
            if (c == ')') {
                closes.push_back(reversed.size());
            }
            reversed.push_back(c);
        }
    };

    size_t segmentEnd = text.size();
    for (size_t i = openings.size(); i-- > 0;) {
        // The rest after this "$(" is the text up to the next "$(" followed by the expanded rest.
        const auto segment = text.begin() + static_cast<std::ptrdiff_t>(openings[i] + REFERENCE_OPEN_LENGTH);
        const auto segmentStop = text.begin() + static_cast<std::ptrdiff_t>(segmentEnd);
        const auto close = std::find(segment, segmentStop, ')');
        if (close != segmentStop) {
            const std::string value = ValueOf(std::string(segment, close));
            prepend(close + 1, segmentStop);
            prepend(value.begin(), value.end());
        } else if (!closes.empty()) {
            std::string name(segment, segmentStop);
            const size_t at = closes.back();
            closes.pop_back();
            name.append(reversed.rbegin(),
                        reversed.rbegin() + static_cast<std::ptrdiff_t>(reversed.size() - at - 1));
            reversed.resize(at);
            const std::string value = ValueOf(name);
            prepend(value.begin(), value.end());
        } else {
            prepend(segment, segmentStop);  // unterminated: kept as written
            prepend(REFERENCE_OPEN, REFERENCE_OPEN + REFERENCE_OPEN_LENGTH);
        }
        segmentEnd = openings[i];
    }
    std::string expanded = text.substr(0, openings.front());
    expanded.append(reversed.rbegin(), reversed.rend());
    return expanded;
}

std::string GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}
