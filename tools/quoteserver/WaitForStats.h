#pragma once
// The wait both loopback servers offer their tests: until a predicate holds
// over the server's counters, read under the server's lock.

#include <cstdint>
#include <mutex>
#include <thread>

// Yields instead of sleeping on a clock, so the wait works under a test
// clock too; the guard counts rounds and only ends a test that would hang.
// Returns whether pred held.
template <typename Stats, typename Pred>
bool WaitForStats(std::mutex& guard, const Stats& stats, const Pred& pred, uint32_t guardMs)
{
    const long rounds = static_cast<long>(guardMs) * 1000;
    for (long i = 0; i < rounds; ++i) {
        {
            std::lock_guard<std::mutex> lock(guard);
            if (pred(stats))
                return true;
        }
        std::this_thread::yield();
    }
    std::lock_guard<std::mutex> lock(guard);
    return pred(stats);
}
