#pragma once
// The module library: every library read from the installation's library files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/LoadingWork.h"
#include "library/ModuleHolders.h"
#include "library/NameIndex.h"

class CHalvLibrary;
class CHalvModule;

class CHalvIDE {
public:
    // The process-wide instance, created on the first call.
    static CHalvIDE* GetInstance();
    // Destroys the instance, if any; the next GetInstance creates a fresh one.
    static void DeleteInstance();

    CHalvIDE(const CHalvIDE&) = delete;
    CHalvIDE& operator=(const CHalvIDE&) = delete;

    // The first library of exactly that name, or null.
    CHalvLibrary* FindLibrary(const std::string& name) const;
    // The module of that id in the first library, in creation order, that holds it; null when none.
    CHalvModule* GetModule(int32_t id) const;

    // Reads the default library, the user library and the further library files of the library and
    // user folders, then validates the tool modules. Returns m_loadOk. Once per instance.
    bool Load();
    // Reads every library file of the folder; true when all of them were read or the folder does not
    // exist, false for an empty folder text or when a file failed.
    bool LoadAdditionalLibs(const std::string& folder, bool userKey);
    // Validates every tool module and computes each one's next SHM key; clears m_loadOk on failure.
    void ResolveModules();
    // Decrypts an encrypted library file into a new temporary file, whose name it returns (empty on
    // failure). The caller removes the file.
    std::string DecryptLibrary(const std::string& libraryFile, bool userKey);

    std::vector<CHalvLibrary*> m_libraries;  // owned, in creation order
    std::string m_root = "$(HALVORO_DIR)";
    std::string m_userLibraryPath;
    bool m_loadOk = true;
    // Modules the reader made and has not linked (yet): their element is still open, a fault ended the
    // reading inside it, or the library already uses their id. Owned here, released before the
    // libraries.
    std::vector<CHalvModule*> m_unlinkedModules;
    // The work that reading the library files has taken and may take; lookups, which change
    // nothing of the module library, are charged too.
    mutable LoadingWork m_loadingWork;

private:
    CHalvIDE() = default;
    ~CHalvIDE();

    NameIndex<CHalvLibrary> m_libraryIndex;
    // The first library of each id, told by the libraries that report to it: those of
    // m_libraries up to m_librariesReporting.
    mutable ModuleHolders m_holders;
    mutable size_t m_librariesReporting = 0;

    // Reads one library file with its own reader.
    bool ReadLibraryFile(const std::string& path);
    // Decrypts, reads and removes one encrypted library file. False when it could not be decrypted or read.
    bool ReadEncryptedLibraryFile(const std::string& path, bool userKey);
};
