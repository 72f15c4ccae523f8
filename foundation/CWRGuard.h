#pragma once
// The many-readers/one-writer guard of the shared lists that a link worker
// fills while the main thread reads them. Any thread may take and release
// either side: the guard records no owner and counts no recursion on the
// write side. One atomic word holds the whole state, so an uncontended read
// costs one compare-and-swap in and one decrement out; waiters sleep on the
// word and are woken only when it changes in a way that concerns them.
//
// Readers are preferred: a waiting writer holds nothing, so readers keep
// entering while the count never drops to 0. A thread may enter the read
// side again while it holds it; a thread that asks for the write side while
// it holds either side waits forever, so release before asking.

#include <atomic>
#include <cstdint>

class CWRGuard {
public:
    CWRGuard();
    // Does not wait for holders: the owner stops its threads first.
    virtual ~CWRGuard();
    CWRGuard(const CWRGuard&) = delete;
    CWRGuard& operator=(const CWRGuard&) = delete;

    // Enter and leave the read side; several threads may be inside at once.
    // Waits without limit while a writer holds the guard. Any thread.
    void BeginRead();
    void EndRead();
    // Waits without limit until no reader is inside and no writer holds the
    // guard, then holds it alone until EndWrite. Any thread.
    void BeginWrite();
    void EndWrite();

    // Holds the read side for a scope.
    class ReadHolder {
    public:
        explicit ReadHolder(CWRGuard& guard) : m_guard(guard) { m_guard.BeginRead(); }
        ~ReadHolder() { m_guard.EndRead(); }
        ReadHolder(const ReadHolder&) = delete;
        ReadHolder& operator=(const ReadHolder&) = delete;

    private:
        CWRGuard& m_guard;
    };

    // Holds the write side for a scope.
    class WriteHolder {
    public:
        explicit WriteHolder(CWRGuard& guard) : m_guard(guard) { m_guard.BeginWrite(); }
        ~WriteHolder() { m_guard.EndWrite(); }
        WriteHolder(const WriteHolder&) = delete;
        WriteHolder& operator=(const WriteHolder&) = delete;

    private:
        CWRGuard& m_guard;
    };

    // For tests: the number of threads inside the read side, and whether
    // none is. Meaningful only while nothing changes them.
    std::int32_t ReaderCount() const { return static_cast<std::int32_t>(m_state.load() & kReaderMask); }
    bool NoReadersSignalled() const { return ReaderCount() == 0; }
    // For tests: the number of threads asleep in BeginRead or BeginWrite
    // (or about to sleep, having found the guard taken).
    int WaitingThreads() const { return m_waiting.load(); }
    // For tests: returns once exactly n threads wait as WaitingThreads
    // counts them, sleeping until their number changes. Any thread.
    void AwaitWaitingThreads(int n) const;

private:
    // Sleeps until the word no longer holds seen.
    void SleepWhile(std::uint32_t seen);

    static constexpr std::uint32_t kWriter = 0x80000000u;
    static constexpr std::uint32_t kReaderMask = ~kWriter;

    // kWriter while a writer holds the guard, plus the number of readers
    // inside. The two never coexist: readers enter only without kWriter, a
    // writer only when the word is 0.
    std::atomic<std::uint32_t> m_state{0};
    std::atomic<int> m_waiting{0};  // only on the slow path
};
