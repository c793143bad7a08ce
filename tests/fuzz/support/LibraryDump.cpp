/*
 * Renders a CHalvIDE's module graph as text that depends on the order things are met, not on where
 * they sit in memory. Dumper first numbers the libraries by position and writes each library's
 * module and tool lists, the unlinked modules and the load flag. It then drains a work queue:
 * Label gives each module a label the first time it is met and queues it, and DumpModule labels
 * parents, children and other version owners, which may queue more. Every module reached from the
 * lists is written exactly once, even through cycles.
 */
#include "LibraryDump.h"

#include <map>
#include <string>
#include <vector>

#include "files/FilePath.h"
#include "library/CHalvIDE.h"
#include "library/CHalvLibrary.h"
#include "library/CHalvModule.h"
#include "library/CHalvProperty.h"
#include "library/CHalvVersion.h"
#include "values/CHalvValue.h"

namespace {

// Holds the state of one walk; DumpLibrary builds a fresh Dumper for every call, so labels always
// start at m0 and L0.
class Dumper {
public:
    explicit Dumper(const CHalvIDE& ide) : m_ide(ide) {}

    std::string Dump() {
        // Libraries print as L plus their position; a library listed twice keeps its later
        // position, since the map entry is overwritten.
        for (size_t i = 0; i < m_ide.m_libraries.size(); ++i) {
            m_libraryIndex[m_ide.m_libraries[i]] = i;
        }
        for (const CHalvLibrary* library : m_ide.m_libraries) {
            m_text += "library " + library->m_name + "\n  modules";
            for (const CHalvModule* module : library->m_modules) {
                m_text += " " + Label(module);
            }
            m_text += "\n  tools";
            for (const CHalvModule* module : library->m_toolModules) {
                m_text += " " + Label(module);
            }
            m_text += "\n";
        }
        m_text += "unlinked";
        for (const CHalvModule* module : m_ide.m_unlinkedModules) {
            m_text += " " + Label(module);
        }
        m_text += "\nloadOk " + std::to_string(m_ide.m_loadOk) + "\n";
        // Labelling a module queues it; the queue grows while modules name their children.
        for (size_t next = 0; next < m_order.size(); ++next) {
            // An index loop rather than a range-for, because Label appends to m_order here and
            // would invalidate iterators; the loop ends once a pass meets no new module.
            DumpModule(*m_order[next]);
        }
        return m_text;
    }

private:
    // Null prints as "-" and is never queued; a new module gets "m" plus the current queue length,
    // so the third distinct module met is "m2"; a module met again gets its stored label and is
    // not queued twice.
    std::string Label(const CHalvModule* module) {
        if (module == nullptr) {
            return "-";
        }
        const auto found = m_labels.find(module);
        if (found != m_labels.end()) {
            return found->second;
        }
        const std::string label = "m" + std::to_string(m_order.size());
        m_labels[module] = label;
        m_order.push_back(module);
        return label;
    }

    // "-" for no library, "?" for a library pointer that is not in the IDE's list, otherwise L and
    // its position.
    std::string LibraryLabel(const CHalvLibrary* library) const {
        if (library == nullptr) {
            return "-";
        }
        const auto found = m_libraryIndex.find(library);
        return found == m_libraryIndex.end() ? "?" : "L" + std::to_string(found->second);
    }

    // Prints a designated property as its position within the owner's own property list, so that
    // identity survives a rebuild: if m_icon is properties[3] it prints 3; "?" when it points
    // outside that list, "-" when unset.
    static std::string PropertyIndex(const std::vector<CHalvProperty*>& properties,
                                     const CHalvProperty* property) {
        if (property == nullptr) {
            return "-";
        }
        for (size_t i = 0; i < properties.size(); ++i) {
            if (properties[i] == property) {
                return std::to_string(i);
            }
        }
        return "?";
    }

    // The indent tells module properties (two spaces) from version properties (four); list
    // elements appear only when GetList returns a list.
    void DumpProperties(const std::vector<CHalvProperty*>& properties, const std::string& indent) {
        for (const CHalvProperty* property : properties) {
            m_text +=
                indent + "property " + property->m_name + " type " + std::to_string(property->m_type) + "\n";
            for (const CHalvValue* value : property->m_values) {
                m_text += indent + "  value " + std::to_string(value->m_platform) + " long " +
                          std::to_string(value->GetLong()) + " text [" + value->ToString() + "] path [" +
                          value->GetPath().ToString() + "]";
                if (const std::vector<std::string>* list = value->GetList()) {
                    m_text += " list";
                    for (const std::string& element : *list) {
                        m_text += " [" + element + "]";
                    }
                }
                m_text += "\n";
            }
        }
    }

    // Label(&module) finds the stored label, since only queued modules are dumped; labelling the
    // parent and the children here queues any not yet met.
    void DumpModule(const CHalvModule& module) {
        m_text += Label(&module) + " id " + std::to_string(module.m_id) + " name [" + module.m_name +
                  "] vendor [" + module.m_vendor + "] library " + LibraryLabel(module.m_library) +
                  " parent " + Label(module.m_parent) + " next " + std::to_string(module.m_nextShmKey) +
                  "\n  children";
        for (const CHalvModule* child : module.m_children) {
            m_text += " " + Label(child);
        }
        m_text += "\n  checked";
        // The nine designated properties, always in this fixed order, so the column position names
        // the field.
        for (const CHalvProperty* property :
             {module.m_shmKey, module.m_libraryPath, module.m_dataTypes, module.m_dirs, module.m_cosimModes,
              module.m_options, module.m_icon, module.m_connector, module.m_simulator}) {
            m_text += " " + PropertyIndex(module.m_properties, property);
        }
        m_text += "\n";
        DumpProperties(module.m_properties, "  ");
        for (const CHalvVersion* version : module.m_versions) {
            m_text += "  version [" + version->m_name + "] label [" + version->m_label + "] owner " +
                      (version->m_module == &module ? "self" : Label(version->m_module)) +
                      (version == module.m_defaultVersion ? " default" : "") + " checked";
            for (const CHalvProperty* property :
                 {version->m_launchCommand, version->m_openCommand, version->m_mvsGetVariablesCommand,
                  version->m_mvsAddPortsCommand}) {
                m_text += " " + PropertyIndex(version->m_properties, property);
            }
            m_text += "\n";
            DumpProperties(version->m_properties, "    ");
        }
    }

    const CHalvIDE& m_ide;
    std::map<const CHalvLibrary*, size_t> m_libraryIndex;
    // With m_order this is the queue: m_order gives the dump order, m_labels prevents duplicates.
    std::map<const CHalvModule*, std::string> m_labels;
    std::vector<const CHalvModule*> m_order;
    std::string m_text;
};

}  // namespace

std::string DumpLibrary(const CHalvIDE& ide) {
    return Dumper(ide).Dump();
}
