#include "files/TemporaryFileRemoval.h"

#include <utility>

#include "files/FilePath.h"

TemporaryFileRemoval::TemporaryFileRemoval(std::string path) : m_path(std::move(path)) {}

TemporaryFileRemoval::~TemporaryFileRemoval() {
    // A failed removal is reported by FilePath::Remove. Only running out of memory while removing
    // can throw here, and a destructor must not pass that on: the file then stays.
    try {
        FilePath(m_path).Remove();
    } catch (...) {
    }
}
