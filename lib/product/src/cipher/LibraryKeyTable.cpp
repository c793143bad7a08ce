/*
 * Reads the two library key tables from a setting file: the one named by the LIBRARY_KEYS_VARIABLE
 * environment variable, or else LIBRARY_KEYS_FILE beside the running program. Each non-blank line,
 * with its '#' comment cut, reads "name = values". Only DefaultLibraryKeyTable and
 * UserLibraryKeyTable are accepted, each exactly once. ReadLibraryKeyTable reads and checks the
 * whole file again on each call. It returns the named table with a terminating 0, or an empty
 * vector when anything is wrong.
 */
#include "cipher/LibraryKeyTable.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "messages/Application.h"
#include "files/FileOpen.h"

namespace {

constexpr size_t PAIRS_PER_TABLE = 16;
constexpr char COMMENT = '#';
constexpr char WHITESPACE[] = " \t\r\n";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The setting file: the one the environment names, else the one beside the program.
std::string SettingFileName() {
    const std::string named = GetEnv(LIBRARY_KEYS_VARIABLE);
    if (!named.empty()) {
        return named;
    }
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A return of MAX_PATH means the name was cut, so a full buffer counts as failure just like 0.
    if (length == 0 || length >= MAX_PATH) {
        return std::string();
    }
    const std::string programName(program, length);
    const size_t separator = programName.find_last_of("\\/");
    // Without any separator only the bare file name is left, which opens relative to the working
    // folder.
    return programName.substr(0, separator == std::string::npos ? 0 : separator + 1) + LIBRARY_KEYS_FILE;
}

bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    char chunk[256];
    // Joins 256-byte chunks until a line feed, so a line of any length is read whole; a last line
    // without a line feed is still returned.
    while (std::fgets(chunk, sizeof chunk, file) != nullptr) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            return true;
        }
    }
    return !line.empty();
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(WHITESPACE);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(WHITESPACE) - first + 1);
}

// The values of one line: exactly 16 pairs of non-zero 32-bit integers.
bool ParseValues(const std::string& text, std::vector<int32_t>& table) {
    const char* at = text.c_str();
    while (true) {
        while (*at != '\0' && std::strchr(WHITESPACE, *at) != nullptr) {
            ++at;
        }
        if (*at == '\0') {
            break;
        }
        char* end = nullptr;
        errno = 0;
        // Base 10 with an optional sign; e.g. "12,3" fails because ',' follows 12, and "0x10"
        // fails because it reads as 0.
        const long long value = std::strtoll(at, &end, 10);
        if (end == at || errno != 0 || value == 0 || value < INT32_MIN || value > INT32_MAX ||
            (*end != '\0' && std::strchr(WHITESPACE, *end) == nullptr)) {
            return false;
        }
        table.push_back(static_cast<int32_t>(value));
        at = end;
    }
    if (table.size() != 2 * PAIRS_PER_TABLE) {
        return false;
    }
    // The terminating 0 gives each table 33 entries; no value can be 0 before it, because zeros
    // are rejected above.
    table.push_back(0);
    return true;
}

// Both tables of the setting; false when the file is missing, lacks a table or has a malformed line.
bool ReadSetting(std::map<std::string, std::vector<int32_t>>& tables) {
    const std::string name = SettingFileName();
    if (name.empty()) {
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(FileOpen(name.c_str(), "r"));
    if (!file) {
        return false;
    }
    std::string line;
    while (ReadLine(file.get(), line)) {
        // Everything from the first '#' on is dropped; a line with only white space left is
        // skipped.
        const std::string content = line.substr(0, line.find(COMMENT));
        if (content.find_first_not_of(WHITESPACE) == std::string::npos) {
            continue;
        }
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        const std::string table = Trim(content.substr(0, equals));
        std::vector<int32_t> values;
        // An unknown name, a repeated name or bad values fail the whole file, not just the line.
        if ((table != DefaultLibraryKeyTable && table != UserLibraryKeyTable) || tables.count(table) != 0 ||
            !ParseValues(content.substr(equals + 1), values)) {
            return false;
        }
        tables[table] = values;
    }
    // A read error or a table missing from the file also fails.
    return !std::ferror(file.get()) && tables.size() == 2;
}

}  // namespace

std::vector<int32_t> ReadLibraryKeyTable(const char* name) {
    std::map<std::string, std::vector<int32_t>> tables;
    // Every failure, including an unknown name, comes back as the same empty vector.
    if (name == nullptr || !ReadSetting(tables)) {
        return std::vector<int32_t>();
    }
    const auto found = tables.find(name);
    return found == tables.end() ? std::vector<int32_t>() : found->second;
}
