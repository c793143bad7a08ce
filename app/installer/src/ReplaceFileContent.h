#pragma once
// Replaces a file's content in one step: the file is either the old one or the new one, whole.

#include <windows.h>

#include <string>

// Writes the content to a new file in the folder of the file that the name leads to (links
// followed), flushes it to disk and puts it in that file's place with the file's permissions and
// owner. On failure the new file is removed, the file is as it was, and `error` holds the Windows
// error of the step that failed.
bool ReplaceFileContent(const std::string& fileName, const std::string& content, DWORD& error);
