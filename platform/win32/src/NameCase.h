#pragma once
// Letter case in file names as Windows treats it: two names that differ only in the case of their
// letters are one name, and names sort by their upper-case form.

#include <string>

namespace win32compat {

// The characters of a name (UTF-8; a byte that begins no valid sequence stands for itself, apart
// from every character) with its lower-case letters made upper-case where Windows' upcase table
// does so for ASCII, Latin-1 and Latin Extended-A letters.
std::u32string UpcasedName(const std::string& name);

// Whether Windows takes the two names for the same name.
bool SameNameWithoutCase(const std::string& a, const std::string& b);

}  // namespace win32compat
