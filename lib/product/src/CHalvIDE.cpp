#include "CHalvIDE.h"

#include "CHalvLibrary.h"
#include "CHalvModule.h"
#include "MessageSetRegistrar.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

CHalvIDE* s_instance = nullptr;

}  // namespace

CHalvIDE* CHalvIDE::GetInstance() {
    if (s_instance == nullptr) {
        s_instance = new CHalvIDE();
    }
    return s_instance;
}

void CHalvIDE::DeleteInstance() {
    delete s_instance;
    s_instance = nullptr;
}

// Library files can link a module into a library created before the one that owns it, or into a
// module that its owner destroys first. Every reference is therefore dropped while all modules are
// still alive; after that, each destructor only meets modules it owns.
CHalvIDE::~CHalvIDE() {
    try {
        for (CHalvLibrary* library : m_libraries) {
            for (CHalvModule* module : library->m_modules) {
                if (module->m_library == library) {
                    module->DropReferences();
                }
            }
        }
        for (CHalvModule* module : m_unlinkedModules) {
            module->DropReferences();
        }
        while (!m_unlinkedModules.empty()) {
            delete m_unlinkedModules.back();
            m_unlinkedModules.pop_back();
        }
        while (!m_libraries.empty()) {
            delete m_libraries.back();
            m_libraries.pop_back();
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::~CHalvIDE");
    }
}

CHalvLibrary* CHalvIDE::FindLibrary(const std::string& name) const {
    for (CHalvLibrary* library : m_libraries) {
        if (library->m_name == name) {
            return library;
        }
    }
    return nullptr;
}

CHalvModule* CHalvIDE::GetModule(int32_t id) const {
    try {
        for (CHalvLibrary* library : m_libraries) {
            if (CHalvModule* module = library->FindModule(id)) {
                return module;
            }
        }
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::GetModule");
    }
    return nullptr;
}
