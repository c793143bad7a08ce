/*
 * A bare semaphore round trip: a forked peer, once per trip, waits on semaphore 0 and then posts
 * semaphore 1, and each Trip posts 0 and then waits on 1. The destructor removes the set before it
 * reaps the peer.
 */
#include "RawRoundTrips.h"

#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool Change(int id, unsigned short member, short by) {
    sembuf operation{member, by, 0};
    for (;;) {
        if (semop(id, &operation, 1) == 0)
            return true;
        // Only a wait cut short by a signal is retried.
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

RawRoundTrips::RawRoundTrips(int64_t trips) : m_id(semget(IPC_PRIVATE, 2, IPC_CREAT | 0600)) {
    if (m_id < 0)
        return;
    m_peer = fork();
    if (m_peer == 0) {
        for (int64_t i = 0; i < trips; ++i)
            if (!Change(m_id, 0, -1) || !Change(m_id, 1, 1))
                _exit(1);
        _exit(0);
    }
}

RawRoundTrips::~RawRoundTrips() {
    if (m_id >= 0)
        semctl(m_id, 0, IPC_RMID);  // a peer still waiting fails its wait and ends
    if (m_peer > 0)
        waitpid(m_peer, nullptr, 0);
}

void RawRoundTrips::Trip() const {
    Change(m_id, 0, 1);
    Change(m_id, 1, -1);
}
