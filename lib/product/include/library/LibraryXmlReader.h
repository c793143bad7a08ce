#pragma once
// Reads one module library file (XML) into the module library.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "library/ModuleIndex.h"
#include "values/PlatformKey.h"

class CHalvIDE;
class CHalvLibrary;
class CHalvModule;
class CHalvProperty;
class CHalvVersion;

// Where the reading stands in the element tree: the open elements, outermost first.
enum class ReaderState : int32_t {
    Outside = 0,
    InLibraries = 1,
    InLibrary = 2,
    InModule = 3,
    InSubModule = 4,
    InModuleProperty = 5,
    InModuleValue = 6,
    InModuleVersion = 7,
    InVersionProperty = 8,
    InVersionValue = 9,
    InSubModuleProperty = 10,
    InSubModuleValue = 11,
    InSubModuleVersion = 12,
    InSubVersionProperty = 13,
    InSubVersionValue = 14,
};

class LibraryXmlReader {
public:
    explicit LibraryXmlReader(CHalvIDE* ide);
    ~LibraryXmlReader();
    LibraryXmlReader(const LibraryXmlReader&) = delete;
    LibraryXmlReader& operator=(const LibraryXmlReader&) = delete;

    // Reads the file into the module library; true when the whole file was read without fault and the
    // module library holds at least one library. Every fault is reported; what was built stays. An
    // exception (out of memory) passes to the caller once the parser and the file are released.
    bool ParseFile(const std::string& path);

    // Called by the parser. Attributes are name/value pairs ended by a null name.
    void OnStartElement(const char* name, const char** attributes);
    void OnEndElement(const char* name);
    void OnCharacterData(const char* data, int length);
    // Reports the file's content as not valid; the reading stops at the element under way.
    void Refuse();

    ReaderState m_state = ReaderState::Outside;
    bool m_ok;
    CHalvIDE* m_ide;
    CHalvLibrary* m_library = nullptr;
    CHalvModule* m_module = nullptr;
    CHalvModule* m_subModule = nullptr;
    CHalvVersion* m_version = nullptr;
    CHalvProperty* m_property = nullptr;
    std::string m_text;
    PlatformKey m_platform = PLATFORM_ALL;
    std::string m_filePath;
    // An exception raised inside a handler, raised again by ParseFile once the parser has returned.
    std::exception_ptr m_exception;
    // Where in the file the element that a handler refused ends.
    uint64_t m_faultEnd = 0;
    // The work of the reading, for those who watch that it stays in proportion to the file.
    struct Statistics {
        size_t feeds = 0;           // blocks handed to the parser
        size_t unlinkedPassed = 0;  // unlinked modules passed over while looking one up in the list
    };
    Statistics m_statistics;

private:
    void OnLibraries(const char** attributes);
    void OnLibrary(const char** attributes);
    void OnModule(const char** attributes);
    void OnVersion(const char** attributes);
    void OnProperty(const char** attributes, bool ofVersion);
    void OnValue(const char** attributes);

    void ReportErrorBeforeChunkEnd(FILE* file);
    void ReferModule(int32_t refId);
    void LinkModule();
    void LinkSubModule();
    void StoreValue();
    bool OpenModuleHasDescendant(int32_t id);
    // A module the reader made stays in the module library's unlinked modules until its first owner
    // lists it. Only such a module is ever linked: a module found again keeps its one owner.
    bool IsUnlinked(const CHalvModule* module) const;
    void Unpark(CHalvModule* module);

    // A Version or Property inside a top-level referring Module belongs to no module; the reader
    // keeps it, with what it holds, until its element ends.
    std::unique_ptr<CHalvVersion> m_strayVersion;
    std::unique_ptr<CHalvProperty> m_strayProperty;
    // The descendants of the open top-level module while it is not part of its library yet.
    ModuleIndex m_openModuleIndex;
    const CHalvModule* m_openModuleIndexed = nullptr;
};
