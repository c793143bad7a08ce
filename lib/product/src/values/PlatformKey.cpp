/*
 * Maps a platform name to its position in PlatformNames.
 */
#include "values/PlatformKey.h"

const char* const PlatformNames[PLATFORM_ALL + 1] = {"win32", "win64", "glnx86", "glnxa64", nullptr};

// The match is exact and case-sensitive; with no match, key is left unchanged.
bool PlatformKeyFromName(const std::string& name, PlatformKey& key) {
    for (PlatformKey candidate = 0; candidate < PLATFORM_ALL; ++candidate) {
        if (name == PlatformNames[candidate]) {
            key = candidate;
            return true;
        }
    }
    return false;
}
