#include "CallLog.h"

#include "RecordingBus.h"

#include <fstream>
#include <sstream>

namespace calllog {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteCalls(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    for (const std::string& entry : Calls()) file << entry.size() << ':' << entry;
}

std::vector<std::string> ReadCalls(const std::string& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t colon = text.find(':', pos);
        const std::size_t length = std::stoul(text.substr(pos, colon - pos));
        entries.push_back(text.substr(colon + 1, length));
        pos = colon + 1 + length;
    }
    return entries;
}

}  // namespace calllog
