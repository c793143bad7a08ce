#pragma once
// Removes a temporary file when the scope that uses it ends, however it ends: a decrypted library
// file holds the plaintext that the cipher protects and must not outlive its one read.

#include <string>

class TemporaryFileRemoval {
public:
    explicit TemporaryFileRemoval(std::string path);
    ~TemporaryFileRemoval();
    TemporaryFileRemoval(const TemporaryFileRemoval&) = delete;
    TemporaryFileRemoval& operator=(const TemporaryFileRemoval&) = delete;

private:
    std::string m_path;
};
