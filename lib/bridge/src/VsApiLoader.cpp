/*
 * Locates the solver library through the simfile, binds its exported functions into process-wide
 * slots and reports every failure through a replaceable reporter. The slots, their name table and
 * their size checks all come from one list expanded three times, so a function added to that list
 * gets its slot, its lookup entry and its check together. vs_get_dll_path finds the file first.
 * Once the caller has loaded it, vs_get_api walks the table in list order and calls vss_get for
 * each entry, stopping at the first missing export.
 */
#include "VsApiLoader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "SolverFile.h"

// First expansion: one null pointer for each listed function, with the type that the list gives
// it.
#define VS_API_FUNCTION(name, form) form* name = nullptr;
#include "VsApiFunctions.def"
#undef VS_API_FUNCTION

// Second expansion, in the same order: each entry pairs the function's name as text with the
// address of its slot, and this is what vs_get_api iterates.
const VsApiSlot g_vsApiSlots[] = {
#define VS_API_FUNCTION(name, form) {#name, &name},
#include "VsApiFunctions.def"
#undef VS_API_FUNCTION
};
const std::size_t g_vsApiSlotCount = sizeof g_vsApiSlots / sizeof g_vsApiSlots[0];

// Every slot is filled by copying a FARPROC into it.
#define VS_API_FUNCTION(name, form) \
    static_assert(sizeof(name) == sizeof(FARPROC), "slot " #name " is not a plain function pointer");
#include "VsApiFunctions.def"
#undef VS_API_FUNCTION

// Defaults to the message box; pointing it at another printf-like function redirects every loader
// message.
int (*vss_printf_error)(const char* format, ...) = vss_message_box_error;

namespace {

// Capacities of the texts of the simfile reading, terminator not counted.
constexpr std::size_t kVehicleCodeCapacity = 24;
constexpr std::size_t kProgramFolderCapacity = 255;
constexpr std::size_t kPathCapacity = 259;
constexpr std::size_t kLinePieceCapacity = 254;
constexpr std::size_t kReporterCapacity = 359;

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || IsLineBreak(c);
}

// A value too long for its text leaves the text empty: a cut name could name another file.
void StoreValue(char* text, std::size_t capacity, const char* value, std::size_t length) {
    // For example, a 30-character VEHICLE_CODE exceeds its 24-character capacity and is stored as
    // empty text, which later counts as not given.
    if (length > capacity) {
        length = 0;
    }
    std::memcpy(text, value, length);
    text[length] = '\0';
}

struct Keyword {
    const char* m_start;
    std::size_t m_length;

    bool Is(const char* name) const {
        return m_length == std::strlen(name) && std::memcmp(m_start, name, m_length) == 0;
    }
};

}  // namespace

int vs_get_dll_path(const char* simfile, char* pathDLL) {
    FILE* file = OpenSolverFile(simfile);
    if (file == nullptr) {
        vss_printf_error(
            "This program needs a simfile to obtain other file names. The file \"%s\" either does not exist "
            "or could not be opened.",
            simfile);
        return -1;
    }
    char vehicleCode[kVehicleCodeCapacity + 1] = "";
    char programFolder[kProgramFolderCapacity + 1] = "";
    pathDLL[0] = '\0';

    // fgets reads at most 254 characters, so a longer line is split and its remainder is parsed as
    // a line of its own.
    char line[kLinePieceCapacity + 1];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const char* p = line;
        while (*p != '\0' && IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            continue;
        }
        Keyword keyword{p, 0};
        while (*p != '\0' && !IsBlank(*p)) {
            ++p;
        }
        keyword.m_length = static_cast<std::size_t>(p - keyword.m_start);
        // Only one separator is skipped here; after it, tabs and line breaks are skipped but
        // spaces are not, so a value can begin with spaces.
        if (*p != '\0') {
            ++p;  // the one character that ends the keyword
        }
        while (*p == '\t' || IsLineBreak(*p)) {
            ++p;
        }
        const char* value = p;
        // A value ends at a tab or line break, so inner spaces stay: "DLLFILE C:\a b.dll" yields
        // keyword DLLFILE and value "C:\a b.dll".
        while (*p != '\0' && *p != '\t' && !IsLineBreak(*p)) {
            ++p;
        }
        const std::size_t valueLength = static_cast<std::size_t>(p - value);

        // An empty DLLFILE is ignored, and the first non-empty one ends the reading, so no keyword
        // after it is seen; for the other keywords a later line overrides an earlier one.
        if (keyword.Is("DLLFILE")) {
            if (valueLength > 0) {
                StoreValue(pathDLL, kPathCapacity, value, valueLength);
                break;
            }
        } else if (keyword.Is("VEHICLE_CODE")) {
            if (valueLength > 0) {
                StoreValue(vehicleCode, kVehicleCodeCapacity, value, valueLength);
            }
        } else if (keyword.Is("PROGDIR")) {
            if (valueLength > 0) {
                StoreValue(programFolder, kProgramFolderCapacity, value, valueLength);
            }
        } else if (keyword.Is("END")) {
            break;
        }
    }
    std::fclose(file);

    // The fallback needs both PROGDIR and VEHICLE_CODE and inserts no separator after PROGDIR:
    // "C:\VS\" with "car" gives "C:\VS\Programs\solvers\Default\car.dll".
    if (pathDLL[0] == '\0' && programFolder[0] != '\0' && vehicleCode[0] != '\0') {
        const int length = std::snprintf(pathDLL, kPathCapacity + 1, "%sPrograms\\solvers\\Default\\%s.dll",
                                         programFolder, vehicleCode);
        // snprintf returns the length it needed, so any value above 259 means the stored text was
        // truncated.
        if (length < 0 || static_cast<std::size_t>(length) > kPathCapacity) {
            pathDLL[0] = '\0';  // a cut path would name another file
        }
    }
    if (pathDLL[0] != '\0') {
        // Success only means the file opens for reading; it is closed at once and not loaded here.
        FILE* library = OpenSolverFile(pathDLL);
        if (library != nullptr) {
            std::fclose(library);
            return 0;
        }
    }
    vss_printf_error("Cannot find vehicle solve DLL file.");
    return -1;
}

int vss_get(void* slot, HINSTANCE library, const char* functionName, const char* libraryName,
            const char* caller) {
    if (library == nullptr) {
        return -1;
    }
    const FARPROC function = GetProcAddress(library, functionName);
    // The address is copied bytewise because the slot's exact type is known only through the list;
    // the size checks above make the copy fill it exactly, so a missing export leaves null in the
    // slot.
    std::memcpy(slot, &function, sizeof function);
    if (function == nullptr) {
        vss_printf_error(
            "The function %s could not get the requested VS API function \"%s\" from the DLL: \"%s\".",
            caller, functionName, libraryName);
        return -2;
    }
    return 0;
}

int vs_get_api(HINSTANCE library, const char* libraryName) {
    if (library == nullptr) {
        vss_printf_error("The function %s was not given a valid DLL. \"%s\" did not load.", "vs_get_api",
                         libraryName);
        return -1;
    }
    // Stops at the first failure, leaving the later slots as they were.
    for (std::size_t i = 0; i < g_vsApiSlotCount; ++i) {
        const int result =
            vss_get(g_vsApiSlots[i].m_slot, library, g_vsApiSlots[i].m_name, libraryName, "vs_get_api");
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int vss_message_box_error(const char* format, ...) {
    char message[kReporterCapacity + 1];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    MessageBoxA(nullptr, message, "Sorry", MB_OK | MB_ICONERROR);
    if (length < 0) {
        return 0;
    }
    // Returns the characters stored, not those needed: a 400-character message shows its first 359
    // and returns 359.
    return static_cast<std::size_t>(length) > kReporterCapacity ? static_cast<int>(kReporterCapacity)
                                                                : length;
}
