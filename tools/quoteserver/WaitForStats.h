#pragma once
// The wait both loopback servers offer their tests: until a predicate holds
// over the server's counters. The counters change under the server's lock, on
// its own thread, and the server thread announces each of its passes on a
// condition before it waits again (AnnounceStats); the predicate is tested
// under the lock, so no change is missed. The wait counts neither time nor
// rounds: a condition that never comes is ended by the test runner's limit.

#include <condition_variable>
#include <mutex>

// Returns true once pred holds over stats.
template <typename Stats, typename Pred>
bool WaitForStats(std::mutex& guard, std::condition_variable& changed, const Stats& stats, const Pred& pred)
{
    std::unique_lock<std::mutex> lock(guard);
    changed.wait(lock, [&] { return pred(stats); });
    return true;
}

// Called by the server thread before each of its waits: whatever its pass
// counted is in place, so every waiter looks again.
inline void AnnounceStats(std::condition_variable& changed) { changed.notify_all(); }
