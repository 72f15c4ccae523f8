#pragma once
// A heartbeat's record: a timer of a fixed interval on a loop reports each
// beat with the time it ran; how late each beat came after the one before
// plus the interval is how long the loop could not run it (a stall). The
// record keeps every lateness of a phase and of the whole run, and answers
// the longest and the 99th percentile.
//
// The time is the caller's (milliseconds of one steady source): the probe
// feeds the program's clock, the bare window its loop's. Header only, no
// time read here. One thread (the loop's).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class CLoopHeartbeat {
public:
    struct Stalls {
        std::size_t beats = 0;
        uint64_t maxMs = 0;  // the longest lateness
        uint64_t p99Ms = 0;  // the lateness 99 % of the beats came within
    };

    explicit CLoopHeartbeat(uint64_t intervalMs) : m_interval(intervalMs) {}

    // The first beat only sets the start; each later one records its
    // lateness against the one before. A clock that stepped back counts 0.
    void Beat(uint64_t nowMs)
    {
        if (m_started) {
            const uint64_t due = m_last + m_interval;
            const uint64_t late = nowMs > due ? nowMs - due : 0;
            m_phase.push_back(late);
            m_total.push_back(late);
        }
        m_started = true;
        m_last = nowMs;
    }

    // The phase since the last call (or the start), which then begins anew.
    Stalls TakePhase()
    {
        const Stalls s = Of(m_phase);
        m_phase.clear();
        return s;
    }
    // Everything since the start.
    Stalls Total() const { return Of(m_total); }

    // The longest and the 99th percentile (nearest rank) of latenesses.
    static Stalls Of(std::vector<uint64_t> late)
    {
        Stalls s;
        s.beats = late.size();
        if (late.empty())
            return s;
        std::sort(late.begin(), late.end());
        s.maxMs = late.back();
        // Nearest rank: the smallest value with at least 99 % at or below it.
        const std::size_t rank = (late.size() * 99 + 99) / 100;
        s.p99Ms = late[std::min(late.size(), std::max<std::size_t>(rank, 1)) - 1];
        return s;
    }

private:
    uint64_t m_interval;
    bool m_started = false;
    uint64_t m_last = 0;
    std::vector<uint64_t> m_phase;
    std::vector<uint64_t> m_total;
};
