#pragma once
// Opens a file that the simfile names, in the form the Windows API takes, for reading as text.

#include <cstdio>

FILE* OpenSolverFile(const char* name);
