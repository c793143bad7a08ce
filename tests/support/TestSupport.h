#pragma once
// Small helpers shared by the tests: a private temporary folder, capture of the standard streams,
// and whole-file reading and writing.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

// A folder of its own for one test, removed with everything in it at the end.
class TempDir {
public:
#ifdef _WIN32
    // In the build tree (CARSIM_TEST_TEMP_ROOT): under Wine that is a folder on drive Z:, which
    // the Windows temporary folder is not.
    TempDir() {
        const std::filesystem::path root = std::filesystem::absolute(CARSIM_TEST_TEMP_ROOT);
        std::filesystem::create_directories(root);
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "carsim-test-%08x", static_cast<unsigned>(random()));
            if (std::filesystem::create_directory(root / name)) {
                m_path = root / name;
                return;
            }
        }
        throw std::runtime_error("no temporary folder could be made");
    }
#else
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "carsim-test-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
#endif
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const {
        return m_path;
    }
    std::string File(const std::string& name) const {
        return (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The bytes that a text written to a file opened in text mode leaves there: on Windows a carriage
// return before each line feed.
inline std::string AsTextFile(const std::string& text) {
#ifdef _WIN32
    std::string file;
    for (const char c : text) {
        if (c == '\n') {
            file += '\r';
        }
        file += c;
    }
    return file;
#else
    return text;
#endif
}

// What a stream writes is captured byte for byte, without Windows' line-end translation.
#ifdef _WIN32
constexpr int kBinaryFile = O_BINARY;
#else
constexpr int kBinaryFile = 0;
#endif

// Redirects a standard stream (stdout or stderr) into a file until Text() or the end of scope.
class StreamCapture {
public:
    explicit StreamCapture(FILE* stream) : m_stream(stream), m_fd(fileno(stream)) {
        std::fflush(m_stream);
        m_saved = dup(m_fd);
        m_file = m_dir.File("capture");
        const int target = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinaryFile, 0600);
        dup2(target, m_fd);
        close(target);
    }
    ~StreamCapture() { Restore(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture and gives what was written.
    std::string Text() {
        Restore();
        return ReadFile(m_file);
    }

private:
    void Restore() {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            dup2(m_saved, m_fd);
            close(m_saved);
            m_saved = -1;
        }
    }

    TempDir m_dir;
    FILE* m_stream;
    int m_fd;
    int m_saved;
    std::string m_file;
};

// What an action wrote to the standard output and the standard error stream.
struct Captured {
    std::string out;
    std::string err;
};

template <typename Action>
Captured Capture(Action action) {
    StreamCapture out(stdout);
    StreamCapture err(stderr);
    action();
    Captured captured;
    captured.err = err.Text();
    captured.out = out.Text();
    return captured;
}

// The Windows name of a host path: drive Z: is the host's root, in the Linux layer as under Wine.
// On Windows a name that has its drive already (the test's own folders) only gets Windows'
// separators.
inline std::string DosName(const std::string& host) {
#ifdef _WIN32
    std::string dos = !host.empty() && host[0] == '/' ? "Z:" + host : host;
#else
    std::string dos = "Z:" + host;
#endif
    for (char& c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    return dos;
}

// A file of the build's host (a fixture, a file of the build tree) as the program under test names
// it: its host path on Linux, its name on drive Z: on Windows.
inline std::string NativeName(const std::string& host) {
#ifdef _WIN32
    return DosName(host);
#else
    return host;
#endif
}

inline int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The library key settings file's text that gives the two 16-character keys, each as a table of
// pairs: character k is base + delta (even k) or base - delta, in its low byte.
inline std::string LibraryKeySettings(const std::string& defaultKey, const std::string& userKey) {
    const auto table = [](const std::string& key) {
        std::string pairs;
        for (size_t k = 0; k < key.size(); ++k) {
            const int delta = 1000 + static_cast<int>(k);
            const int base = 0x4000 + static_cast<unsigned char>(key[k]) + (k % 2 == 0 ? -delta : delta);
            pairs += " " + std::to_string(base) + " " + std::to_string(delta);
        }
        return pairs;
    };
    return "DefaultLibraryKeyTable =" + table(defaultKey) + "\nUserLibraryKeyTable =" + table(userKey) + "\n";
}

}  // namespace testsupport
