// The bridge's simfile reading (vs_get_dll_path) against its rules, re-read here from the same
// bytes: lines in pieces of at most 254 characters, the keyword up to the first blank, tab or line
// break, one character consumed after it, tabs and line breaks skipped, the value up to the next
// tab or line break; DLLFILE with a value ends the reading, as END does; PROGDIR and VEHICLE_CODE
// with a value replace the earlier one; without DLLFILE the path is composed from both.
// The run folder holds a few solver files, so that found paths are exercised too, and folders with
// the names of solver files, which are never found: on Windows a folder does not open as a file.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "TestSupport.h"
#include "VsApiLoader.h"

namespace {

constexpr size_t PIECE = 254;
constexpr size_t VEHICLE_CODE_CAPACITY = 24;
constexpr size_t PATH_CAPACITY = 259;
const char NOT_FOUND[] = "Cannot find vehicle solve DLL file.";

testsupport::TempDir* g_dir = nullptr;
std::vector<std::string> g_messages;

int RecordMessage(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_messages.emplace_back(text);
    return length;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// The path the rules give, or nothing where they leave the outcome open (a vehicle code or a
// composed path longer than its capacity).
std::optional<std::string> ReferencePath(const std::string& simfile) {
    std::string vehicleCode;
    std::string programFolder;
    for (size_t start = 0; start < simfile.size();) {
        size_t end = start;
        while (end < simfile.size() && end - start < PIECE && (end == start || simfile[end - 1] != '\n')) {
            ++end;
        }
        std::string line = simfile.substr(start, end - start);
        start = end;
        line = line.substr(0, line.find('\0'));  // the reader sees a C string

        size_t at = 0;
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            continue;
        }
        const size_t keywordStart = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        const std::string keyword = line.substr(keywordStart, at - keywordStart);
        if (at < line.size()) {
            ++at;
        }
        while (at < line.size() && (line[at] == '\t' || IsLineBreak(line[at]))) {
            ++at;
        }
        const size_t valueStart = at;
        while (at < line.size() && line[at] != '\t' && !IsLineBreak(line[at])) {
            ++at;
        }
        const std::string value = line.substr(valueStart, at - valueStart);

        if (keyword == "DLLFILE" && !value.empty()) {
            return value;
        }
        if (keyword == "VEHICLE_CODE" && !value.empty()) {
            vehicleCode = value;
        } else if (keyword == "PROGDIR" && !value.empty()) {
            programFolder = value;
        } else if (keyword == "END") {
            break;
        }
    }
    if (vehicleCode.size() > VEHICLE_CODE_CAPACITY) {
        return std::nullopt;
    }
    if (programFolder.empty() || vehicleCode.empty()) {
        return std::string();
    }
    const std::string composed = programFolder + "Programs\\solvers\\Default\\" + vehicleCode + ".dll";
    if (composed.size() > PATH_CAPACITY) {
        return std::nullopt;
    }
    return composed;
}

// The host name of a plain relative name below the run folder, or nothing for any other name.
std::optional<std::string> PlainName(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' ||
        path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./\\") !=
            std::string::npos ||
        path.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::string host = path;
    for (char& c : host) {
        c = c == '\\' ? '/' : c;
    }
    return host;
}

// What a plain name found in the run folder is: a solver file must be found, a folder never.
enum class Named { OTHER, SOLVER_FILE, FOLDER };

Named WhatIsNamed(const std::optional<std::string>& path) {
    const std::optional<std::string> host = path ? PlainName(*path) : std::nullopt;
    std::error_code error;
    if (!host) {
        return Named::OTHER;
    }
    if (std::filesystem::is_regular_file(*host, error)) {
        return Named::SOLVER_FILE;
    }
    return std::filesystem::is_directory(*host, error) ? Named::FOLDER : Named::OTHER;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = new testsupport::TempDir();
    for (const char* file :
         {"solver.dll", "Programs/solvers/Default/car.dll", "CarSim/Programs/solvers/Default/x.dll"}) {
        testsupport::WriteFile(g_dir->File(file), "solver");
    }
    for (const char* folder : {"folder.dll", "Programs/solvers/Default/folder.dll"}) {
        std::filesystem::create_directories(g_dir->File(folder));
    }
    vss_printf_error = RecordMessage;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string simfile(reinterpret_cast<const char*>(data), size);
    testsupport::WriteFile(g_dir->File("run.sim"), simfile);
    g_messages.clear();
    char pathDLL[PATH_CAPACITY + 1];
    std::fill(pathDLL, pathDLL + sizeof pathDLL, '\x7F');
    // Relative names are looked up from the run folder; libFuzzer keeps its own folder otherwise.
    const std::filesystem::path ownFolder = std::filesystem::current_path();
    std::filesystem::current_path(g_dir->Path());
    const int result = vs_get_dll_path("run.sim", pathDLL);
    const Named named = WhatIsNamed(ReferencePath(simfile));
    std::filesystem::current_path(ownFolder);

    FUZZ_CHECK(result == 0 || result == -1, "result " + std::to_string(result));
    FUZZ_CHECK(std::find(pathDLL, pathDLL + sizeof pathDLL, '\0') != pathDLL + sizeof pathDLL,
               "the path is not terminated within its 260 characters");
    if (result == 0) {
        FUZZ_CHECK(g_messages.empty(),
                   "a found solver library with the message " + Quoted(g_messages.front()));
    } else {
        FUZZ_CHECK(
            g_messages.size() == 1 && g_messages.front() == NOT_FOUND,
            "not found, but " + std::to_string(g_messages.size()) + " messages for " + Quoted(simfile));
    }

    const std::optional<std::string> expected = ReferencePath(simfile);
    if (!expected) {
        return 0;
    }
    if (result == 0) {
        FUZZ_CHECK(pathDLL == *expected, "simfile " + Quoted(simfile) + "\npath     " + Quoted(pathDLL) +
                                             "\nexpected " + Quoted(*expected));
    }
    if (named == Named::SOLVER_FILE) {
        FUZZ_CHECK(result == 0, "simfile " + Quoted(simfile) + "\nnames the solver file " +
                                    Quoted(*expected) + " but gave -1");
    }
    if (named == Named::FOLDER) {
        FUZZ_CHECK(result == -1,
                   "simfile " + Quoted(simfile) + "\nnames the folder " + Quoted(*expected) + " but gave 0");
    }
    if (expected->empty()) {
        FUZZ_CHECK(result == -1, "simfile " + Quoted(simfile) + " names no solver library but gave 0");
    }
    return 0;
}
