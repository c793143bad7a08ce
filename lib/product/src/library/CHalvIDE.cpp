#include "library/CHalvIDE.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "cipher/Cipher.h"
#include "cipher/LibraryKeyTable.h"
#include "files/FilePath.h"
#include "files/TemporaryFileRemoval.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "library/LibraryXmlReader.h"
#include "messages/Application.h"
#include "messages/MessageSetRegistrar.h"
#include "values/CHalvValue.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

CHalvIDE* s_instance = nullptr;

constexpr char LIBRARY_FOLDER[] = "\\library";
constexpr char DEFAULT_LIBRARY[] = "\\library\\modules.hvx";
constexpr char FALLBACK_USER_LIBRARY[] = "\\library\\modules.hvf";
constexpr char USER_LIBRARY_VARIABLE[] = "UserModulesLibraryXMLFormat";
constexpr char USER_FOLDER_VARIABLE[] = "UserAdditionalLibsFolder";
constexpr char LIBRARY_EXTENSION_PATTERN[] = "hv?";
constexpr char ENCRYPTED_EXTENSION[] = "hvx";
constexpr char TEMPORARY_PREFIX[] = "mod";

// The module's SHM key: its value given for all platforms, 0 without one.
int32_t ShmKey(const CHalvModule* module) {
    if (module->m_shmKey != nullptr) {
        for (const CHalvValue* value : module->m_shmKey->m_values) {
            if (value->m_platform == PLATFORM_ALL) {
                return value->GetLong();
            }
        }
    }
    return 0;
}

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
            library->ReleaseIndex();
        }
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
    return m_libraryIndex.Find(m_libraries, name);
}

// The libraries are asked in creation order; the holders name the first one that can answer, and
// the others are asked only when it does not (a library whose modules were listed by hand, or whose
// index a failure left knowing of a module that is not there). While a file is read every module
// joins its library through the reader, so the holders know every id, and each library asked in
// turn is charged as work. An index that lost track of its modules is brought up to date first.
CHalvModule* CHalvIDE::GetModule(int32_t id) const {
    try {
        for (; m_librariesReporting < m_libraries.size(); ++m_librariesReporting) {
            m_libraries[m_librariesReporting]->ReportTo(&m_holders, m_librariesReporting);
        }
        for (size_t updated = 0; !m_holders.Complete() && updated < m_libraries.size(); ++updated) {
            m_libraries.at(m_holders.LostRank())->UpdateIndex();
        }
        const size_t first = m_holders.Complete() ? m_holders.First(id) : 0;
        if (first != ModuleHolders::NONE) {
            if (CHalvModule* module = m_libraries[first]->FindModule(id)) {
                return module;
            }
        } else if (m_loadingWork.IsCounting()) {
            return nullptr;
        }
        for (CHalvLibrary* library : m_libraries) {
            m_loadingWork.Charge(1);
            if (CHalvModule* module = library->FindModule(id)) {
                return module;
            }
        }
    } catch (const LoadingWork::Exceeded&) {
        // The reader whose work it is reports it.
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::GetModule");
    }
    return nullptr;
}

bool CHalvIDE::ReadLibraryFile(const std::string& path) {
    LibraryXmlReader reader(this);
    return reader.ParseFile(path);
}

bool CHalvIDE::ReadEncryptedLibraryFile(const std::string& path, bool userKey) {
    const std::string plain = DecryptLibrary(path, userKey);
    if (plain.empty()) {
        return false;
    }
    const TemporaryFileRemoval removal(plain);
    return ReadLibraryFile(plain);
}

std::string CHalvIDE::DecryptLibrary(const std::string& libraryFile, bool userKey) {
    const FilePath plain = FilePath::CreateTemporary(TEMPORARY_PREFIX);
    Cipher cipher;
    {
        const std::vector<int32_t> table =
            ReadLibraryKeyTable(userKey ? UserLibraryKeyTable : DefaultLibraryKeyTable);
        const std::string key = BuildTextFromPairs(table.empty() ? nullptr : table.data());
        cipher.SetKey(key.c_str(), key.size());
    }
    // A file that cannot be read leaves the temporary file empty, which the reader then refuses.
    cipher.DecryptFile(libraryFile.c_str(), plain.ToString().c_str());
    if (!plain.Exists()) {
        g_msg->Error(MSG_CANNOT_DECRYPT_LIBRARY, libraryFile.c_str());
        return std::string();
    }
    return plain.ToString();
}

bool CHalvIDE::Load() {
    try {
        Application* application = Application::GetInstance();
        const std::string root = application->Expand(m_root);
        const std::string defaultLibrary = root + DEFAULT_LIBRARY;
        if (!FilePath(defaultLibrary).Exists()) {
            g_msg->Error(MSG_CANNOT_LOAD_LIBRARY_FILE, defaultLibrary.c_str());
            m_loadOk = false;
            return false;
        }
        g_msg->Info(MSG_LOADING_LIBRARY_FILE, defaultLibrary.c_str());
        if (!ReadEncryptedLibraryFile(defaultLibrary, false)) {
            m_loadOk = false;
            return false;
        }

        std::string userLibrary;
        bool userKey = false;
        const std::string configured = application->Expand(application->GetValue(USER_LIBRARY_VARIABLE));
        if (!configured.empty()) {
            if (FilePath(configured).Exists()) {
                userLibrary = configured;
                userKey = true;
            } else {
                g_msg->Warning(MSG_CANNOT_LOAD_USER_LIBRARY, 0, configured.c_str());
            }
        }
        if (userLibrary.empty()) {
            const std::string fallback = application->Expand(m_root) + FALLBACK_USER_LIBRARY;
            if (FilePath(fallback).Exists()) {
                userLibrary = fallback;
            }
        }
        if (!userLibrary.empty()) {
            m_userLibraryPath = userLibrary;
            g_msg->Info(MSG_LOADING_LIBRARY_FILE, userLibrary.c_str());
            const FilePath userPath(userLibrary);
            if (userPath.GetExtension() == ENCRYPTED_EXTENSION) {
                if (!userPath.Exists()) {
                    g_msg->Error(MSG_NO_VALID_LIBRARY_FILE);
                    m_loadOk = false;
                    return false;
                }
                const std::string plain = DecryptLibrary(userLibrary, userKey);
                if (plain.empty()) {
                    m_loadOk = false;
                    return false;
                }
                const TemporaryFileRemoval removal(plain);
                m_loadOk = ReadLibraryFile(plain);
            } else {
                m_loadOk = ReadLibraryFile(userLibrary);
            }
        }

        LoadAdditionalLibs(root + LIBRARY_FOLDER, false);
        LoadAdditionalLibs(application->Expand(application->GetValue(USER_FOLDER_VARIABLE)), true);
        if (m_loadOk) {
            ResolveModules();
        }
        return m_loadOk;
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::Load");
        m_loadOk = false;
        return false;
    }
}

bool CHalvIDE::LoadAdditionalLibs(const std::string& folder, bool userKey) {
    try {
        if (folder.empty()) {
            return false;
        }
        const FilePath folderPath(folder);
        if (!folderPath.Exists()) {
            return true;
        }
        const std::vector<FilePath> files = folderPath.ListFiles(LIBRARY_EXTENSION_PATTERN);
        // Compared as text: a root written with a trailing separator names the default library in a
        // form that no listed name has, and the library is then read again.
        const std::string skip = Application::GetInstance()->Expand(m_root) + DEFAULT_LIBRARY;
        bool result = true;
        for (const FilePath& file : files) {
            const std::string full = file.GetFullName();
            if (full == skip) {
                continue;
            }
            g_msg->Info(MSG_LOADING_LIBRARY_FILE, full.c_str());
            const bool read = file.GetExtension() == ENCRYPTED_EXTENSION
                                  ? ReadEncryptedLibraryFile(full, userKey)
                                  : ReadLibraryFile(full);
            if (!read) {
                result = false;
            }
        }
        return result;
    } catch (...) {
        g_msg->Error(MSG_EXCEPTION_CATCHED, "CHalvIDE::LoadAdditionalLibs");
        return false;
    }
}

// A library can list one module among its tools any number of times, and each listing is validated
// and reports what it finds. Nothing a module holds changes between two of its listings, so a
// module listed again only reports again what its first validation reported.
void CHalvIDE::ResolveModules() {
    struct Validation {
        int32_t result;
        std::vector<const CHalvVersion*> incomplete;  // the versions that report a missing command
    };
    std::unordered_map<const CHalvModule*, Validation> validations;
    bool failed = false;
    for (CHalvLibrary* library : m_libraries) {
        for (CHalvModule* module : library->m_toolModules) {
            auto validation = validations.find(module);
            if (validation == validations.end()) {
                Validation first{module->Validate(), {}};
                if (first.result == 0) {
                    for (const CHalvVersion* version : module->m_versions) {
                        if (version->LacksCommand()) {
                            first.incomplete.push_back(version);
                        }
                    }
                }
                validation = validations.emplace(module, std::move(first)).first;
            } else if (module->ReportMissingProperty() == 0) {
                for (const CHalvVersion* version : validation->second.incomplete) {
                    version->ReportMissingCommand();
                }
            }
            if (validation->second.result != 0) {
                failed = true;
            }
        }
    }
    if (failed) {
        m_loadOk = false;
        return;
    }
    // Each bound is the smallest key of the library's tool modules above the module's own: with
    // the keys read once and sorted, one binary search per module.
    std::unordered_map<const CHalvModule*, int32_t> moduleKeys;
    std::vector<int32_t> keys;
    std::vector<int32_t> sorted;
    for (CHalvLibrary* library : m_libraries) {
        keys.clear();
        for (const CHalvModule* module : library->m_toolModules) {
            auto known = moduleKeys.find(module);
            if (known == moduleKeys.end()) {
                known = moduleKeys.emplace(module, ShmKey(module)).first;
            }
            keys.push_back(known->second);
        }
        sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < keys.size(); ++i) {
            const auto above = std::upper_bound(sorted.begin(), sorted.end(), keys[i]);
            library->m_toolModules[i]->m_nextShmKey =
                above != sorted.end() ? *above : std::numeric_limits<int32_t>::max();
        }
    }
}
