#include "values/CHalvFileValue.h"

#include "messages/Application.h"

CHalvFileValue::CHalvFileValue(const std::string& text, PlatformKey platform) {
    m_platform = platform;
    SetFromString(text);
}

// The expanded text is one component, whole: separators inside it are not split.
void CHalvFileValue::SetFromString(const std::string& text) {
    m_value.m_components.push_back(Application::GetInstance()->Expand(text));
}

std::string CHalvFileValue::ToString() const {
    return m_value.ToString();
}

int32_t CHalvFileValue::GetLong() const {
    return 0;
}

FilePath CHalvFileValue::GetPath() const {
    return m_value;
}

const std::vector<std::string>* CHalvFileValue::GetList() const {
    return nullptr;
}
