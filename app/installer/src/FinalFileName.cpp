#include "FinalFileName.h"

#include <algorithm>
#include <vector>

bool FinalNameOf(HANDLE file, std::string& finalName, DWORD& error) {
    std::vector<char> name(MAX_PATH + 1);
    DWORD length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= name.size()) {
        error = GetLastError();
        return false;
    }
    finalName.assign(name.data(), length);
    // "\\?\C:\..." names a drive's file as "C:\..." does, and the file functions that the save
    // hands the name to take only the shorter form.
    const std::string longPrefix = "\\\\?\\";
    const size_t drive = longPrefix.size();
    const bool driveName = finalName.size() > drive + 2 && finalName[drive + 1] == ':';
    if (finalName.compare(0, longPrefix.size(), longPrefix) == 0 && driveName) {
        finalName.erase(0, longPrefix.size());
    }
    return true;
}

bool IsStillNamed(HANDLE file, const std::string& finalName) {
    const DWORD anyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE named =
        CreateFileA(finalName.c_str(), 0, anyShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    const bool same =
        GetFileInformationByHandle(file, &first) && GetFileInformationByHandle(named, &second) &&
        first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
        first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool FinalFileName(const std::string& fileName, std::string& finalName, DWORD& error) {
    // Another save may replace the file at any moment; its replacement has the name.
    constexpr int ATTEMPTS = 8;
    const DWORD anyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const HANDLE file = CreateFileA(fileName.c_str(), 0, anyShare, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            finalName = fileName;
            return error == ERROR_FILE_NOT_FOUND;
        }
        const bool named = FinalNameOf(file, finalName, error);
        const bool still = named && IsStillNamed(file, finalName);
        CloseHandle(file);
        if (!named) {
            return false;
        }
        if (still) {
            return true;
        }
    }
    error = ERROR_SHARING_VIOLATION;  // replaced at every look
    return false;
}

bool IsSameFileName(const std::string& first, const std::string& second) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(),
                      [&upper](char a, char b) { return upper(a) == upper(b); });
}
