#include "foundation/CMultiReadExclusiveWrite.h"

#include <functional>

namespace {

// A non-zero 32-bit id of the calling thread, for the claimant field.
std::uint32_t CurrentThreadId()
{
    const auto h = static_cast<std::uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id()));
    return h == 0 ? 1u : h;
}

}  // namespace

CMultiReadExclusiveWrite::CMultiReadExclusiveWrite() = default;

CMultiReadExclusiveWrite::~CMultiReadExclusiveWrite()
{
    // Entering waits for any other holder; then every level of this thread,
    // ours included, is left, so the section is destroyed free.
    m_lock.Enter();
    const int levels = m_owner == std::this_thread::get_id() ? m_depth : 0;
    for (int i = 0; i < levels; ++i)
        m_lock.Leave();
    m_lock.Leave();
}

void CMultiReadExclusiveWrite::BeginWrite()
{
    m_lock.Enter();
    if (m_writing == 0) {
        m_claimant = CurrentThreadId();
        if (!NoOtherReaders())
            m_readersGone.Wait(INFINITE);
        m_savedDepth = m_depth;
        m_depth = 0;
        m_claimant = 0;
        m_writing = 1;
        m_owner = std::this_thread::get_id();
    }
    ++m_depth;
}

void CMultiReadExclusiveWrite::EndWrite()
{
    if (--m_depth == 0) {
        m_depth = m_savedDepth;
        m_savedDepth = 0;
        m_writing = 0;
        m_owner = std::thread::id();
    }
    m_lock.Leave();
}

bool CMultiReadExclusiveWrite::NoOtherReaders() const
{
    if (m_claimant == 0)
        return false;
    for (const ReaderEntry& e : m_table)
        if (e.threadId != 0 && e.threadId != m_claimant)
            return false;
    return true;
}
