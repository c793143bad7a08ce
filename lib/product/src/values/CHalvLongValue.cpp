/*
 * Holds a 32-bit integer parsed leniently from text and gives it as a number or as decimal text,
 * with an empty path and no list.
 */
#include "values/CHalvLongValue.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "files/FilePath.h"
#include "messages/FormatToBuffer.h"

CHalvLongValue::CHalvLongValue(const std::string& text, PlatformKey platform) {
    m_platform = platform;
    SetFromString(text);
}

// Skips leading white space, takes one optional sign, then reads digits up to the first other
// character. Text with no digits gives 0, and a value past the 32-bit range saturates.
int32_t CHalvLongValue::ParseNumber(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulate the magnitude in 64 bits and stop growing once past the range, so any number of
    // digits is read without overflow.
    constexpr int64_t LIMIT = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // Once it is above LIMIT the magnitude stops growing, at most LIMIT * 10 + 9, well inside
        // 64 bits.
        if (magnitude <= LIMIT) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
    }
    if (negative) {
        // "-2147483648" gives exactly the minimum, while "2147483648" saturates to the maximum.
        return magnitude >= LIMIT ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= LIMIT ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

void CHalvLongValue::SetFromString(const std::string& text) {
    m_value = ParseNumber(text);
}

std::string CHalvLongValue::ToString() const {
    // 16 bytes fit the longest result, "-2147483648", and its terminator.
    char text[16];
    FormatToBuffer(text, sizeof text, "%ld", static_cast<long>(m_value));
    return text;
}

int32_t CHalvLongValue::GetLong() const {
    return m_value;
}

FilePath CHalvLongValue::GetPath() const {
    return FilePath();
}

const std::vector<std::string>* CHalvLongValue::GetList() const {
    return nullptr;
}
