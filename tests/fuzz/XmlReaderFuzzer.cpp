// The module library reader on any file, checked against what the rules fix:
// - a file read without fault is well-formed XML (Expat, forced to UTF-8, accepts it whole), and
//   the module library then holds a library; a file Expat refuses is never read without fault;
// - a file read without fault reads so again, finding every library again (no second library of
//   a name) and leaving the reader outside every element;
// - validation after the reads: the load stays good exactly when every tool module has the five
//   required properties, and each tool module's next SHM key is the smallest key of its library's
//   tool modules above its own (2147483647 when none), the last library listing it deciding;
// - every lookup by id answers as the walk over the lists: the first library in creation order that
//   holds the id, and in a library the first module of the id in depth-first pre-order.

#include <expat.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "LibraryDump.h"
#include "TestSupport.h"
#include "library/CHalvIDE.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/LibraryXmlReader.h"
#include "values/CHalvValue.h"

namespace {

testsupport::TempDir* g_dir = nullptr;

bool ExpatAccepts(const std::string& document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool accepted =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return accepted;
}

std::set<std::string> LibraryNames(const CHalvIDE& ide, size_t& count) {
    std::set<std::string> names;
    for (const CHalvLibrary* library : ide.m_libraries) {
        names.insert(library->m_name);
    }
    count = ide.m_libraries.size();
    return names;
}

bool HasRequiredProperties(const CHalvModule& module) {
    for (const char* name : {"SHMKey", "LibraryPath", "DataTypes", "Dirs", "CosimModes"}) {
        if (module.FindProperty(name) == nullptr) {
            return false;
        }
    }
    return true;
}

int32_t ShmKey(const CHalvModule& module) {
    const CHalvProperty* property = module.FindProperty("SHMKey");
    for (const CHalvValue* value : property->m_values) {
        if (value->m_platform == PLATFORM_ALL) {
            return value->GetLong();
        }
    }
    return 0;
}

// The first module of the id below the roots in depth-first pre-order, each module visited once.
const CHalvModule* Walk(const std::vector<CHalvModule*>& roots, int32_t id, std::vector<int32_t>* ids) {
    std::set<const CHalvModule*> seen;
    std::vector<std::pair<const std::vector<CHalvModule*>*, size_t>> path{{&roots, 0}};
    while (!path.empty()) {
        auto& [list, next] = path.back();
        if (next == list->size()) {
            path.pop_back();
            continue;
        }
        const CHalvModule* module = (*list)[next++];
        if (!seen.insert(module).second) {
            continue;
        }
        if (ids != nullptr) {
            ids->push_back(module->m_id);
        } else if (module->m_id == id) {
            return module;
        }
        path.emplace_back(&module->m_children, 0);
    }
    return nullptr;
}

void CheckLookups(CHalvIDE& ide, const std::string& document) {
    std::vector<int32_t> ids;
    for (const CHalvLibrary* library : ide.m_libraries) {
        Walk(library->m_modules, 0, &ids);
    }
    for (const CHalvModule* module : ide.m_unlinkedModules) {
        ids.push_back(module->m_id);
    }
    for (const int32_t id : ids) {
        const CHalvModule* first = nullptr;
        for (const CHalvLibrary* library : ide.m_libraries) {
            const CHalvModule* walked = Walk(library->m_modules, id, nullptr);
            FUZZ_CHECK(library->FindModule(id) == walked, "library " + Quoted(library->m_name) +
                                                              " finds id " + std::to_string(id) +
                                                              " elsewhere in " + Quoted(document));
            first = first != nullptr ? first : walked;
        }
        FUZZ_CHECK(ide.GetModule(id) == first,
                   "id " + std::to_string(id) + " found elsewhere in " + Quoted(document));
    }
}

void CheckResolved(CHalvIDE& ide, const std::string& document) {
    bool valid = true;
    for (const CHalvLibrary* library : ide.m_libraries) {
        for (const CHalvModule* module : library->m_toolModules) {
            valid = valid && HasRequiredProperties(*module);
        }
    }
    ide.ResolveModules();
    FUZZ_CHECK(ide.m_loadOk == valid,
               "validation gave " + std::to_string(ide.m_loadOk) + " for " + Quoted(document));
    if (!valid) {
        return;
    }
    std::map<const CHalvModule*, int32_t> bounds;
    for (const CHalvLibrary* library : ide.m_libraries) {
        for (const CHalvModule* module : library->m_toolModules) {
            int32_t bound = std::numeric_limits<int32_t>::max();
            for (const CHalvModule* other : library->m_toolModules) {
                if (ShmKey(*other) > ShmKey(*module) && ShmKey(*other) < bound) {
                    bound = ShmKey(*other);
                }
            }
            bounds[module] = bound;
        }
    }
    for (const auto& [module, bound] : bounds) {
        FUZZ_CHECK(module->m_nextShmKey == bound, "module " + std::to_string(module->m_id) +
                                                      " next SHM key " +
                                                      std::to_string(module->m_nextShmKey) + ", expected " +
                                                      std::to_string(bound) + " for " + Quoted(document));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = new testsupport::TempDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    const std::string file = g_dir->File("library.xml");
    testsupport::WriteFile(file, document);

    CHalvIDE* ide = CHalvIDE::GetInstance();
    bool read = false;
    {
        LibraryXmlReader reader(ide);
        read = reader.ParseFile(file);
        if (read) {
            FUZZ_CHECK(reader.m_state == ReaderState::Outside && reader.m_text.empty() &&
                           reader.m_platform == PLATFORM_ALL,
                       "the reader ended inside an element of " + Quoted(document));
        }
    }
    const bool wellFormed = ExpatAccepts(document);
    FUZZ_CHECK(!read || wellFormed, "read without fault, but not well-formed: " + Quoted(document));
    FUZZ_CHECK(!read || !ide->m_libraries.empty(), "read without fault, but no library: " + Quoted(document));

    CheckLookups(*ide, document);
    if (read) {
        size_t countBefore = 0;
        const std::set<std::string> namesBefore = LibraryNames(*ide, countBefore);
        FUZZ_CHECK(namesBefore.size() == countBefore, "two libraries of one name from " + Quoted(document));
        LibraryXmlReader again(ide);
        FUZZ_CHECK(again.ParseFile(file), "a second read failed for " + Quoted(document));
        size_t countAfter = 0;
        FUZZ_CHECK(LibraryNames(*ide, countAfter) == namesBefore && countAfter == countBefore,
                   "a second read changed the libraries of " + Quoted(document));
        CheckResolved(*ide, document);
    }
    // Every object reached is alive and whole (the sanitizers watch the walk), and the release
    // frees each once.
    DumpLibrary(*ide);
    CHalvIDE::DeleteInstance();
    return 0;
}
