#include <cstdlib>
#include <cstring>
#include <string>

#include "WideText.h"
#include "win32/errhandlingapi.h"
#include "win32/processenv.h"

extern char** environ;

namespace {

// The variable's value; names compare without case, as Windows compares them.
bool FindVariable(const std::wstring& name, std::wstring& value) {
    const std::string narrow = win32compat::Utf8FromWide(name);
    if (const char* exact = std::getenv(narrow.c_str())) {
        value = win32compat::WideFromUtf8(exact);
        return true;
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr &&
            win32compat::CompareNoCase(
                win32compat::WideFromUtf8(std::string(*entry, static_cast<size_t>(equals - *entry))), name) ==
                0) {
            value = win32compat::WideFromUtf8(equals + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring text = source;
    std::wstring expanded;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(L'%', at);
        const size_t close = open == std::wstring::npos ? std::wstring::npos : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, open - at);
        std::wstring value;
        if (close > open + 1 && FindVariable(text.substr(open + 1, close - open - 1), value)) {
            expanded += value;
        } else {
            expanded += text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
    const auto needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination != nullptr && size >= needed) {
        std::memcpy(destination, expanded.c_str(), needed * sizeof(wchar_t));
    }
    return needed;
}
