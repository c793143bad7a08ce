#include "SolverFile.h"

FILE* OpenSolverFile(const char* name) { return std::fopen(name, "r"); }
