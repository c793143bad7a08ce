// The bus's operating-system objects over System V shared memory and semaphores.

#include "IpcPrimitives.h"

#include "BusLayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace halvbus {

namespace {

// The argument of semctl's IPC_STAT, which the caller declares.
union SemctlArgument {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

void* const NOT_ATTACHED = reinterpret_cast<void*>(-1);

// Whether the thread whose /proc stat file is named has ended (state Z, or X while it is being
// collected). The state follows the command name, which is in parentheses and may hold any character.
bool ThreadEnded(const std::string& statPath) {
    const int file = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[512];
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* nameEnd = std::strrchr(text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' && (nameEnd[2] == 'Z' || nameEnd[2] == 'X');
}

// A process that has ended but that its parent has not yet waited for (a zombie) still answers
// kill(pid, 0). Its threads tell: it has ended when every one of them has. The main thread alone
// does not tell, as it may end while the others go on.
bool EndedButNotCollected(int32_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return false;
    bool anyThread = false;
    bool allEnded = true;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        anyThread = true;
        if (!ThreadEnded(tasks + "/" + entry->d_name + "/stat")) {
            allEnded = false;
            break;
        }
    }
    closedir(folder);
    return anyThread && allEnded;
}

}  // namespace

int32_t CreateSegment(int32_t key, std::size_t size) {
    const int id = shmget(key == 0 ? IPC_PRIVATE : key, size, IPC_CREAT | IPC_EXCL | 0600);
    return id < 0 ? -1 : id;
}

int32_t FindSegment(int32_t key) {
    const int id = shmget(key, 0, 0);
    return id < 0 ? -1 : id;
}

std::size_t SegmentSize(int32_t id) {
    shmid_ds status{};
    return id >= 0 && shmctl(id, IPC_STAT, &status) == 0 ? status.shm_segsz : 0;
}

void* AttachSegment(int32_t id, std::size_t minimumSize, bool readOnly) {
    shmid_ds status{};
    if (id < 0 || shmctl(id, IPC_STAT, &status) != 0)
        return nullptr;
    if (status.shm_segsz < minimumSize) {
        errno = EINVAL;
        return nullptr;
    }
    void* address = shmat(id, nullptr, readOnly ? SHM_RDONLY : 0);
    return address == NOT_ATTACHED ? nullptr : address;
}

bool DetachSegment(void* address) {
    return address != nullptr && shmdt(address) == 0;
}

bool RemoveSegment(int32_t id) {
    return id >= 0 && shmctl(id, IPC_RMID, nullptr) == 0;
}

bool SegmentMadeBy(int32_t id, int32_t pid) {
    shmid_ds status{};
    return id >= 0 && shmctl(id, IPC_STAT, &status) == 0 && status.shm_cpid == pid;
}

int32_t CreateSemaphoreSet() {
    const int id = semget(IPC_PRIVATE, SEM_COUNT, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return -1;
    // Held with undo, so the kernel gives it back when this process ends in any way.
    sembuf hold{static_cast<unsigned short>(SEM_BUS_ALIVE), 1, SEM_UNDO};
    if (semop(id, &hold, 1) != 0) {
        const int error = errno;
        semctl(id, 0, IPC_RMID);
        errno = error;
        return -1;
    }
    return id;
}

SemWait WaitSemaphore(int32_t id, int32_t member, int64_t timeoutNs) {
    sembuf take{static_cast<unsigned short>(member), -1, 0};
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
    timeout.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
    if (semtimedop(id, &take, 1, &timeout) == 0)
        return SemWait::Taken;
    if (errno == EAGAIN)
        return SemWait::TimedOut;
    return errno == EINTR ? SemWait::Interrupted : SemWait::Gone;
}

bool PostSemaphore(int32_t id, int32_t member) {
    sembuf post{static_cast<unsigned short>(member), 1, 0};
    return semop(id, &post, 1) == 0;
}

bool ResetSemaphore(int32_t id, int32_t member) {
    SemctlArgument value;
    value.val = 0;
    return semctl(id, member, SETVAL, value) == 0;
}

bool RemoveSemaphoreSet(int32_t id) {
    return semctl(id, 0, IPC_RMID) == 0;
}

bool SemaphoreSetExists(int32_t id) {
    return semctl(id, 0, GETVAL) >= 0;
}

bool SemaphoreOwnerAlive(int32_t id) {
    if (semctl(id, SEM_BUS_ALIVE, GETVAL) <= 0)
        return false;
    // A bus that marked itself without the kernel's undo leaves its mark when it dies; the process
    // that last set the member must still live. 0: that process is not visible from here.
    const int marker = semctl(id, SEM_BUS_ALIVE, GETPID);
    return marker <= 0 || ProcessAlive(marker);
}

bool SemaphoreSetAbandoned(int32_t id) {
    semid_ds status{};
    SemctlArgument info;
    info.buf = &status;
    return semctl(id, 0, IPC_STAT, info) == 0 && status.sem_nsems == SEM_COUNT &&
           semctl(id, SEM_BUS_ALIVE, GETVAL) == 0;
}

int32_t CurrentProcess() {
    return static_cast<int32_t>(getpid());
}

bool ProcessAlive(int32_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM) && !EndedButNotCollected(pid);
}

std::string LastErrorText() {
    return std::strerror(errno);
}

}  // namespace halvbus
