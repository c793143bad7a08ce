#pragma once
// A typed property value, given for one platform.

#include <cstdint>
#include <string>
#include <vector>

#include "values/PlatformKey.h"

class FilePath;

class CHalvValue {
public:
    CHalvValue() = default;
    CHalvValue(const CHalvValue&) = delete;
    CHalvValue& operator=(const CHalvValue&) = delete;

    // Sets or extends the value from a text.
    virtual void SetFromString(const std::string& text) = 0;
    virtual std::string ToString() const = 0;
    // The integer of a long value; 0 for every other class.
    virtual int32_t GetLong() const = 0;
    // A copy of the path of a file value; an empty path for every other class.
    virtual FilePath GetPath() const = 0;
    // The elements of a list value; null for every other class.
    virtual const std::vector<std::string>* GetList() const = 0;

    virtual ~CHalvValue() = default;

    // Set by the creator right after construction and never changed afterwards.
    PlatformKey m_platform = PLATFORM_ALL;
};
