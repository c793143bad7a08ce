#pragma once
// Makes a folder that is then removed the current folder of the process, as when another program
// deletes the folder a program runs in; the previous current folder comes back at the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testsupport {

class RemovedCurrentFolder {
public:
    // `folder` must not exist yet; its parent must.
    explicit RemovedCurrentFolder(const std::string& folder) : m_saved(open(".", O_RDONLY | O_DIRECTORY)) {
        if (m_saved < 0 || mkdir(folder.c_str(), 0700) != 0 || chdir(folder.c_str()) != 0 ||
            rmdir(folder.c_str()) != 0) {
            Restore();
            throw std::runtime_error("cannot remove the current folder " + folder);
        }
    }
    ~RemovedCurrentFolder() { Restore(); }
    RemovedCurrentFolder(const RemovedCurrentFolder&) = delete;
    RemovedCurrentFolder& operator=(const RemovedCurrentFolder&) = delete;

private:
    void Restore() {
        if (m_saved >= 0) {
            // The tests after this one would run in a removed folder.
            if (fchdir(m_saved) != 0) {
                std::abort();
            }
            close(m_saved);
            m_saved = -1;
        }
    }

    int m_saved;
};

}  // namespace testsupport
