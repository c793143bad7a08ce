#pragma once
// The search patterns of FindFirstFileA, matched against the long names only: the host keeps no
// 8.3 short names, like a volume that has them turned off.

#include <string>

namespace win32compat {

// Whether a name matches a pattern, both upcased (UpcasedName): '*' stands for any run of
// characters, '?' for exactly one, every other character for itself; a final ".*" (or several)
// may also stand for nothing, so that "*.*" matches a name without a period.
bool MatchesPattern(const std::u32string& pattern, const std::u32string& name);

}  // namespace win32compat
