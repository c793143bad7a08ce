#pragma once
// The key tables of the module library files come from a setting, never from the code: a file
// "library-keys.conf" beside the program, or the file that the environment variable
// CARSIM_LIBRARY_KEYS names. It holds both tables, each on a line "<table name> = <base> <delta> ..."
// of 16 (base, delta) pairs, none of them 0; '#' starts a comment.

#include <cstdint>
#include <vector>

// The key of the default library and of the installation's library folder.
inline constexpr char DefaultLibraryKeyTable[] = "DefaultLibraryKeyTable";
// The key of the user's libraries.
inline constexpr char UserLibraryKeyTable[] = "UserLibraryKeyTable";

inline constexpr char LIBRARY_KEYS_VARIABLE[] = "CARSIM_LIBRARY_KEYS";
inline constexpr char LIBRARY_KEYS_FILE[] = "library-keys.conf";

// The named table with its end marker 0, ready for BuildTextFromPairs. Empty when the setting is
// missing, incomplete or malformed anywhere, or for another name: the key then cannot be built.
std::vector<int32_t> ReadLibraryKeyTable(const char* name);
