/*
 * Converts between std::wstring and UTF-8 or UTF-16LE bytes, and compares wide strings without
 * regard to case. Code points travel as char32_t. DecodeUtf8 and the UTF-16 reader produce them,
 * and AppendWide stores each as one wchar_t or, where wchar_t has two bytes, as a surrogate pair.
 * AppendUtf8 and the UTF-16LE writer emit them. Malformed input is never rejected: undecodable
 * bytes and unpaired surrogates pass through as single characters.
 */
#include "WideText.h"

#include <cwctype>

namespace win32compat {

namespace {

// The length of the UTF-8 sequence at `at` and its code point; 0 when it is not valid UTF-8.
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t minimum = 0;
    // ASCII bytes stand for themselves.
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // The lead byte's high bits give the length. Any other lead, such as a stray continuation
    // byte, fails.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, points past U+10FFFF and surrogate halves. C0 80 decodes to 0, which
    // is below the 0x80 minimum, so it fails, while C3 A9 gives U+00E9.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

void AppendWide(std::wstring& out, char32_t point) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (point >= 0x10000) {
            point -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (point >> 10));
            out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(point);
}

}  // namespace

std::wstring WideFromUtf8(const std::string& text) {
    std::wstring wide;
    for (size_t at = 0; at < text.size();) {
        char32_t point = 0;
        const size_t length = DecodeUtf8(text, at, point);
        if (length == 0) {
            // An undecodable byte becomes the character of the same value, so a lone byte E9 reads
            // as U+00E9 and no input is lost.
            wide += static_cast<wchar_t>(static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            AppendWide(wide, point);
            at += length;
        }
    }
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    std::string narrow;
    for (size_t at = 0; at < text.size(); ++at) {
        char32_t point = static_cast<char32_t>(text[at]);
        // Pairs are joined only where wchar_t has two bytes. A lone surrogate is written as its
        // own three-byte sequence.
        if (sizeof(wchar_t) == 2 && point >= 0xD800 && point < 0xDC00 && at + 1 < text.size() &&
            static_cast<char32_t>(text[at + 1]) >= 0xDC00 && static_cast<char32_t>(text[at + 1]) < 0xE000) {
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char32_t>(text[at + 1]) - 0xDC00);
            ++at;
        }
        AppendUtf8(narrow, point);
    }
    return narrow;
}

std::wstring WideFromUtf16Le(const uint8_t* bytes, size_t size) {
    std::wstring wide;
    // A trailing odd byte is dropped.
    for (size_t at = 0; at + 1 < size; at += 2) {
        char32_t unit = static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8));
        // A high surrogate followed by a low one is joined, so D83D DE00 gives U+1F600. An
        // unpaired high surrogate is kept as it stands.
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < size) {
            const char32_t low = static_cast<char32_t>(bytes[at + 2] | (bytes[at + 3] << 8));
            if (low >= 0xDC00 && low < 0xE000) {
                AppendWide(wide, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        wide += static_cast<wchar_t>(unit);
    }
    return wide;
}

std::string Utf16LeFromWide(const std::wstring& text) {
    std::string bytes;
    const auto unit = [&bytes](char32_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    for (const wchar_t c : text) {
        const auto point = static_cast<char32_t>(c);
        // This happens only with a four-byte wchar_t. For example, U+1F600 splits into D83D and
        // DE00.
        if (point >= 0x10000) {
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            unit(point);
        }
    }
    return bytes;
}

int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        // Characters are compared after towupper. When one string is a prefix of the other, the
        // shorter sorts first, so abc comes before ABCD.
        const auto x = std::towupper(static_cast<wint_t>(a[i]));
        const auto y = std::towupper(static_cast<wint_t>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace win32compat
