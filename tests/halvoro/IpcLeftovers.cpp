/*
 * Checks whether a System V shared segment or semaphore set is still listed in the Linux
 * /proc/sysvipc tables, matching each row by its leading key and id columns.
 */
#include "IpcLeftovers.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Calls visit(key, id) for every row of /proc/sysvipc/<table> until it returns true.
template <typename Visit>
bool AnyRow(const char* table, Visit visit) {
    // A table that cannot be opened yields no rows, so both queries then report false.
    std::ifstream file(std::string("/proc/sysvipc/") + table);
    std::string header;
    // The first line holds column titles, so it is read off before rows are parsed.
    std::getline(file, header);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        long long key = 0;
        long long id = 0;
        // A row whose first two fields do not parse as numbers is skipped, not treated as the end.
        if (fields >> key >> id && visit(key, id))
            return true;
    }
    return false;
}

}  // namespace

bool SegmentUnderKey(int32_t key) {
    return AnyRow("shm", [key](long long k, long long) { return k == key; });
}

bool IpcObjectExists(const char* table, int32_t id) {
    return AnyRow(table, [id](long long, long long i) { return i == id; });
}
