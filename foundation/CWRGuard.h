#pragma once
// The many-readers/one-writer guard of the shared lists that a link worker
// fills while the main thread reads them. It is built from two events and a
// reader count, so any thread may take and release either side; it records
// no owner and counts no recursion on the write side.
//
// Readers are preferred: a waiting writer holds nothing, so readers keep
// entering while the count never drops to 0. A thread may enter the read
// side again while it holds it; a thread that asks for the write side while
// it holds either side waits forever, so release before asking.

#include <atomic>
#include <cstdint>

#include "platform/TEvent.h"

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

    // For tests: the number of threads inside the read side, and whether the
    // "no readers" event is set. Meaningful only while nothing changes them.
    std::int32_t ReaderCount() const { return m_readers.load(); }
    bool NoReadersSignalled() { return m_noReaders.IsSet(); }

private:
    // Whoever takes it may change the reader count or hold the write side.
    TEvent m_gate{false, true};
    // Set exactly while the reader count is 0 (whenever m_gate is free).
    TEvent m_noReaders{true, true};
    // Changed only while m_gate is held; atomic so the test accessor may read it.
    std::atomic<std::int32_t> m_readers{0};
};
