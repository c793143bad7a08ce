#include "NameCase.h"

namespace win32compat {

namespace {

// Stands for a byte that begins no valid UTF-8 sequence: a lone surrogate, which no valid sequence
// decodes to, so that such a byte never meets a character.
constexpr char32_t RAW_BYTE = 0xDC00;

// Decodes the character at `at`, moving past it; strict (no overlong form, surrogate or value past
// U+10FFFF), or else the one byte.
char32_t NextCharacter(const std::string& text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (size_t i = 1; valid && i < length; ++i) {
        valid = (byte(at + i) & 0xC0) == 0x80;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (!valid || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return RAW_BYTE | lead;
    }
    at += length;
    return value;
}

char32_t Upcased(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    // Latin-1: à to þ, but not the division sign; ÿ has its capital in Latin Extended-A.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    // Latin Extended-A pairs a capital with the small letter after it; ı, ĸ, ŉ and ſ have none.
    const bool smallAfterEven =
        (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool smallAfterOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((smallAfterEven && c % 2 == 1) || (smallAfterOdd && c % 2 == 0)) {
        return c - 1;
    }
    return c;
}

}  // namespace

std::u32string UpcasedName(const std::string& name) {
    std::u32string upcased;
    upcased.reserve(name.size());
    size_t at = 0;
    while (at < name.size()) {
        upcased += Upcased(NextCharacter(name, at));
    }
    return upcased;
}

bool SameNameWithoutCase(const std::string& a, const std::string& b) {
    return UpcasedName(a) == UpcasedName(b);
}

}  // namespace win32compat
