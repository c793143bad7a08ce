#include "library/CHalvLibrary.h"

#include "library/CHalvModule.h"
#include "messages/MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

}  // namespace

CHalvLibrary::CHalvLibrary(const std::string& name) : m_name(name) {}

CHalvLibrary::~CHalvLibrary() {
    try {
        m_toolModules.clear();
        for (CHalvModule*& module : m_modules) {
            if (module->m_library == this) {
                delete module;
            }
            module = nullptr;
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvLibrary::~CHalvLibrary");
    }
}

std::string CHalvLibrary::GetName() const {
    return m_name;
}

CHalvModule* CHalvLibrary::FindModule(int32_t id) const {
    for (CHalvModule* module : m_modules) {
        if (module->m_id == id) {
            return module;
        }
        if (CHalvModule* child = module->FindChild(id)) {
            return child;
        }
    }
    return nullptr;
}
