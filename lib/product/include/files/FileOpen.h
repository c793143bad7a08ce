#pragma once
// Opens a file named as the Windows API names it, as a C stream: the product library's one way of
// opening files, so that the host's way of naming them stays in one place.

#include <cstdio>

// fopen of the name with the mode; nullptr with errno set when the file cannot be opened.
FILE* FileOpen(const char* name, const char* mode);
