/*
 * Opens a file for reading as text, by each platform's own means.
 */
#include "SolverFile.h"

#ifdef _WIN32
FILE* OpenSolverFile(const char* name) {
    return std::fopen(name, "r");
}
#else
#include "win32/filestream.h"

FILE* OpenSolverFile(const char* name) {
    return OpenFileStreamA(name, "r");
}
#endif
