/*
 * Holds a named version of a module with its own properties, and binds the four command properties
 * by name when validated. Validate points each command member at the property whose name matches,
 * then reports at most one missing-command error. ReportMissingCommand can be called again later
 * to repeat that report without binding again; it returns false after reporting and true when
 * nothing is lacking.
 */
#include "library/CHalvVersion.h"

#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "messages/MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

struct VersionProperty {
    const char* name;
    CHalvProperty* CHalvVersion::*member;
};

const VersionProperty VERSION_PROPERTIES[] = {
    {"LaunchCommand", &CHalvVersion::m_launchCommand},
    {"OpenCommand", &CHalvVersion::m_openCommand},
    {"MVSGetVariablesCommand", &CHalvVersion::m_mvsGetVariablesCommand},
    {"MVSAddPortsCommand", &CHalvVersion::m_mvsAddPortsCommand},
};

}  // namespace

CHalvVersion::CHalvVersion(const std::string& name) : m_name(name) {}

CHalvVersion::~CHalvVersion() {
    try {
        for (CHalvProperty*& property : m_properties) {
            delete property;
            property = nullptr;
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvVersion::~CHalvVersion");
    }
}

std::string CHalvVersion::GetName() const {
    return m_name;
}

CHalvProperty* CHalvVersion::FindProperty(const std::string& name) const {
    return m_propertyIndex.Find(m_properties, name);
}

void CHalvVersion::Validate() {
    for (CHalvProperty* property : m_properties) {
        for (const VersionProperty& known : VERSION_PROPERTIES) {
            // With two properties of the same name, the one later in m_properties is bound.
            if (property->m_name == known.name) {
                this->*known.member = property;
            }
        }
    }
    ReportMissingCommand();
}

bool CHalvVersion::ReportMissingCommand() const {
    if (!LacksCommand()) {
        return true;
    }
    const std::string moduleName = m_module != nullptr ? Msg::Shown(m_module->m_name) : std::string();
    const std::string name = Msg::Shown(m_name);
    // A missing launch command is reported first; the open-command message is chosen only when a
    // launch command is bound.
    g_msg->Error(m_launchCommand == nullptr ? MSG_NO_VALID_LAUNCH_COMMAND : MSG_NO_VALID_OPEN_COMMAND,
                 moduleName.c_str(), name.c_str());
    return false;
}
