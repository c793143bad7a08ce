/*
 * Opens a file by name and mode: std::fopen on Windows, OpenFileStreamA elsewhere.
 */
#include "files/FileOpen.h"

#ifdef _WIN32
FILE* FileOpen(const char* name, const char* mode) {
    return std::fopen(name, mode);
}
#else
#include "win32/filestream.h"

FILE* FileOpen(const char* name, const char* mode) {
    return OpenFileStreamA(name, mode);
}
#endif
