#pragma once
// The platforms a property value can be given for, shared by the module library and the installer.

#include <cstdint>
#include <string>

// Which platform a value holds for: an index into PlatformNames, or PLATFORM_ALL.
using PlatformKey = int32_t;

inline constexpr PlatformKey PLATFORM_ALL = 4;

// The platform names by key; the entry of PLATFORM_ALL is null (a value without platform).
extern const char* const PlatformNames[PLATFORM_ALL + 1];

// The key whose name equals `name` exactly; false (and `key` untouched) when no platform has that name.
bool PlatformKeyFromName(const std::string& name, PlatformKey& key);
