#include "NamePattern.h"

#include <algorithm>
#include <vector>

namespace win32compat {

bool MatchesPattern(const std::u32string& pattern, const std::u32string& name) {
    // The pattern without its final ".*" pairs, each of which may stand for nothing.
    size_t base = pattern.size();
    while (base >= 2 && pattern[base - 2] == U'.' && pattern[base - 1] == U'*') {
        base -= 2;
    }
    // reach[n]: the pattern read so far matches the first n characters of the name. One pass over
    // the pattern, so that no pattern costs more than the product of the two lengths.
    const size_t length = name.size();
    std::vector<char> reach(length + 1, 0);
    std::vector<char> next(length + 1, 0);
    reach[0] = 1;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (p >= base && (p - base) % 2 == 0 && reach[length] != 0) {
            return true;
        }
        std::fill(next.begin(), next.end(), 0);
        switch (pattern[p]) {
            case U'*': {
                char any = 0;
                for (size_t n = 0; n <= length; ++n) {
                    any |= reach[n];
                    next[n] = any;
                }
                break;
            }
            case U'?':
                for (size_t n = 0; n < length; ++n) {
                    next[n + 1] = reach[n];
                }
                break;
            default:
                for (size_t n = 0; n < length; ++n) {
                    next[n + 1] = reach[n] != 0 && name[n] == pattern[p] ? 1 : 0;
                }
                break;
        }
        reach.swap(next);
    }
    return reach[length] != 0;
}

}  // namespace win32compat
