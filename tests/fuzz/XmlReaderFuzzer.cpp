// The module library reader on any file, checked against what the rules fix:
// - a file read without fault is well-formed XML (Expat, forced to UTF-8, accepts it whole), and
//   the module library then holds a library; a file Expat refuses is never read without fault;
// - a file read without fault reads so again, finding every library again (no second library of
//   a name) and leaving the reader outside every element;
// - validation after the reads: the load stays good exactly when every tool module has the five
//   required properties, and each tool module's next SHM key is the smallest key of its library's
//   tool modules above its own (2147483647 when none), the last library listing it deciding.

#include <expat.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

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
