#pragma once
// Conversions between the host's narrow texts (UTF-8), Windows' UTF-16 bytes and WCHAR texts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace win32compat {

// Bytes that are no valid UTF-8 stand for themselves (as Latin-1), so no text is lost.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// Little-endian UTF-16 code units; an unpaired surrogate stands for itself.
std::wstring WideFromUtf16Le(const uint8_t* bytes, size_t size);
// The text as little-endian UTF-16 code units, without a terminator.
std::string Utf16LeFromWide(const std::wstring& text);

// Case-insensitive comparison of names, as the registry and the environment compare them.
int CompareNoCase(const std::wstring& a, const std::wstring& b);
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return CompareNoCase(a, b) < 0; }
};

}  // namespace win32compat
