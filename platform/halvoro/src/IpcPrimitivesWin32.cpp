// The bus's operating-system objects on Windows: named file mappings for the shared segments and
// named semaphores for the bus semaphore sets, in the session's "Local\" namespace.
//
// Windows names an object, not an integer id, and an object lives while any process holds a
// handle or a view of it. So every segment and set gets an id of its own that its name carries,
// a segment starts with a small header (its real size and its maker), a key is a second small
// mapping that holds the id of its segment, and a set has an info mapping with its maker's
// process id. Removing a segment frees its key and closes its maker's handles (a segment is
// removed by its maker, or by another process once the maker has ended); the segment goes with
// its last view. Removing a set marks it removed for every user. Nothing of a run outlives its
// processes. The liveness of a set's maker is its process handle, which Windows signals when the
// process ends in any way.

#include "IpcPrimitives.h"

#include "BusLayout.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <random>

namespace halvbus {

namespace {

constexpr uint32_t SEGMENT_MAGIC = 0x48534547u;  // "HSEG"
constexpr uint32_t SET_MAGIC = 0x48534554u;      // "HSET"
constexpr std::size_t HEADER_SIZE = 64;          // keeps the block behind it 8-byte aligned
constexpr LONG SEMAPHORE_MAXIMUM = 0x7FFFFFFF;

struct SegmentHeader {
    uint32_t magic;
    int32_t makerPid;
    uint64_t size;
};

struct SetInfo {
    uint32_t magic;
    int32_t makerPid;
    int32_t removed;
};

static_assert(sizeof(SegmentHeader) <= HEADER_SIZE && sizeof(SetInfo) <= HEADER_SIZE, "headers fit");

// What this process holds open: a segment or key it made stays until it removes it; a set stays
// open from its first use here until this process removes it.
struct HeldSegment {
    HANDLE segment = nullptr;
    HANDLE key = nullptr;
};
struct HeldSet {
    HANDLE info = nullptr;
    SetInfo* view = nullptr;
    HANDLE members[SEM_COUNT] = {};
    HANDLE maker = nullptr;  // null when the maker could not be opened (ended, or another user's)
};

std::mutex g_lock;
std::map<int32_t, HeldSegment> g_segments;
std::map<int32_t, HeldSet> g_sets;

std::string Name(const char* kind, int64_t number) {
    return std::string("Local\\HalvoroBus.") + kind + "." + std::to_string(number);
}

// Ids are drawn at random from the positive 32-bit values (a taken one is drawn again): like a
// System V id, an id must not come back soon, or a process that still holds the id of an ended
// run (a tool removing its dead bus's block, say) would reach the new object of that name.
// Windows reuses process ids at once, so they cannot make ids unique. Called under g_lock.
int32_t NextId() {
    static std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), static_cast<unsigned>(GetCurrentProcessId()),
                           static_cast<unsigned>(GetTickCount64())};
        return std::mt19937(seed);
    }();
    return static_cast<int32_t>(generator() % 0x7FFFFFFEu) + 1;
}

// A new named mapping, or null (also when the name is taken: ERROR_ALREADY_EXISTS).
HANDLE CreateMapping(const std::string& name, uint64_t size) {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                           static_cast<DWORD>(size), name.c_str());
    if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    return mapping;
}

void* MapWhole(HANDLE mapping, bool readOnly) {
    return MapViewOfFile(mapping, readOnly ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, 0);
}

// Every view keeps a handle of its own: Windows drops an object's name with its last handle, and
// a removed segment must stay reachable while a process is attached, as it does on Linux, where a
// tool attaches the block that its bus has already marked for removal.
std::mutex g_viewLock;
std::map<const void*, HANDLE> g_views;

bool CloseView(const void* header) {
    HANDLE mapping = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_viewLock);
        const auto found = g_views.find(header);
        if (found == g_views.end())
            return false;
        mapping = found->second;
        g_views.erase(found);
    }
    const bool unmapped = UnmapViewOfFile(header) != 0;
    CloseHandle(mapping);
    return unmapped;
}

// A view of the whole segment, header first, or null.
SegmentHeader* OpenSegment(int32_t id, bool readOnly) {
    if (id < 0)
        return nullptr;
    HANDLE mapping =
        OpenFileMappingA(readOnly ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, FALSE, Name("Segment", id).c_str());
    if (mapping == nullptr)
        return nullptr;
    auto* header = static_cast<SegmentHeader*>(MapWhole(mapping, readOnly));
    if (header == nullptr) {
        CloseHandle(mapping);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_viewLock);
        g_views[header] = mapping;
    }
    // The size in the header is the maker's word; the mapping is what Windows really made.
    MEMORY_BASIC_INFORMATION view{};
    if (header->magic != SEGMENT_MAGIC || VirtualQuery(header, &view, sizeof view) != sizeof view ||
        header->size > view.RegionSize - HEADER_SIZE) {
        CloseView(header);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return header;
}

// The open set, opened here on its first use; null when there is no such set.
HeldSet* Set(int32_t id) {
    const auto found = g_sets.find(id);
    if (found != g_sets.end())
        return &found->second;
    if (id < 0)
        return nullptr;
    HeldSet set;
    set.info = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, Name("Set", id).c_str());
    if (set.info == nullptr)
        return nullptr;
    set.view = static_cast<SetInfo*>(MapWhole(set.info, false));
    bool complete = set.view != nullptr && set.view->magic == SET_MAGIC;
    for (int32_t member = 0; complete && member < SEM_COUNT; ++member) {
        set.members[member] = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE,
                                             Name("Semaphore", int64_t{id} * SEM_COUNT + member).c_str());
        complete = set.members[member] != nullptr;
    }
    if (complete)
        set.maker = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(set.view->makerPid));
    if (!complete || set.view->removed != 0) {
        for (HANDLE member : set.members)
            if (member != nullptr)
                CloseHandle(member);
        if (set.maker != nullptr)
            CloseHandle(set.maker);
        if (set.view != nullptr)
            UnmapViewOfFile(set.view);
        CloseHandle(set.info);
        return nullptr;
    }
    return &g_sets.emplace(id, set).first->second;
}

void Release(HeldSet& set) {
    for (HANDLE member : set.members) CloseHandle(member);
    if (set.maker != nullptr)
        CloseHandle(set.maker);
    UnmapViewOfFile(set.view);
    CloseHandle(set.info);
}

bool Removed(const HeldSet& set) {
    return LoadFlag(set.view->removed) != 0;
}

}  // namespace

int32_t CreateSegment(int32_t key, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSegment held;
    int32_t id = -1;
    for (int attempt = 0; attempt < 16 && held.segment == nullptr; ++attempt) {
        id = NextId();
        held.segment = CreateMapping(Name("Segment", id), HEADER_SIZE + size);
        if (held.segment == nullptr && GetLastError() != ERROR_ALREADY_EXISTS)
            return -1;
    }
    if (held.segment == nullptr)
        return -1;
    auto* header = static_cast<SegmentHeader*>(MapWhole(held.segment, false));
    if (header == nullptr) {
        CloseHandle(held.segment);
        return -1;
    }
    header->magic = SEGMENT_MAGIC;
    header->makerPid = CurrentProcess();
    header->size = size;
    UnmapViewOfFile(header);
    if (key != 0) {
        held.key = CreateMapping(Name("Key", key), sizeof(int32_t));
        int32_t* slot = held.key != nullptr ? static_cast<int32_t*>(MapWhole(held.key, false)) : nullptr;
        if (slot == nullptr) {
            const DWORD error = GetLastError();
            if (held.key != nullptr)
                CloseHandle(held.key);
            CloseHandle(held.segment);
            SetLastError(error);
            return -1;
        }
        *slot = id;
        UnmapViewOfFile(slot);
    }
    g_segments[id] = held;
    return id;
}

int32_t FindSegment(int32_t key) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, Name("Key", key).c_str());
    if (mapping == nullptr)
        return -1;
    const auto* slot = static_cast<const int32_t*>(MapWhole(mapping, true));
    CloseHandle(mapping);
    if (slot == nullptr)
        return -1;
    const int32_t id = *slot;
    UnmapViewOfFile(slot);
    return SegmentSize(id) > 0 ? id : -1;
}

std::size_t SegmentSize(int32_t id) {
    SegmentHeader* header = OpenSegment(id, true);
    if (header == nullptr)
        return 0;
    const std::size_t size = static_cast<std::size_t>(header->size);
    CloseView(header);
    return size;
}

void* AttachSegment(int32_t id, std::size_t minimumSize, bool readOnly) {
    SegmentHeader* header = OpenSegment(id, readOnly);
    if (header == nullptr)
        return nullptr;
    if (header->size < minimumSize) {
        CloseView(header);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<char*>(header) + HEADER_SIZE;
}

bool DetachSegment(void* address) {
    return address != nullptr && CloseView(static_cast<char*>(address) - HEADER_SIZE);
}

// The key is freed and the maker's own handles closed; the segment goes with the last view.
bool RemoveSegment(int32_t id) {
    SegmentHeader* header = OpenSegment(id, true);
    if (header == nullptr)
        return false;
    CloseView(header);
    std::lock_guard<std::mutex> lock(g_lock);
    const auto held = g_segments.find(id);
    if (held != g_segments.end()) {
        if (held->second.key != nullptr)
            CloseHandle(held->second.key);
        CloseHandle(held->second.segment);
        g_segments.erase(held);
    }
    return true;
}

bool SegmentMadeBy(int32_t id, int32_t pid) {
    SegmentHeader* header = OpenSegment(id, true);
    if (header == nullptr)
        return false;
    const bool made = header->makerPid == pid;
    CloseView(header);
    return made;
}

int32_t CreateSemaphoreSet() {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet set;
    int32_t id = -1;
    for (int attempt = 0; attempt < 16 && set.info == nullptr; ++attempt) {
        id = NextId();
        set.info = CreateMapping(Name("Set", id), sizeof(SetInfo));
        if (set.info == nullptr && GetLastError() != ERROR_ALREADY_EXISTS)
            return -1;
    }
    if (set.info == nullptr)
        return -1;
    set.view = static_cast<SetInfo*>(MapWhole(set.info, false));
    bool complete = set.view != nullptr;
    for (int32_t member = 0; complete && member < SEM_COUNT; ++member) {
        set.members[member] = CreateSemaphoreA(nullptr, 0, SEMAPHORE_MAXIMUM,
                                               Name("Semaphore", int64_t{id} * SEM_COUNT + member).c_str());
        complete = set.members[member] != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (!complete) {
        const DWORD error = GetLastError();
        for (HANDLE member : set.members)
            if (member != nullptr)
                CloseHandle(member);
        if (set.view != nullptr)
            UnmapViewOfFile(set.view);
        CloseHandle(set.info);
        SetLastError(error);
        return -1;
    }
    set.view->magic = SET_MAGIC;
    set.view->makerPid = CurrentProcess();
    set.view->removed = 0;
    g_sets[id] = set;
    return id;
}

SemWait WaitSemaphore(int32_t id, int32_t member, int64_t timeoutNs) {
    HANDLE handles[2];
    DWORD count = 1;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        HeldSet* set = Set(id);
        if (set == nullptr || member < 0 || member >= SEM_COUNT || Removed(*set))
            return SemWait::Gone;
        handles[0] = set->members[member];
        if (set->maker != nullptr)
            handles[count++] = set->maker;
    }
    const int64_t ms = timeoutNs <= 0 ? 0 : (timeoutNs + 999999) / 1000000;
    switch (WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(ms))) {
        case WAIT_OBJECT_0:
            return SemWait::Taken;
        case WAIT_OBJECT_0 + 1:  // the maker has ended: SemaphoreOwnerAlive tells the caller
        case WAIT_TIMEOUT:
            return SemWait::TimedOut;
        default:
            return SemWait::Gone;
    }
}

bool PostSemaphore(int32_t id, int32_t member) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    return set != nullptr && member >= 0 && member < SEM_COUNT && !Removed(*set) &&
           ReleaseSemaphore(set->members[member], 1, nullptr) != 0;
}

bool ResetSemaphore(int32_t id, int32_t member) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    if (set == nullptr || member < 0 || member >= SEM_COUNT || Removed(*set))
        return false;
    while (WaitForSingleObject(set->members[member], 0) == WAIT_OBJECT_0) {
    }
    return true;
}

bool RemoveSemaphoreSet(int32_t id) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    if (set == nullptr)
        return false;
    StoreFlag(set->view->removed, 1);
    Release(*set);
    g_sets.erase(id);
    return true;
}

bool SemaphoreSetExists(int32_t id) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    return set != nullptr && !Removed(*set);
}

bool SemaphoreOwnerAlive(int32_t id) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    if (set == nullptr)
        return false;
    return set->maker != nullptr ? WaitForSingleObject(set->maker, 0) == WAIT_TIMEOUT
                                 : ProcessAlive(set->view->makerPid);
}

bool SemaphoreSetAbandoned(int32_t id) {
    std::lock_guard<std::mutex> lock(g_lock);
    HeldSet* set = Set(id);
    return set != nullptr && !Removed(*set) && !ProcessAlive(set->view->makerPid);
}

int32_t CurrentProcess() {
    return static_cast<int32_t>(GetCurrentProcessId());
}

bool ProcessAlive(int32_t pid) {
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;  // another user's process
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

std::string LastErrorText() {
    const DWORD error = GetLastError();
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(error);
}

}  // namespace halvbus
