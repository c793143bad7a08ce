#pragma once

#include "values/CHalvValue.h"

// A value of a property of type "string": the text as given.
class CHalvStringValue : public CHalvValue {
public:
    CHalvStringValue(const std::string& text, PlatformKey platform);

    void SetFromString(const std::string& text) override;
    std::string ToString() const override;
    int32_t GetLong() const override;
    FilePath GetPath() const override;
    const std::vector<std::string>* GetList() const override;

    std::string m_value;
};
