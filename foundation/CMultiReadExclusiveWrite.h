#pragma once
// The re-entrant exclusive lock of the stat-day queues. A thread that holds
// it may take it again (BeginWrite nests, each needs its EndWrite); other
// threads wait until the last EndWrite. The reader table and the "readers
// gone" event provide for a reader side that nothing fills, so a writer never
// waits on them.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/TCriticalSection.h"
#include "platform/TEvent.h"

class CMultiReadExclusiveWrite {
public:
    CMultiReadExclusiveWrite();
    // Waits until no other thread holds the lock and unwinds every level the
    // destroying thread still holds, so the lock is never destroyed held.
    virtual ~CMultiReadExclusiveWrite();
    CMultiReadExclusiveWrite(const CMultiReadExclusiveWrite&) = delete;
    CMultiReadExclusiveWrite& operator=(const CMultiReadExclusiveWrite&) = delete;

    // Takes the lock for the calling thread (again, when it holds it).
    // Waits without limit. Any thread.
    void BeginWrite();
    // Gives up one level; the lock is free after the last. The calling thread
    // must hold the lock.
    void EndWrite();
    // Whether every reader entry is empty or belongs to the thread that is
    // taking the write lock (always true here: nothing enters readers).
    // Called under the lock.
    bool NoOtherReaders() const;

    // Nesting depth and writing flag, for the holding thread.
    int Depth() const { return m_depth; }
    bool Writing() const { return m_writing != 0; }

private:
    struct ReaderEntry {
        std::uint32_t threadId = 0;
        std::uint32_t count = 0;
    };
    static constexpr int kTableSize = 16;

    TCriticalSection m_lock;
    TEvent m_readersGone{true, true};
    // All below guarded by m_lock.
    int m_depth = 0;
    int m_savedDepth = 0;
    std::uint32_t m_claimant = 0;
    int m_readerCount = 0;
    int m_writing = 0;
    std::array<ReaderEntry, kTableSize> m_table{};
    std::thread::id m_owner;  // the holding thread, so the destructor can unwind its levels
};
