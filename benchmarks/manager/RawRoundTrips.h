#pragma once
// The baseline of a hand-shake: a System V semaphore round trip between this process and a peer
// process, as bare as it gets (one post and one wait on each side, no time-outs).

#include <sys/types.h>
#include <cstdint>

class RawRoundTrips {
public:
    // Makes a set of two semaphores and a peer that answers exactly `trips` round trips.
    explicit RawRoundTrips(int64_t trips);
    RawRoundTrips(const RawRoundTrips&) = delete;
    RawRoundTrips& operator=(const RawRoundTrips&) = delete;
    // Waits for the peer and removes the set.
    ~RawRoundTrips();

    bool Ready() const { return m_peer > 0; }
    // Posts member 0 and waits for the peer's post of member 1.
    void Trip() const;

private:
    int m_id = -1;
    pid_t m_peer = -1;
};
