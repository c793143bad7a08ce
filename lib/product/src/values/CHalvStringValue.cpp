/*
 * Holds text exactly as given and returns it unchanged; as a number it is always 0, and it has an
 * empty path and no list.
 */
#include "values/CHalvStringValue.h"

#include "files/FilePath.h"

CHalvStringValue::CHalvStringValue(const std::string& text, PlatformKey platform) {
    m_platform = platform;
    SetFromString(text);
}

void CHalvStringValue::SetFromString(const std::string& text) {
    m_value = text;
}

std::string CHalvStringValue::ToString() const {
    return m_value;
}

int32_t CHalvStringValue::GetLong() const {
    return 0;
}

FilePath CHalvStringValue::GetPath() const {
    return FilePath();
}

const std::vector<std::string>* CHalvStringValue::GetList() const {
    return nullptr;
}
