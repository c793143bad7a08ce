#pragma once
// The bridge's way to the VS solver library: finding it from the simfile, binding its functions
// by name into process-wide slots, and showing every failure in a message box titled "Sorry".

#include <windows.h>

#include <cstddef>

#include "vs_solver_api.h"

// One slot per VS API function, named and typed like the function; null until bound.
#define VS_API_FUNCTION(name, form) extern form* name;
#include "VsApiFunctions.def"
#undef VS_API_FUNCTION

// A slot of the lookup table: the function's name and the address of its slot.
struct VsApiSlot {
    const char* m_name;
    void* m_slot;
};
extern const VsApiSlot g_vsApiSlots[];
extern const std::size_t g_vsApiSlotCount;

// Reads the solver library's file name from the simfile into pathDLL (260 characters).
// 0: it names a file that opens for reading; -1: message shown, no path to use.
int vs_get_dll_path(const char* simfile, char* pathDLL);

// Binds every slot from the loaded library. 0: all bound; -1: no library (message shown, no slot
// touched); -2: a function is missing (message shown; earlier slots bound, its own null).
int vs_get_api(HINSTANCE library, const char* libraryName);

// Binds one slot. -1 without a library (no message, slot untouched); otherwise the export's
// address (or null) is stored, 0 when found, -2 and the missing-function message when not.
int vss_get(void* slot, HINSTANCE library, const char* functionName, const char* libraryName,
            const char* caller);

// Formats like printf into 359 characters, shows the text in a "Sorry" box with the error icon
// and returns the number of characters formatted.
int vss_message_box_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reporter of every loader message.
extern int (*vss_printf_error)(const char* format, ...);
