#pragma once

#include "values/CHalvValue.h"

// A value of a property of type "long": a 32-bit signed integer read from the text.
class CHalvLongValue : public CHalvValue {
public:
    CHalvLongValue(const std::string& text, PlatformKey platform);

    // Leading white space, an optional sign and the decimal digits that follow; the rest is ignored.
    // No digit gives 0; a number outside the 32-bit range gives the nearest bound.
    static int32_t ParseNumber(const std::string& text);

    void SetFromString(const std::string& text) override;
    std::string ToString() const override;
    int32_t GetLong() const override;
    FilePath GetPath() const override;
    const std::vector<std::string>* GetList() const override;

    int32_t m_value = 0;
};
