#include "library/LibraryXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "files/FileOpen.h"
#include "library/CHalvIDE.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "messages/MessageSetRegistrar.h"
#include "values/CHalvLongValue.h"

namespace {

const MessageSetRegistrar s_baseMessages(BASE_MESSAGES);
const MessageSetRegistrar s_libraryMessages(LIBRARY_MESSAGES);

// A fault ends the reading at the end of the 512-byte chunk of the file in which it stands, as when
// the file was handed to the parser a chunk at a time.
constexpr uint64_t CHUNK_SIZE = 512;
// The parser scans an unfinished token again whenever it is handed more bytes: blocks that double
// in size keep a long name or value from being scanned once per small piece.
constexpr size_t FIRST_BLOCK = 64 * 1024;
constexpr size_t LARGEST_BLOCK = 64 * 1024 * 1024;
constexpr uint64_t WHOLE_FILE = std::numeric_limits<uint64_t>::max();
constexpr int32_t MAXIMUM_MODULE_LEVELS = 2;

enum class StartAction {
    Libraries,
    Library,
    Module,
    ModuleProperty,
    VersionProperty,
    Version,
    Value,
    TooDeep
};

struct StartRule {
    ReaderState state;
    const char* element;
    ReaderState next;
    StartAction action;
};

using S = ReaderState;

// Every element the format allows, by the state it may open in; anything else is refused.
const StartRule START_RULES[] = {
    {S::Outside, "Libraries", S::InLibraries, StartAction::Libraries},
    {S::InLibraries, "Library", S::InLibrary, StartAction::Library},
    {S::InLibrary, "Module", S::InModule, StartAction::Module},
    {S::InModule, "Module", S::InSubModule, StartAction::Module},
    {S::InModule, "Property", S::InModuleProperty, StartAction::ModuleProperty},
    {S::InModule, "Version", S::InModuleVersion, StartAction::Version},
    {S::InSubModule, "Module", S::InSubModule, StartAction::TooDeep},
    {S::InSubModule, "Property", S::InSubModuleProperty, StartAction::ModuleProperty},
    {S::InSubModule, "Version", S::InSubModuleVersion, StartAction::Version},
    {S::InModuleProperty, "Value", S::InModuleValue, StartAction::Value},
    {S::InModuleVersion, "Property", S::InVersionProperty, StartAction::VersionProperty},
    {S::InVersionProperty, "Value", S::InVersionValue, StartAction::Value},
    {S::InSubModuleProperty, "Value", S::InSubModuleValue, StartAction::Value},
    {S::InSubModuleVersion, "Property", S::InSubVersionProperty, StartAction::VersionProperty},
    {S::InSubVersionProperty, "Value", S::InSubVersionValue, StartAction::Value},
};

enum class EndAction {
    None,
    CloseLibrary,
    LinkModule,
    LinkSubModule,
    CloseProperty,
    CloseVersion,
    StoreValue
};

struct EndRule {
    ReaderState next;
    EndAction action;
};

// Indexed by the state in which an end tag arrives.
const EndRule END_RULES[] = {
    {S::Outside, EndAction::None},                      // Outside
    {S::Outside, EndAction::None},                      // InLibraries
    {S::InLibraries, EndAction::CloseLibrary},          // InLibrary
    {S::InLibrary, EndAction::LinkModule},              // InModule
    {S::InModule, EndAction::LinkSubModule},            // InSubModule
    {S::InModule, EndAction::CloseProperty},            // InModuleProperty
    {S::InModuleProperty, EndAction::StoreValue},       // InModuleValue
    {S::InModule, EndAction::CloseVersion},             // InModuleVersion
    {S::InModuleVersion, EndAction::CloseProperty},     // InVersionProperty
    {S::InVersionProperty, EndAction::StoreValue},      // InVersionValue
    {S::InSubModule, EndAction::CloseProperty},         // InSubModuleProperty
    {S::InSubModuleProperty, EndAction::StoreValue},    // InSubModuleValue
    {S::InSubModule, EndAction::CloseVersion},          // InSubModuleVersion
    {S::InSubModuleVersion, EndAction::CloseProperty},  // InSubVersionProperty
    {S::InSubVersionProperty, EndAction::StoreValue},   // InSubVersionValue
};

bool IsValueState(ReaderState state) {
    return state == S::InModuleValue || state == S::InVersionValue || state == S::InSubModuleValue ||
           state == S::InSubVersionValue;
}

// The value of the named attribute, or null when the element does not have it.
const char* Attribute(const char** attributes, const char* name) {
    for (const char** pair = attributes; pair != nullptr && pair[0] != nullptr; pair += 2) {
        if (std::strcmp(pair[0], name) == 0) {
            return pair[1];
        }
    }
    return nullptr;
}

bool Missing(const char* value) {
    return value == nullptr || value[0] == '\0';
}

std::string Text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

// Makes room for one more element, growing as a push_back would, so that the push_back that follows
// cannot fail.
template <typename Element>
void MakeRoomForOne(std::vector<Element>& list) {
    if (list.size() == list.capacity()) {
        list.reserve(2 * list.size() + 1);
    }
}

// The first character is a prefix ("x210"); the rest is a decimal number.
int32_t ModuleId(const char* text) {
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') {
        return 0;
    }
    return CHalvLongValue::ParseNumber(text + 1);
}

// An exception must not unwind through the parser, which is C code: the callbacks keep it and stop
// the parser, and ParseFile raises it again once the parser has returned. A handler that refuses an
// element stops the parser too, and marks where that element ends in the file.
template <typename Handler>
void Guarded(void* userData, Handler handler) {
    const XML_Parser parser = static_cast<XML_Parser>(userData);
    LibraryXmlReader* reader = static_cast<LibraryXmlReader*>(XML_GetUserData(parser));
    if (!reader->m_ok) {
        return;
    }
    try {
        handler(reader);
    } catch (const LoadingWork::Exceeded&) {
        reader->Refuse();
    } catch (...) {
        reader->m_exception = std::current_exception();
        reader->m_ok = false;
    }
    if (!reader->m_ok) {
        const XML_Index start = XML_GetCurrentByteIndex(parser);
        reader->m_faultEnd = start < 0 ? 0 : static_cast<uint64_t>(start) + XML_GetCurrentByteCount(parser);
        XML_StopParser(parser, XML_FALSE);
    }
}

// Attribute values that the document's own type declaration supplies by default are copied into
// every element that leaves them out, so they are charged as work.
void StartElement(void* parser, const XML_Char* name, const XML_Char** attributes) {
    Guarded(parser, [&](LibraryXmlReader* r) {
        const int specified = XML_GetSpecifiedAttributeCount(static_cast<XML_Parser>(parser));
        for (int i = std::max(specified, 0); attributes[i] != nullptr; i += 2) {
            r->m_ide->m_loadingWork.ChargeCopy(std::strlen(attributes[i + 1]));
        }
        r->OnStartElement(name, attributes);
    });
}

void EndElement(void* parser, const XML_Char* name) {
    Guarded(parser, [&](LibraryXmlReader* r) { r->OnEndElement(name); });
}

void CharacterData(void* parser, const XML_Char* data, int length) {
    Guarded(parser, [&](LibraryXmlReader* r) { r->OnCharacterData(data, length); });
}

// Hands the parser the file's bytes from where the file stands, up to `limit` bytes, in blocks of
// growing size. A block that the file cannot fill is the final one; reaching the limit is not.
XML_Status Feed(XML_Parser parser, FILE* file, uint64_t limit, size_t& feeds) {
    uint64_t fed = 0;
    size_t block = FIRST_BLOCK;
    while (fed < limit) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block, limit - fed));
        void* buffer = XML_GetBuffer(parser, static_cast<int>(wanted));
        if (buffer == nullptr) {
            return XML_STATUS_ERROR;
        }
        const size_t length = fread(buffer, 1, wanted, file);
        const bool final = length < wanted;
        ++feeds;
        const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(length), final);
        if (status != XML_STATUS_OK || final) {
            return status;
        }
        fed += length;
        block = std::min(2 * block, LARGEST_BLOCK);
    }
    return XML_STATUS_OK;
}

void ReportParserError(XML_Parser parser) {
    g_msg->Error(MSG_XML_PARSER_ERROR, static_cast<int>(XML_GetCurrentLineNumber(parser)),
                 XML_ErrorString(XML_GetErrorCode(parser)));
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct FileClose {
    void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

LibraryXmlReader::LibraryXmlReader(CHalvIDE* ide) : m_ok(ide != nullptr), m_ide(ide) {
    if (m_ide != nullptr) {
        m_openModuleIndex.CountWorkIn(&m_ide->m_loadingWork);
    }
}

LibraryXmlReader::~LibraryXmlReader() = default;

bool LibraryXmlReader::ParseFile(const std::string& path) {
    m_state = ReaderState::Outside;
    m_filePath = path;
    if (m_ide == nullptr) {
        return false;
    }
    const LoadingWork::Counting counting(m_ide->m_loadingWork);

    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    std::unique_ptr<FILE, FileClose> file(parser ? FileOpen(path.c_str(), "r") : nullptr);
    if (!file) {
        g_msg->Error(MSG_CANNOT_PARSE_LIBRARY, path.c_str());
        m_ok = false;
        return false;
    }
    XML_SetUserData(parser.get(), this);
    XML_UseParserAsHandlerArg(parser.get());
    XML_SetElementHandler(parser.get(), StartElement, EndElement);
    XML_SetCharacterDataHandler(parser.get(), CharacterData);

    const XML_Status status = Feed(parser.get(), file.get(), WHOLE_FILE, m_statistics.feeds);
    if (m_exception) {
        std::rethrow_exception(m_exception);
    }
    if (!m_ok) {
        ReportErrorBeforeChunkEnd(file.get());
        return false;
    }
    if (status == XML_STATUS_ERROR) {
        ReportParserError(parser.get());
        m_ok = false;
        return false;
    }
    file.reset();
    parser.reset();
    if (m_ide->m_libraries.empty()) {
        g_msg->Error(MSG_EMPTY_LIBRARY, path.c_str());
        m_ok = false;
        return false;
    }
    return true;
}

// The rest of the chunk in which the refused element ends still goes through the parser: the file
// is parsed again from its start to the end of that chunk, without handlers, and a syntax error up
// to there is reported as the parser reports it.
void LibraryXmlReader::ReportErrorBeforeChunkEnd(FILE* file) {
    const uint64_t chunkEnd = (m_faultEnd == 0 ? 1 : (m_faultEnd + CHUNK_SIZE - 1) / CHUNK_SIZE) * CHUNK_SIZE;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        throw std::bad_alloc();
    }
    rewind(file);
    size_t feeds = 0;
    if (Feed(parser.get(), file, chunkEnd, feeds) == XML_STATUS_ERROR) {
        ReportParserError(parser.get());
    }
}

void LibraryXmlReader::OnStartElement(const char* name, const char** attributes) {
    if (!m_ok) {
        return;
    }
    m_ide->m_loadingWork.ElementRead();
    const auto rule = std::find_if(std::begin(START_RULES), std::end(START_RULES), [&](const StartRule& r) {
        return r.state == m_state && std::strcmp(r.element, name) == 0;
    });
    if (rule == std::end(START_RULES)) {
        Refuse();
        return;
    }
    m_state = rule->next;
    switch (rule->action) {
        case StartAction::Libraries:
            OnLibraries(attributes);
            break;
        case StartAction::Library:
            OnLibrary(attributes);
            break;
        case StartAction::Module:
            OnModule(attributes);
            break;
        case StartAction::ModuleProperty:
            OnProperty(attributes, false);
            break;
        case StartAction::VersionProperty:
            OnProperty(attributes, true);
            break;
        case StartAction::Version:
            OnVersion(attributes);
            break;
        case StartAction::Value:
            OnValue(attributes);
            break;
        case StartAction::TooDeep:
            g_msg->Error(MSG_MAXIMUM_MODULE_LEVELS, MAXIMUM_MODULE_LEVELS, MAXIMUM_MODULE_LEVELS);
            m_ok = false;
            break;
    }
}

void LibraryXmlReader::OnEndElement(const char*) {
    if (!m_ok) {
        return;
    }
    const EndRule& rule = END_RULES[static_cast<int32_t>(m_state)];
    switch (rule.action) {
        case EndAction::None:
            break;
        case EndAction::CloseLibrary:
            m_library = nullptr;
            break;
        case EndAction::LinkModule:
            LinkModule();
            m_module = nullptr;
            m_openModuleIndex.Release();
            m_openModuleIndexed = nullptr;
            break;
        case EndAction::LinkSubModule:
            LinkSubModule();
            m_subModule = nullptr;
            break;
        case EndAction::CloseProperty:
            m_property = nullptr;
            m_strayProperty.reset();
            break;
        case EndAction::CloseVersion:
            m_version = nullptr;
            m_strayVersion.reset();
            break;
        case EndAction::StoreValue:
            StoreValue();
            break;
    }
    m_state = rule.next;
}

void LibraryXmlReader::OnCharacterData(const char* data, int length) {
    if (m_ok && IsValueState(m_state) && length > 0) {
        m_text.append(data, static_cast<size_t>(length));
    }
}

void LibraryXmlReader::OnLibraries(const char**) {}

void LibraryXmlReader::OnLibrary(const char** attributes) {
    const char* name = Attribute(attributes, "Name");
    if (Missing(name)) {
        Refuse();
        return;
    }
    m_library = m_ide->FindLibrary(name);
    if (m_library == nullptr) {
        auto library = std::make_unique<CHalvLibrary>(name);
        m_ide->m_libraries.push_back(library.get());
        m_library = library.release();
    }
    m_library->CountWorkIn(&m_ide->m_loadingWork);
}

void LibraryXmlReader::OnModule(const char** attributes) {
    const char* name = Attribute(attributes, "Name");
    const std::string vendor = Text(Attribute(attributes, "Vendor"));
    const int32_t id = ModuleId(Attribute(attributes, "Id"));
    const int32_t refId = ModuleId(Attribute(attributes, "RefId"));
    if (Missing(name) || id == 0) {
        Refuse();
        return;
    }
    if (refId != 0) {
        ReferModule(refId);
        return;
    }

    CHalvModule* module = m_library->FindModule(id);
    // A nested module without a vendor takes that of the module it is nested in (the module's own,
    // just emptied, when it is that module). The copy is charged before the element changes
    // anything, so that an element cut short adds nothing, as a refused one adds nothing.
    if (m_module != nullptr && vendor.empty()) {
        m_ide->m_loadingWork.ChargeCopy(module == m_module ? 0 : m_module->m_vendor.size());
    }
    if (module != nullptr) {
        module->m_name = name;
        module->m_vendor = vendor;
    } else {
        auto created = std::make_unique<CHalvModule>(id, name, vendor);
        m_ide->m_unlinkedModules.push_back(created.get());
        module = created.release();
        module->m_unlinked = true;
    }
    if (m_module != nullptr) {
        m_subModule = module;
        if (module->m_vendor.empty()) {
            module->m_vendor = m_module->m_vendor;
        }
    } else {
        m_module = module;
    }
}

void LibraryXmlReader::ReferModule(int32_t refId) {
    CHalvModule* target = m_ide->GetModule(refId);
    if (target == nullptr) {
        if (m_ide->m_loadingWork.IsExceeded()) {
            throw LoadingWork::Exceeded();  // the lookup was cut short, not answered
        }
        g_msg->Error(MSG_REFERENCE_MODULE_NOT_FOUND, static_cast<long>(refId));
        m_ok = false;
        return;
    }
    if (m_library->FindModule(refId) != nullptr) {
        return;
    }
    // A module that already holds the current one (through references across libraries) is not
    // made its child: the children must form no cycle. A module made by this element is nobody's
    // descendant yet.
    const bool asChild = m_module != nullptr && target != m_module &&
                         (IsUnlinked(m_module) || !target->HasDescendant(m_module, m_ide->m_loadingWork));
    // Whatever can take work or fail comes before the first change, so that an element cut short
    // adds nothing: AppendChild changes nothing when it fails, and the push_back after it cannot.
    MakeRoomForOne(m_library->m_toolModules);
    if (asChild) {
        m_module->AppendChild(target);
    }
    m_library->m_toolModules.push_back(target);
}

void LibraryXmlReader::OnVersion(const char** attributes) {
    const char* name = Attribute(attributes, "Name");
    const char* label = Attribute(attributes, "Label");
    if (Missing(name)) {
        Refuse();
        return;
    }
    CHalvModule* owner = m_subModule != nullptr ? m_subModule : m_module;
    if (owner == nullptr) {
        m_strayVersion = std::make_unique<CHalvVersion>(name);
        m_version = m_strayVersion.get();
    } else {
        m_version = owner->FindVersion(name);
        if (m_version == nullptr) {
            auto version = std::make_unique<CHalvVersion>(name);
            version->m_module = owner;
            owner->m_versions.push_back(version.get());
            m_version = version.release();
        }
    }
    if (!Missing(label)) {
        m_version->m_label = label;
    }
}

void LibraryXmlReader::OnProperty(const char** attributes, bool ofVersion) {
    const char* name = Attribute(attributes, "Name");
    const char* type = Attribute(attributes, "Type");
    if (Missing(name) || Missing(type)) {
        Refuse();
        return;
    }
    CHalvModule* module = m_subModule != nullptr ? m_subModule : m_module;
    std::vector<CHalvProperty*>* list = nullptr;
    if (ofVersion) {
        list = &m_version->m_properties;
    } else if (module != nullptr) {
        list = &module->m_properties;
    }
    if (list == nullptr) {
        m_strayProperty = std::make_unique<CHalvProperty>(name, type);
        m_property = m_strayProperty.get();
    } else {
        m_property = ofVersion ? m_version->FindProperty(name) : module->FindProperty(name);
        if (m_property != nullptr) {
            m_property->SetType(type);
        } else {
            auto property = std::make_unique<CHalvProperty>(name, type);
            list->push_back(property.get());
            m_property = property.release();
        }
    }
    if (m_property->m_type == CHalvProperty::PROPERTY_UNKNOWN) {
        g_msg->Error(MSG_WRONG_PROPERTY_TYPE, type, name);
        m_ok = false;
    }
}

void LibraryXmlReader::OnValue(const char** attributes) {
    const char* platform = Attribute(attributes, "OSType");
    if (platform != nullptr && !PlatformKeyFromName(platform, m_platform)) {
        m_platform = PLATFORM_ALL;
        g_msg->Error(MSG_WRONG_PLATFORM_TYPE, platform);
        m_ok = false;
    }
}

void LibraryXmlReader::Refuse() {
    g_msg->Error(MSG_NO_VALID_LIBRARY_CONTENTS, m_filePath.c_str());
    m_ok = false;
}

// A module joins a library or a parent only once, when its defining element ends for the first time.
// A module found again by its id keeps its first owner; linking it again would give it a second one.
void LibraryXmlReader::LinkModule() {
    if (m_library == nullptr || m_module == nullptr || m_library->FindModule(m_module->m_id) != nullptr ||
        !IsUnlinked(m_module)) {
        return;
    }
    const bool asTool = m_module->m_children.empty();
    if (asTool) {
        MakeRoomForOne(m_library->m_toolModules);
    }
    m_library->AppendModule(m_module);  // changes nothing when it fails
    m_module->m_library = m_library;
    Unpark(m_module);
    if (asTool) {
        m_library->m_toolModules.push_back(m_module);
    }
}

void LibraryXmlReader::LinkSubModule() {
    if (m_library == nullptr || m_subModule == nullptr) {
        return;
    }
    // Both lookups take work: they come before the first change, so that an element cut short adds
    // nothing. AppendChild changes nothing when it fails, and nothing after it can fail.
    const bool asTool = m_library->FindModule(m_subModule->m_id) == nullptr;
    const bool asChild =
        m_module != nullptr && IsUnlinked(m_subModule) && !OpenModuleHasDescendant(m_subModule->m_id);
    if (asTool) {
        MakeRoomForOne(m_library->m_toolModules);
    }
    if (asChild) {
        m_module->AppendChild(m_subModule);
        m_subModule->m_parent = m_module;
        Unpark(m_subModule);
    }
    if (asTool) {
        m_subModule->m_library = m_library;
        m_library->m_toolModules.push_back(m_subModule);
    }
}

// Whether a descendant of the open top-level module has the id of a nested module made at its start
// tag. The library held no module of that id then, and nothing has been linked since: so when the
// open module is part of the library, none of its descendants has it. Otherwise the module was made
// by this element and its descendants are the children linked since, indexed as they come.
bool LibraryXmlReader::OpenModuleHasDescendant(int32_t id) {
    if (m_library->Holds(m_module)) {
        return false;
    }
    if (m_openModuleIndexed != m_module) {
        m_openModuleIndex.Release();
        m_openModuleIndexed = m_module;
    }
    return m_openModuleIndex.Find(m_module->m_children, id) != nullptr;
}

void LibraryXmlReader::StoreValue() {
    if (m_property != nullptr) {
        m_property->AddValue(m_text, m_platform);
    }
    m_platform = PLATFORM_ALL;
    m_text.clear();
}

bool LibraryXmlReader::IsUnlinked(const CHalvModule* module) const {
    return module->m_unlinked;
}

// Allocates nothing: once its new owner lists it, the module leaves the unlinked list for sure. The
// module being linked is almost always one of the last made, so the list is searched from its end.
void LibraryXmlReader::Unpark(CHalvModule* module) {
    std::vector<CHalvModule*>& unlinked = m_ide->m_unlinkedModules;
    const auto found = std::find(unlinked.rbegin(), unlinked.rend(), module);
    m_statistics.unlinkedPassed += static_cast<size_t>(found - unlinked.rbegin());
    if (found != unlinked.rend()) {
        unlinked.erase(std::next(found).base());
    }
    module->m_unlinked = false;
}
