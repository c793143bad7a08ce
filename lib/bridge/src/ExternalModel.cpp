/*
 * Supplies the callbacks the solver calls. At set-up it fetches the import and export names, makes
 * each one a manager port bound to the solver variable, declares it to the solver and then starts
 * the manager. At each step it lets the manager exchange data and compute, and it terminates the
 * solver when that fails. The manager's import and export counts, which LoadAndRun copies from the
 * simfile, size the name buffers, so they must be stored before set-up runs. Every callback shares
 * the manager reference taken at static initialisation.
 */
#include "ExternalModel.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "VsApiLoader.h"

HalvoroManager& halvoroManager = HalvoroManager::Instance();

namespace {

constexpr char kEchoNote[] =
    "! This model was extended with custom C code to provide a coupling\n! for Halvoro.\n\n";

// Names that the solver writes during one set-up: VS_NAME_CAPACITY characters and a terminator each.
class NameStorage {
public:
    // A negative count gives no buffers. Each pointer aims into m_names, which is never resized
    // afterwards, so the pointers stay valid.
    explicit NameStorage(int count) : m_names(count > 0 ? static_cast<std::size_t>(count) : 0) {
        for (std::array<char, VS_NAME_CAPACITY + 1>& name : m_names) {
            name.fill('\0');
            m_pointers.push_back(name.data());
        }
    }
    char** Buffers() { return m_pointers.data(); }
    std::size_t Count() const { return m_names.size(); }
    char* operator[](std::size_t i) { return m_names[i].data(); }

    // Whatever the solver wrote, each name ends within its buffer.
    void Terminate() {
        for (std::array<char, VS_NAME_CAPACITY + 1>& name : m_names) {
            name.back() = '\0';
        }
    }

private:
    std::vector<std::array<char, VS_NAME_CAPACITY + 1>> m_names;
    std::vector<char*> m_pointers;
};

int FetchNames(int (*fetch)(char**), NameStorage& names) {
    // With no buffers the solver is not asked, and 0 names are reported.
    if (names.Count() == 0) {
        return 0;
    }
    const int number = fetch(names.Buffers());
    names.Terminate();
    return number;
}

void PrintNames(const char* format, NameStorage& names) {
    for (std::size_t i = 0; i < names.Count(); ++i) {
        std::printf(format, static_cast<int>(i), names[i]);
    }
}

void SetUp() {
    NameStorage imports(*halvoroManager.m_pNbImport);
    NameStorage exports(*halvoroManager.m_pNbExport);
    if (imports.Count() == 0) {
        std::printf("\n There is no import variables");
    }
    if (exports.Count() == 0) {
        std::printf("\n There is no export variables");
    }
    const int exportNumber = FetchNames(vs_get_export_names, exports);
    const int importNumber = FetchNames(vs_get_import_names, imports);

    std::printf("\n -------- Import and Export Names Variables --------");
    std::printf("\n Number export variables = %d", exportNumber);
    PrintNames("\n Export variable name %d= %s", exports);
    std::printf("\n Number import variables = %d", importNumber);
    PrintNames("\n Import variable name %d= %s", imports);
    std::printf("\n --------------------------------------------------");

    // Ports cover every buffer, whatever count the solver returned; a nonzero count only decides
    // whether the loop runs.
    if (exportNumber != 0) {
        for (std::size_t i = 0; i < exports.Count(); ++i) {
            halvoroManager.AddOutputPort(exports[i], vs_get_var_ptr(exports[i]));
            vs_statement("EXPORT", exports[i], 1);
        }
    }
    if (importNumber != 0) {
        for (std::size_t i = 0; i < imports.Count(); ++i) {
            // Imports are registered and declared under the IMP_ prefix, and &prefixed[0] hands
            // the lookup a writable buffer.
            std::string prefixed = std::string("IMP_") + imports[i];
            halvoroManager.AddInputPort(prefixed, vs_get_var_ptr(&prefixed[0]));
            vs_statement("IMPORT", prefixed.c_str(), 1);
        }
    }

    halvoroManager.m_pModelVersion = vs_get_version_model();
    halvoroManager.m_pProductVersion = vs_get_version_product();
    halvoroManager.m_pVsVersion = vs_get_version_vs();
    std::printf("\n cModelVer = %s", halvoroManager.m_pModelVersion);
    std::printf("\n cProductVer = %s", halvoroManager.m_pProductVersion);
    std::printf("\n cVsVer = %s\n\n", halvoroManager.m_pVsVersion);

    // LoadAndRun asks isInitialisationSucceed once the solver's initialisation returns.
    halvoroManager.Initialize();
}

}  // namespace

void external_setdef(void) {}

int external_scan(char*, char*) {
    return 0;
}

void external_calc(double t, vs_ext_loc where) {
    *halvoroManager.m_pTime = t;
    if (where == VS_LOC_STEP) {
        // Until the manager's initialisation succeeds, steps pass without any exchange. A failed
        // exchange ends the run by terminating the solver at t.
        if (halvoroManager.isInitialisationSucceed() && !halvoroManager.SynchronizeAndCompute(t)) {
            vs_terminate(t, nullptr);
        }
    } else if (where == VS_LOC_SETUP) {
        SetUp();
    }
}

void external_echo(vs_ext_loc where) {
    if (where == VS_LOC_ECHO_TOP) {
        vs_write_to_echo_file(kEchoNote);
    }
}
