// Loading a whole library folder (CHalvIDE::Load) against the loading rules replayed by hand.
// The input holds up to five library files separated by the line "<!--next file-->": the
// default library modules.hvx (always), the user library modules.hvf, then lib2.hvx, lib3.hvf and
// lib4.hvx. The encrypted ones are encrypted here (zero bytes dropped, as the format cannot hold
// them). The same module library must come out of
// - Load on the installation folder, and
// - reading the plain texts in the order the rules give: the default library (a fault ends the
//   load), the user library (its result is the load's), every library file of the folder in
//   name order except the default library, then validation when the load is still good.
// Load leaves no temporary file behind, and names the user library it chose.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "LibraryDump.h"
#include "ReferenceAes.h"
#include "TestSupport.h"
#include "library/CHalvIDE.h"
#include "library/LibraryXmlReader.h"

namespace {

const std::string SEPARATOR = "<!--next file-->";
const std::string DEFAULT_KEY = "FuzzDefaultKey01";
const std::string USER_KEY = "FuzzUserKey00002";
// The library folder's files after the default library, in the order the folder lists them.
const char* const FILE_NAMES[] = {"modules.hvx", "modules.hvf", "lib2.hvx", "lib3.hvf", "lib4.hvx"};
constexpr size_t FILE_COUNT = sizeof FILE_NAMES / sizeof FILE_NAMES[0];

testsupport::TempDir* g_dir = nullptr;

std::string Hex(const ReferenceAes::Block& block) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : block) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// The encrypted library text format: each line's bytes in zero-filled blocks of 16, each block as
// 32 upper-case digits, the line feeds kept.
std::string Encrypt(const std::string& plain, const ReferenceAes& aes) {
    std::string encrypted;
    size_t start = 0;
    while (true) {
        const size_t end = plain.find('\n', start);
        const std::string line =
            plain.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (size_t at = 0; at < line.size(); at += 16) {
            ReferenceAes::Block block{};
            for (size_t i = 0; i < 16 && at + i < line.size(); ++i) {
                block[i] = static_cast<uint8_t>(line[at + i]);
            }
            encrypted += Hex(aes.Encrypt(block));
        }
        if (end == std::string::npos) {
            return encrypted;
        }
        encrypted += '\n';
        start = end + 1;
    }
}

bool IsEncrypted(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".hvx") == 0;
}

std::vector<std::string> SplitFiles(const std::string& input) {
    std::vector<std::string> files;
    size_t start = 0;
    while (files.size() + 1 < FILE_COUNT) {
        const size_t end = input.find(SEPARATOR, start);
        if (end == std::string::npos) {
            break;
        }
        files.push_back(input.substr(start, end - start));
        start = end + SEPARATOR.size();
    }
    files.push_back(input.substr(start));
    return files;
}

// The host folder in the form the installer hands the product library: Z: and backslashes.
std::string DosName(const std::filesystem::path& folder) {
    std::string name = "Z:" + folder.string();
    for (char& c : name) {
        c = c == '/' ? '\\' : c;
    }
    return name;
}

bool ReadPlain(CHalvIDE* ide, const std::string& path) {
    LibraryXmlReader reader(ide);
    return reader.ParseFile(path);
}

// The load as the rules give it, over the plain copies (index i holds FILE_NAMES[i]). True when
// it came as far as choosing the user library.
bool ReferenceLoad(CHalvIDE* ide, const std::vector<std::string>& plainPaths) {
    if (!ReadPlain(ide, plainPaths[0])) {
        ide->m_loadOk = false;
        return false;
    }
    if (plainPaths.size() > 1) {
        ide->m_loadOk = ReadPlain(ide, plainPaths[1]);
    }
    // The folder lists lib2, lib3, lib4, modules.hvf (and the default library, passed over).
    for (size_t i = 2; i < plainPaths.size(); ++i) {
        ReadPlain(ide, plainPaths[i]);
    }
    if (plainPaths.size() > 1) {
        ReadPlain(ide, plainPaths[1]);
    }
    if (ide->m_loadOk) {
        ide->ResolveModules();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!ReferenceAes::PassesKnownAnswer()) {
        FuzzFail("ReferenceAes::PassesKnownAnswer()", __FILE__, __LINE__, "the reference AES is wrong");
    }
    g_dir = new testsupport::TempDir();
    const std::string keys = g_dir->File("library-keys.conf");
    testsupport::WriteFile(keys, testsupport::LibraryKeySettings(DEFAULT_KEY, USER_KEY));
    setenv("CARSIM_LIBRARY_KEYS", keys.c_str(), 1);
    std::filesystem::create_directories(g_dir->Path() / "tmp");
    setenv("TMP", (g_dir->Path() / "tmp").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files = SplitFiles(input);

    const std::filesystem::path root = g_dir->Path() / "root";
    const std::filesystem::path plain = g_dir->Path() / "plain";
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(plain);
    const ReferenceAes aes(DEFAULT_KEY);
    std::vector<std::string> plainPaths;
    for (size_t i = 0; i < files.size(); ++i) {
        if (IsEncrypted(FILE_NAMES[i])) {
            files[i].erase(std::remove(files[i].begin(), files[i].end(), '\0'), files[i].end());
        }
        testsupport::WriteFile((root / "library" / FILE_NAMES[i]).string(),
                               IsEncrypted(FILE_NAMES[i]) ? Encrypt(files[i], aes) : files[i]);
        plainPaths.push_back((plain / (std::to_string(i) + ".xml")).string());
        testsupport::WriteFile(plainPaths.back(), files[i]);
    }

    CHalvIDE* ide = CHalvIDE::GetInstance();
    ide->m_root = DosName(root);
    const bool loaded = ide->Load();
    FUZZ_CHECK(loaded == ide->m_loadOk,
               "Load gave " + std::to_string(loaded) + " with m_loadOk " + std::to_string(ide->m_loadOk));
    const std::string userLibrary = ide->m_userLibraryPath;
    const std::string fallbackUserLibrary = ide->m_root + "\\library\\modules.hvf";
    FUZZ_CHECK(std::filesystem::is_empty(g_dir->Path() / "tmp"), "a temporary file was left behind");
    const std::string loadedDump = DumpLibrary(*ide);
    CHalvIDE::DeleteInstance();

    CHalvIDE* reference = CHalvIDE::GetInstance();
    const bool choseUserLibrary = ReferenceLoad(reference, plainPaths) && files.size() > 1;
    const std::string referenceDump = DumpLibrary(*reference);
    CHalvIDE::DeleteInstance();

    FUZZ_CHECK(userLibrary == (choseUserLibrary ? fallbackUserLibrary : ""),
               "user library " + Quoted(userLibrary));
    FUZZ_CHECK(loadedDump == referenceDump, "the folder of " + Quoted(input) + "\nloaded as\n" + loadedDump +
                                                "\nread by the rules as\n" + referenceDump);
    return 0;
}
