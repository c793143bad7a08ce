#pragma once

#include "values/CHalvValue.h"

// A value of a property of type "list": the texts between commas.
class CHalvStringListValue : public CHalvValue {
public:
    CHalvStringListValue(const std::string& text, PlatformKey platform);

    // Appends the non-empty pieces of the text between commas, untrimmed.
    void Parse(const std::string& text);

    void SetFromString(const std::string& text) override;
    // The elements joined with ",".
    std::string ToString() const override;
    int32_t GetLong() const override;
    FilePath GetPath() const override;
    const std::vector<std::string>* GetList() const override;

    std::vector<std::string> m_value;
};
