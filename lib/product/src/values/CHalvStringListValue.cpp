/*
 * Keeps a list of strings split from comma-separated text and joins it back with commas.
 */
#include "values/CHalvStringListValue.h"

#include "files/FilePath.h"

namespace {

constexpr char LIST_SEPARATOR = ',';

}  // namespace

CHalvStringListValue::CHalvStringListValue(const std::string& text, PlatformKey platform) {
    m_platform = platform;
    Parse(text);
}

// Appends each non-empty piece between commas, so "a,,b," adds "a" and "b" and empty text adds
// nothing. Nothing is cleared first, so SetFromString adds to the list already held.
void CHalvStringListValue::Parse(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(LIST_SEPARATOR, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            m_value.push_back(text.substr(start, end - start));
        }
        // After the last piece, end is text.size(), so start passes the size and the loop ends.
        start = end + 1;
    }
}

void CHalvStringListValue::SetFromString(const std::string& text) {
    Parse(text);
}

std::string CHalvStringListValue::ToString() const {
    std::string joined;
    for (const std::string& element : m_value) {
        joined += element;
        joined += LIST_SEPARATOR;
    }
    if (!joined.empty()) {
        // Drops the comma after the last element; an empty list gives an empty string.
        joined.pop_back();
    }
    return joined;
}

int32_t CHalvStringListValue::GetLong() const {
    return 0;
}

FilePath CHalvStringListValue::GetPath() const {
    return FilePath();
}

const std::vector<std::string>* CHalvStringListValue::GetList() const {
    return &m_value;
}
