#pragma once
// A named, typed property of a module or a version, with at most one value per platform.

#include <cstdint>
#include <string>
#include <vector>

#include "values/PlatformKey.h"

class CHalvValue;

class CHalvProperty {
public:
    // Property types; every type text outside the four known ones is PROPERTY_UNKNOWN.
    enum Type : int32_t {
        PROPERTY_STRING = 1,
        PROPERTY_LONG = 2,
        PROPERTY_PATH = 3,
        PROPERTY_LIST = 4,
        PROPERTY_UNKNOWN = 5,
    };

    CHalvProperty(const std::string& name, const std::string& type);
    ~CHalvProperty();
    CHalvProperty(const CHalvProperty&) = delete;
    CHalvProperty& operator=(const CHalvProperty&) = delete;

    static int32_t TypeFromName(const std::string& type);
    // Changes the type of values created from now on; existing values keep their class.
    void SetType(const std::string& type);
    std::string GetName() const;
    // Sets the value of that platform from the text: the existing one takes it, else a new value of
    // the property's type is appended. A property of unknown type drops the text.
    void AddValue(const std::string& text, PlatformKey platform);

    std::vector<CHalvValue*> m_values;  // owned, at most one per platform key
    std::string m_name;
    int32_t m_type;
};
