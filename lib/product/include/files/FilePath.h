#pragma once
// A file or folder name as a list of components, with the few file-system services the module
// library needs. Failures are reported through the message catalogue, never thrown.

#include <string>
#include <vector>

class FilePath {
public:
    FilePath();
    // Parses the text; a text that is empty once a network prefix is taken off reports code 14.
    explicit FilePath(const std::string& text);
    FilePath(const FilePath& other) = default;
    FilePath& operator=(const FilePath& other) = default;
    ~FilePath() = default;

    // A new, empty file in the system's temporary folder, named from the prefix. After a failure
    // (codes 26, 27) the path has no components, so it names nothing.
    static FilePath CreateTemporary(const std::string& prefix);

    std::string ToString() const;
    FilePath GetAbsolute() const;
    std::string GetFullName() const;
    bool Exists() const;
    bool IsDirectory() const;
    // The lower-cased text after the last '.' of the last component; empty without one.
    std::string GetExtension() const;
    // Full names of the folder's entries that match "*." + the pattern, in the system's order.
    std::vector<std::string> ListFileNames(const std::string& extensionPattern) const;
    std::vector<FilePath> ListFiles(const std::string& extensionPattern) const;
    // Deletes the named file. A missing path or a folder that is not hidden gives false silently.
    bool Remove() const;

    // Open to the owner of the value, which may append components.
    std::vector<std::string> m_components;
    std::string m_prefix;
    std::string m_separator;
    bool m_absolute;

private:
    void Parse(const std::string& text);
    void Split(const std::string& text);
    void RemoveDotComponents();
    static void ReportLastError(const std::string& path);
};
