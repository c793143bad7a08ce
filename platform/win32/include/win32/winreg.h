#pragma once
// The registry, read only: its content comes from a file in the format of the registry editor's
// export ("Windows Registry Editor Version 5.00"), named by the environment variable
// WIN32_COMPAT_REGISTRY; without it the registry is empty. Key and value names compare without
// case; sub-keys enumerate in case-insensitive order. On this 64-bit host the 32-bit view of
// HKEY_LOCAL_MACHINE\SOFTWARE\X is HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\X.

#include "win32/types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;

struct FILETIME;
typedef FILETIME* PFILETIME;

// The predefined root keys, with the values Windows gives them.
#define WIN32COMPAT_PREDEFINED_KEY(value) \
    (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value))))
#define HKEY_CLASSES_ROOT WIN32COMPAT_PREDEFINED_KEY(0x80000000u)
#define HKEY_CURRENT_USER WIN32COMPAT_PREDEFINED_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE WIN32COMPAT_PREDEFINED_KEY(0x80000002u)
#define HKEY_USERS WIN32COMPAT_PREDEFINED_KEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA WIN32COMPAT_PREDEFINED_KEY(0x80000004u)
#define HKEY_CURRENT_CONFIG WIN32COMPAT_PREDEFINED_KEY(0x80000005u)
#define HKEY_DYN_DATA WIN32COMPAT_PREDEFINED_KEY(0x80000006u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Value data are the bytes Windows keeps, whatever the type: texts (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) are UTF-16LE code units, not WCHARs of this host; sizes are in bytes. A file that
// cannot be read whole leaves the registry empty.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
