#pragma once

#include "values/CHalvValue.h"
#include "files/FilePath.h"

// A value of a property of type "path": every text given, expanded, is one more component.
class CHalvFileValue : public CHalvValue {
public:
    CHalvFileValue(const std::string& text, PlatformKey platform);

    void SetFromString(const std::string& text) override;
    std::string ToString() const override;
    int32_t GetLong() const override;
    FilePath GetPath() const override;
    const std::vector<std::string>* GetList() const override;

    FilePath m_value;
};
