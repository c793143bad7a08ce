#pragma once
// What the kernel still lists of the System V objects that a bus run makes.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ipcleftovers {

// Calls visit(key, id, permission bits) for every row of /proc/sysvipc/<table> until it returns true.
template <typename Visit>
bool AnyRow(const char* table, Visit visit) {
    std::ifstream file(std::string("/proc/sysvipc/") + table);
    std::string header;
    std::getline(file, header);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        long long key = 0;
        long long id = 0;
        int permissions = 0;
        if (fields >> key >> id >> permissions && visit(key, id, permissions))
            return true;
    }
    return false;
}

}  // namespace ipcleftovers

// true when a shared segment is registered under the key.
inline bool SegmentUnderKey(int32_t key) {
    return ipcleftovers::AnyRow("shm", [key](long long k, long long, int) { return k == key; });
}

// true when the object of that id exists; table is "shm" or "sem".
inline bool IpcObjectExists(const char* table, int32_t id) {
    return ipcleftovers::AnyRow(table, [id](long long, long long i, int) { return i == id; });
}

// The objects of a table: id -> permission bits as the kernel lists them (600 for owner-only).
inline std::map<int, int> IpcObjects(const char* table) {
    std::map<int, int> objects;
    ipcleftovers::AnyRow(table, [&objects](long long, long long id, int permissions) {
        objects[static_cast<int>(id)] = permissions;
        return false;
    });
    return objects;
}
