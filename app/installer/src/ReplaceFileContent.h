#pragma once
// Replaces a file's content in one step: the file is either the old one or the new one, whole.

#include <windows.h>

#include <string>

#include "ExclusiveFileLock.h"

// Writes the content to a new file in the folder of the file that the name leads to (links
// followed), flushes it to disk and puts it in that file's place with the file's permissions and
// owner. The new file grants no one more than the old one does from its creation on, and the held
// lock notes its name for as long as it exists (see RemoveNewFileOfKilledSave). On failure the new
// file is removed, the file is as it was, and `error` holds the Windows error of the step that
// failed.
bool ReplaceFileContent(const std::string& fileName, const std::string& content, ExclusiveFileLock& lock,
                        DWORD& error);

// Removes the new file that a replacement under the same lock left behind when its process died
// before the file took the old one's place. Only the file that the lock's note names is removed, and
// only when it has the form of such a file and lies in the folder of the file that the name leads
// to: nothing else in that folder is ever touched.
void RemoveNewFileOfKilledSave(const std::string& fileName, ExclusiveFileLock& lock);
