#include "CHalvUIRegKey.h"

#include <wx/log.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct RegistryRoot {
    HKEY handle;
    const char* longName;
    const char* shortName;
};

const RegistryRoot RegistryRootTable[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", "HKDD"},
};

constexpr DWORD NAME_BUFFER_LENGTH = 520;
constexpr char LOG_UNIT[] = "HalvUIRegKey";

// A log record of this unit, named after the operation that writes it.
wxLogger Logger(wxLogLevel level, int line, const char* function) {
    return wxLogger(level, LOG_UNIT, line, function, wxLOG_COMPONENT);
}

// Registry calls report their result code with the message, as the toolkit's system errors do.
#define REGKEY_LOG_SYS_ERROR(function, code) \
    Logger(wxLOG_Error, __LINE__, function).MaybeStore(wxLOG_KEY_SYS_ERROR_CODE, static_cast<long>(code)).Log

// The access mask of an open in one view.
DWORD AccessMask(int32_t access, DWORD viewFlag) {
    return (access == 0 ? KEY_READ : KEY_ALL_ACCESS) | viewFlag;
}

// Expands the environment references of a REG_EXPAND_SZ text. A failed expansion is no failed
// read: the text stays unexpanded, or as far as the expansion got.
void ExpandReferences(wxString& value) {
    const DWORD length = ExpandEnvironmentStringsW(value.wc_str(), nullptr, 0);
    if (length == 0) {
        wxLogLastError("ExpandEnvironmentStrings");
        return;
    }
    std::vector<wchar_t> expanded(length + 1, L'\0');
    if (ExpandEnvironmentStringsW(value.wc_str(), expanded.data(), length) == 0) {
        wxLogLastError("ExpandEnvironmentStrings");
    }
    value = wxString(expanded.data());
}

// The bytes of a value of any type taken as UTF-16 text, as Windows hands them to a wide
// program: 16-bit little-endian units up to the first zero unit or the end of the data (an odd
// last byte is no unit).
wxString TextFromUtf16(const BYTE* bytes, size_t size) {
    std::wstring text;
    for (size_t at = 0; at + 1 < size; at += 2) {
        const auto unit = static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == 0) {
            break;
        }
        const char32_t low = at + 3 < size ? static_cast<char32_t>(bytes[at + 2] | (bytes[at + 3] << 8)) : 0;
        if (sizeof(wchar_t) > 2 && unit >= 0xD800 && unit < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            at += 2;
        } else {
            text += static_cast<wchar_t>(unit);  // an unpaired surrogate stands for itself
        }
    }
    return wxString(text);
}

bool TriesView64(int32_t view) {
    return view == REGVIEW_64 || view == REGVIEW_64_THEN_32;
}
bool TriesView32(int32_t view) {
    return view == REGVIEW_32 || view == REGVIEW_64_THEN_32;
}

}  // namespace

CHalvUIRegKey::CHalvUIRegKey(const wxString& name) : m_subKey(name) {
    m_rootKey = RegistryRootTable[ExtractKeyName(m_subKey)].handle;
    m_handle = nullptr;
    m_access = 0;
    m_view = REGVIEW_64_THEN_32;
    m_lastError = 0;
}

CHalvUIRegKey::~CHalvUIRegKey() {
    Close();
}

int CHalvUIRegKey::ExtractKeyName(wxString& name) {
    const int separator = name.Find('\\');
    const wxString prefix = separator == wxNOT_FOUND ? name : name.Left(static_cast<size_t>(separator));
    for (int row = 0; row < static_cast<int>(std::size(RegistryRootTable)); ++row) {
        if (prefix.CmpNoCase(RegistryRootTable[row].longName) == 0 ||
            prefix.CmpNoCase(RegistryRootTable[row].shortName) == 0) {
            name = separator == wxNOT_FOUND ? wxString() : name.Mid(static_cast<size_t>(separator) + 1);
            if (!name.empty() && name.Last() == '\\') {
                name.RemoveLast();
            }
            return row;
        }
    }
    Logger(wxLOG_Error, __LINE__, "CHalvUIRegKey::ExtractKeyName").Log("Invalid registry key prefix.");
    return 0;
}

bool CHalvUIRegKey::Open() {
    if (m_handle != nullptr) {
        return true;
    }
    if (!TriesView64(m_view) && !TriesView32(m_view)) {
        m_lastError = ERROR_INVALID_PARAMETER;  // no view to open the key in
        Logger(wxLOG_Error, __LINE__, "CHalvUIRegKey::Open").Log("Can't open registry key '%s'", m_subKey);
        return false;
    }
    HKEY handle = nullptr;
    bool opened = false;
    if (TriesView64(m_view)) {
        m_lastError =
            RegOpenKeyExW(m_rootKey, m_subKey.wc_str(), 0, AccessMask(m_access, KEY_WOW64_64KEY), &handle);
        opened = m_lastError == ERROR_SUCCESS;
        if (opened) {
            m_view = REGVIEW_64;
        } else if (m_view == REGVIEW_64) {
            REGKEY_LOG_SYS_ERROR("CHalvUIRegKey::Open", m_lastError)
            ("Can't open registry key '%s'", m_subKey);
            return false;
        }
    }
    if (!opened && TriesView32(m_view)) {
        m_lastError =
            RegOpenKeyExW(m_rootKey, m_subKey.wc_str(), 0, AccessMask(m_access, KEY_WOW64_32KEY), &handle);
        if (m_lastError != ERROR_SUCCESS) {
            REGKEY_LOG_SYS_ERROR("CHalvUIRegKey::Open", m_lastError)
            ("Can't open registry key '%s'", m_subKey);
            return false;
        }
        m_view = REGVIEW_32;
    }
    m_handle = handle;
    return true;
}

bool CHalvUIRegKey::Exists() const {
    if (m_handle != nullptr || m_subKey.empty()) {
        return true;
    }
    for (const auto& [tried, viewFlag] :
         {std::pair{TriesView64(m_view), KEY_WOW64_64KEY}, std::pair{TriesView32(m_view), KEY_WOW64_32KEY}}) {
        HKEY handle = nullptr;
        if (tried &&
            RegOpenKeyExW(m_rootKey, m_subKey.wc_str(), 0, KEY_READ | viewFlag, &handle) == ERROR_SUCCESS) {
            RegCloseKey(handle);
            return true;
        }
    }
    return false;
}

bool CHalvUIRegKey::Close() {
    if (m_handle == nullptr) {
        return true;
    }
    m_lastError = RegCloseKey(m_handle);
    m_handle = nullptr;
    if (m_lastError != ERROR_SUCCESS) {
        REGKEY_LOG_SYS_ERROR("CHalvUIRegKey::Close", m_lastError)("Can't close registry key '%s'", m_subKey);
        return false;
    }
    return true;
}

bool CHalvUIRegKey::GetFirstKey(wxString& name, int32_t& index) {
    if (!Open()) {
        return false;
    }
    index = 0;
    return GetNextKey(name, index);
}

bool CHalvUIRegKey::GetNextKey(wxString& name, int32_t& index) {
    if (index == -1) {
        return false;
    }
    wchar_t buffer[NAME_BUFFER_LENGTH];
    DWORD length = NAME_BUFFER_LENGTH;
    m_lastError = RegEnumKeyExW(m_handle, static_cast<DWORD>(index++), buffer, &length, nullptr, nullptr,
                                nullptr, nullptr);
    if (m_lastError == ERROR_SUCCESS) {
        name = wxString(buffer);
        return true;
    }
    if (m_lastError == ERROR_NO_MORE_ITEMS) {
        m_lastError = 0;
        index = -1;
        return false;
    }
    REGKEY_LOG_SYS_ERROR("CHalvUIRegKey::GetNextKey", m_lastError)
    ("Can't enumerate subkeys of key '%s'", m_subKey);
    return false;
}

bool CHalvUIRegKey::HasValue(const wxString& valueName) {
    if (!Open()) {
        return false;
    }
    const wchar_t* name = valueName.empty() ? nullptr : valueName.wc_str();
    return RegQueryValueExW(m_handle, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CHalvUIRegKey::QueryValue(const wxString& valueName, wxString& value) {
    if (Open()) {
        const wchar_t* name = valueName.empty() ? nullptr : valueName.wc_str();
        DWORD type = REG_NONE;
        DWORD size = 0;
        m_lastError = RegQueryValueExW(m_handle, name, nullptr, &type, nullptr, &size);
        if (m_lastError == ERROR_SUCCESS) {
            if (size == 0) {
                value.clear();
            } else {
                std::vector<BYTE> buffer(size, 0);
                DWORD filled = size;
                m_lastError = RegQueryValueExW(m_handle, name, nullptr, nullptr, buffer.data(), &filled);
                value = TextFromUtf16(buffer.data(), std::min<size_t>(filled, buffer.size()));
                if (type == REG_EXPAND_SZ) {
                    ExpandReferences(value);
                }
            }
            if (m_lastError == 0) {
                return true;
            }
        }
    }
    REGKEY_LOG_SYS_ERROR("CHalvUIRegKey::QueryValue", m_lastError)
    ("Can't read value of '%s\\%s'", m_subKey, valueName);
    return false;
}
