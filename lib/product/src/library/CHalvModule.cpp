#include "library/CHalvModule.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "messages/Application.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "messages/FormatToBuffer.h"
#include "messages/MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

struct ModuleProperty {
    const char* name;
    CHalvProperty* CHalvModule::*member;
    int32_t missingCode;  // 0 for an optional property
};

// Required ones first, in the order they are checked.
const ModuleProperty MODULE_PROPERTIES[] = {
    {"SHMKey", &CHalvModule::m_shmKey, MSG_NO_VALID_SHM_KEY},
    {"LibraryPath", &CHalvModule::m_libraryPath, MSG_NO_VALID_INSTALLATION_PATH},
    {"DataTypes", &CHalvModule::m_dataTypes, MSG_NO_VALID_DATA_TYPES},
    {"Dirs", &CHalvModule::m_dirs, MSG_NO_VALID_PORT_DIRECTIONS},
    {"CosimModes", &CHalvModule::m_cosimModes, MSG_NO_VALID_COSIMULATION_MODES},
    {"Options", &CHalvModule::m_options, 0},
    {"Icon", &CHalvModule::m_icon, 0},
    {"Connector", &CHalvModule::m_connector, 0},
    {"Simulator", &CHalvModule::m_simulator, 0},
};

// Depth-first pre-order walk over the descendants, each visited once: a module listed by several
// modules is searched only the first time, which keeps the walk linear in the number of modules.
template <typename Match>
CHalvModule* SearchDescendants(const CHalvModule* root, Match match) {
    if (root->m_children.empty()) {
        return nullptr;
    }
    std::unordered_set<const CHalvModule*> seen{root};
    std::vector<std::pair<const CHalvModule*, size_t>> path{{root, 0}};
    while (!path.empty()) {
        const CHalvModule* module = path.back().first;
        const size_t next = path.back().second++;
        if (next == module->m_children.size()) {
            path.pop_back();
            continue;
        }
        CHalvModule* child = module->m_children[next];
        if (!seen.insert(child).second) {
            continue;
        }
        if (match(child)) {
            return child;
        }
        path.emplace_back(child, 0);
    }
    return nullptr;
}

}  // namespace

CHalvModule::CHalvModule(int32_t id, const std::string& name, const std::string& vendor)
    : m_id(id), m_name(name), m_vendor(vendor) {}

CHalvModule::~CHalvModule() {
    try {
        for (CHalvProperty*& property : m_properties) {
            delete property;
            property = nullptr;
        }
        for (CHalvVersion*& version : m_versions) {
            delete version;
            version = nullptr;
        }
        for (CHalvModule*& child : m_children) {
            if (child->m_parent == this) {
                delete child;
            }
            child = nullptr;
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvModule::~CHalvModule");
    }
}

std::string CHalvModule::GetIdText() const {
    char text[16];
    FormatToBuffer(text, sizeof text, "%ld", static_cast<long>(m_id));
    return text;
}

std::string CHalvModule::GetName() const {
    return m_name;
}

std::string CHalvModule::GetVendor() const {
    return m_vendor;
}

CHalvModule* CHalvModule::FindChild(int32_t id) const {
    return SearchDescendants(this, [id](const CHalvModule* module) { return module->m_id == id; });
}

bool CHalvModule::HasDescendant(const CHalvModule* module) const {
    return SearchDescendants(this, [module](const CHalvModule* candidate) { return candidate == module; }) !=
           nullptr;
}

CHalvVersion* CHalvModule::FindVersion(const std::string& name) const {
    for (CHalvVersion* version : m_versions) {
        if (version->m_name == name) {
            return version;
        }
    }
    return m_defaultVersion;
}

CHalvProperty* CHalvModule::FindProperty(const std::string& name) const {
    return CHalvProperty::FindIn(m_properties, name);
}

void CHalvModule::ResolveDefaultVersion() {
    const std::string wanted = Application::GetInstance()->GetValue("DefaultVersion" + GetIdText());
    for (CHalvVersion* version : m_versions) {
        if (version->m_name == wanted) {
            m_defaultVersion = version;
        }
    }
}

int32_t CHalvModule::Validate() {
    for (CHalvProperty* property : m_properties) {
        for (const ModuleProperty& known : MODULE_PROPERTIES) {
            if (property->m_name == known.name) {
                this->*known.member = property;
            }
        }
    }
    for (const ModuleProperty& known : MODULE_PROPERTIES) {
        if (known.missingCode != 0 && this->*known.member == nullptr) {
            g_msg->Error(known.missingCode, m_name.c_str());
            return -1;
        }
    }
    ResolveDefaultVersion();
    for (CHalvVersion* version : m_versions) {
        version->Validate();
    }
    return 0;
}

// Allocates nothing, so that it cannot fail inside a destructor.
void CHalvModule::DropReferences() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [this](const CHalvModule* child) { return child->m_parent != this; }),
                     m_children.end());
    for (CHalvModule* child : m_children) {
        child->DropReferences();
    }
}
