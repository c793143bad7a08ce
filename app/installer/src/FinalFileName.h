#pragma once
// The file that a name leads to.

#include <windows.h>

#include <string>

// The name of the file that the handle designates, links followed; a drive's file as "C:\...".
// False with the Windows error.
bool FinalNameOf(HANDLE file, std::string& finalName, DWORD& error);

// Whether the name still leads to the file that the handle designates: the name that a handle
// gives is the file's name when it was asked, and a file replaced meanwhile (by another save)
// keeps its handle but has lost that name, or has none (a deleted file's name is no file's).
bool IsStillNamed(HANDLE file, const std::string& finalName);

// The name of the file that the name leads to, links followed, so that a link keeps leading to
// what is written there; the name itself when there is no file yet. False with the Windows error
// otherwise.
bool FinalFileName(const std::string& fileName, std::string& finalName, DWORD& error);

// Whether two names of the system code page are the same name, letters compared without case as
// Windows compares file names (ASCII letters; others as they stand).
bool IsSameFileName(const std::string& first, const std::string& second);
