/*
 * Stores a named property with one value per platform, each built as the string, long, path or
 * list class that the property's type selects. The type comes from its text name, at construction
 * or through SetType; an unrecognised name gives PROPERTY_UNKNOWN, under which AddValue stores
 * nothing. Values are raw pointers that the destructor deletes.
 */
#include "library/CHalvProperty.h"

#include <memory>

#include "messages/MessageSetRegistrar.h"
#include "values/CHalvFileValue.h"
#include "values/CHalvLongValue.h"
#include "values/CHalvStringListValue.h"
#include "values/CHalvStringValue.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

struct TypeName {
    const char* text;
    int32_t type;
};

const TypeName TYPE_NAMES[] = {
    {"string", CHalvProperty::PROPERTY_STRING},
    {"long", CHalvProperty::PROPERTY_LONG},
    {"path", CHalvProperty::PROPERTY_PATH},
    {"list", CHalvProperty::PROPERTY_LIST},
};

std::unique_ptr<CHalvValue> NewValue(int32_t type, const std::string& text, PlatformKey platform) {
    switch (type) {
        case CHalvProperty::PROPERTY_STRING:
            return std::make_unique<CHalvStringValue>(text, platform);
        case CHalvProperty::PROPERTY_LONG:
            return std::make_unique<CHalvLongValue>(text, platform);
        case CHalvProperty::PROPERTY_PATH:
            return std::make_unique<CHalvFileValue>(text, platform);
        case CHalvProperty::PROPERTY_LIST:
            return std::make_unique<CHalvStringListValue>(text, platform);
        default:
            return nullptr;
    }
}

}  // namespace

CHalvProperty::CHalvProperty(const std::string& name, const std::string& type)
    : m_name(name), m_type(TypeFromName(type)) {}

CHalvProperty::~CHalvProperty() {
    try {
        for (CHalvValue*& value : m_values) {
            delete value;
            value = nullptr;
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvProperty::~CHalvProperty");
    }
}

// Exact, case-sensitive match against TYPE_NAMES: "long" gives PROPERTY_LONG, while "Long" gives
// PROPERTY_UNKNOWN.
int32_t CHalvProperty::TypeFromName(const std::string& type) {
    for (const TypeName& known : TYPE_NAMES) {
        if (type == known.text) {
            return known.type;
        }
    }
    return PROPERTY_UNKNOWN;
}

// Only values created afterwards take the new type; values already held keep their class.
void CHalvProperty::SetType(const std::string& type) {
    m_type = TypeFromName(type);
}

std::string CHalvProperty::GetName() const {
    return m_name;
}

void CHalvProperty::AddValue(const std::string& text, PlatformKey platform) {
    for (CHalvValue* value : m_values) {
        // A second value for the same platform overwrites the first through SetFromString, so
        // AddValue never adds a second entry for one platform.
        if (value->m_platform == platform) {
            value->SetFromString(text);
            return;
        }
    }
    if (std::unique_ptr<CHalvValue> value = NewValue(m_type, text, platform)) {
        // The pointer is stored before release so that, if push_back throws, the unique_ptr still
        // deletes the value.
        m_values.push_back(value.get());
        value.release();
    }
}
