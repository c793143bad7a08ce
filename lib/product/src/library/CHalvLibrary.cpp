/*
 * Holds a named library's module list, which can include modules owned by another library, and
 * answers lookups by id or by module through an index kept over that list. AppendModule keeps list
 * and index in step, and ReportTo gives the index a ModuleHolders record with this library's rank,
 * then brings the index up to date.
 */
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
        m_index.Release();
        m_toolModules.clear();
        for (CHalvModule*& module : m_modules) {
            // Linked modules, whose m_library names another library, are left to that library;
            // every slot is nulled either way.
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
    return m_index.Find(m_modules, id);
}

bool CHalvLibrary::Holds(const CHalvModule* module) const {
    return m_index.Holds(m_modules, module);
}

void CHalvLibrary::AppendModule(CHalvModule* module) {
    m_modules.push_back(module);
    try {
        m_index.Update(m_modules);
    } catch (...) {
        m_modules.pop_back();  // the module keeps the owner it had; the index is left to a rebuild
        throw;
    }
}

void CHalvLibrary::ReportTo(ModuleHolders* holders, size_t rank) {
    m_index.ReportTo(holders, rank);
    m_index.Update(m_modules);
}

void CHalvLibrary::ReleaseIndex() {
    m_index.Release();
}
