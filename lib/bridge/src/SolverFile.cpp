#include "SolverFile.h"

#include <windows.h>

#include "win32/filestream.h"

FILE* OpenSolverFile(const char* name) {
    return OpenFileStreamA(name, "r");
}
