#pragma once
// Replaces a file's content in one step: the file is either the old one or the new one, whole.

#include <windows.h>

#include <string>

// The name of the new file that a replacement writes beside the file: the file's own name with
// ".new". Whoever holds the file's lock owns that name; a replacement killed before its new file
// took the old one's place leaves the file there.
std::string NewFileNameOf(const std::string& finalName);

// Removes the new file that a killed replacement left. True when there is none (any more); false
// with the Windows error when it stays, so that no replacement starts while it does.
bool RemoveLeftNewFile(const std::string& finalName, DWORD& error);

// Writes the content to the new file (made anew, so that nothing at its name is followed), flushes
// it to disk and puts it in place of the file that `finalName` names (links already followed), with
// that file's permissions and owner. The new file grants no one more than the old one does from its
// creation on. To be called under the file's lock, after RemoveLeftNewFile. On failure the new file
// is removed, the file is as it was, and `error` holds the Windows error of the step that failed.
bool ReplaceFileContent(const std::string& finalName, const std::string& content, DWORD& error);
