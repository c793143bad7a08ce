#include "library/CHalvModule.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "library/LoadingWork.h"
#include "library/ModuleIndex.h"
#include "messages/Application.h"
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

// Depth-first pre-order walk over the descendants. Ownership is a tree, so a module reached through
// owning links alone is met once; only below a reference can a module be met again, and only there
// are the modules met remembered. A search over owned modules thus allocates no set.
// Each child passed, met again or not, is charged to the work when one is given.
template <typename Match>
CHalvModule* SearchDescendants(const CHalvModule* root, Match match, LoadingWork* work = nullptr) {
    if (root->m_children.empty()) {
        return nullptr;
    }
    struct Step {
        const CHalvModule* module;
        size_t next;
        bool belowReference;
    };
    std::unordered_set<const CHalvModule*> seen;
    std::vector<Step> path{{root, 0, false}};
    while (!path.empty()) {
        Step& step = path.back();
        if (step.next == step.module->m_children.size()) {
            path.pop_back();
            continue;
        }
        CHalvModule* child = step.module->m_children[step.next++];
        if (work != nullptr) {
            work->Charge(1);
        }
        const bool belowReference = step.belowReference || child->m_parent != step.module;
        if (belowReference && !seen.insert(child).second) {
            continue;
        }
        if (match(child)) {
            return child;
        }
        path.push_back({child, 0, belowReference});
    }
    return nullptr;
}

}  // namespace

CHalvModule::CHalvModule(int32_t id, const std::string& name, const std::string& vendor)
    : m_id(id), m_name(name), m_vendor(vendor) {}

CHalvModule::~CHalvModule() {
    try {
        for (ModuleIndex* index : m_heldBy) {
            index->Forget(this);
        }
        for (CHalvProperty*& property : m_properties) {
            delete property;
            property = nullptr;
        }
        for (CHalvVersion*& version : m_versions) {
            delete version;
            version = nullptr;
        }
        // A file can chain owned modules to any depth, so they are not destroyed by recursion: walk
        // down to a module whose owned children are all gone, destroy it (its destructor finds
        // nothing left to walk) and go on from its parent. Each slot is cleared as it is passed.
        CHalvModule* module = this;
        m_walkNext = 0;
        while (true) {
            if (module->m_walkNext < module->m_children.size()) {
                CHalvModule*& slot = module->m_children[module->m_walkNext++];
                CHalvModule* child = slot;
                slot = nullptr;
                if (child != nullptr && child->m_parent == module) {
                    child->m_walkNext = 0;
                    module = child;
                }
            } else if (module == this) {
                break;
            } else {
                CHalvModule* parent = module->m_parent;
                delete module;
                module = parent;
            }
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

void CHalvModule::AppendChild(CHalvModule* child) {
    // Room first, so that once the indexes have taken the child in, listing it cannot fail.
    if (m_children.size() == m_children.capacity()) {
        m_children.reserve(2 * m_children.size() + 1);
    }
    size_t told = 0;
    try {
        for (; told < m_heldBy.size(); ++told) {
            m_heldBy[told]->ChildAppended(this, child);
        }
    } catch (...) {
        // The indexes told before the one that failed took in a child that is not listed: they
        // are rebuilt from the lists, as the failed one is.
        for (size_t i = 0; i < told; ++i) {
            m_heldBy[i]->SetLost(true);
        }
        throw;
    }
    m_children.push_back(child);
}

CHalvModule* CHalvModule::FindChild(int32_t id) const {
    return SearchDescendants(this, [id](const CHalvModule* module) { return module->m_id == id; });
}

bool CHalvModule::HasDescendant(const CHalvModule* module, LoadingWork& work) const {
    return SearchDescendants(
               this, [module](const CHalvModule* candidate) { return candidate == module; }, &work) !=
           nullptr;
}

CHalvVersion* CHalvModule::FindVersion(const std::string& name) const {
    if (CHalvVersion* version = m_versionIndex.Find(m_versions, name)) {
        return version;
    }
    return m_defaultVersion;
}

CHalvProperty* CHalvModule::FindProperty(const std::string& name) const {
    return m_propertyIndex.Find(m_properties, name);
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
    if (ReportMissingProperty() != 0) {
        return -1;
    }
    ResolveDefaultVersion();
    for (CHalvVersion* version : m_versions) {
        version->Validate();
    }
    return 0;
}

int32_t CHalvModule::ReportMissingProperty() const {
    for (const ModuleProperty& known : MODULE_PROPERTIES) {
        if (known.missingCode != 0 && this->*known.member == nullptr) {
            g_msg->Error(known.missingCode, Msg::Shown(m_name).c_str());
            return -1;
        }
    }
    return 0;
}

void CHalvModule::DropOwnReferences() {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [this](const CHalvModule* child) { return child->m_parent != this; }),
                     m_children.end());
}

// Allocates nothing, so that it cannot fail inside a destructor, and needs no stack: once its
// references are gone, every child is owned and its m_parent leads back.
void CHalvModule::DropReferences() {
    CHalvModule* module = this;
    DropOwnReferences();
    m_walkNext = 0;
    while (true) {
        if (module->m_walkNext < module->m_children.size()) {
            CHalvModule* child = module->m_children[module->m_walkNext++];
            child->DropOwnReferences();
            child->m_walkNext = 0;
            module = child;
        } else if (module == this) {
            break;
        } else {
            module = module->m_parent;
        }
    }
}
