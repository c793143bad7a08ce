#pragma once
// The file that a name leads to.

#include <windows.h>

#include <string>

// The name of the file that the name leads to, links followed, so that a link keeps leading to
// what is written there; the name itself when there is no file yet. False with the Windows error
// otherwise.
bool FinalFileName(const std::string& fileName, std::string& finalName, DWORD& error);
