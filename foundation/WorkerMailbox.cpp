/*
 * Main-thread calls start, wake and stop one worker, whose posts return as messages without data.
 */
#include "foundation/WorkerMailbox.h"

#include <utility>

namespace {

// The one message of a mailbox's window: something was posted.
constexpr UINT kMsgPosted = 0x7F41;

}  // namespace

CWorkerMailbox::CWorkerMailbox(std::string name, std::function<int()> loop, std::function<void()> arrived)
    : m_Name(std::move(name)), m_Loop(std::move(loop)), m_Arrived(std::move(arrived))
{
    MAIN_THREAD_ONLY();
    m_hWnd = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
        // Drops a message that was still queued when Stop began.
        if (msg == kMsgPosted && !m_Stopped && m_Arrived)
            m_Arrived();
    });
}

CWorkerMailbox::~CWorkerMailbox() { Stop(); }

void CWorkerMailbox::Start()
{
    MAIN_THREAD_ONLY();
    if (m_Stopped || m_pWorker)
        return;
    m_pWorker = std::make_unique<StopFirst<CLoopThread>>(m_Name, m_Loop);
    m_pWorker->Start();
}

void CWorkerMailbox::Wake()
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
        return;
    Start();
    m_Wake.Set();
}

void CWorkerMailbox::Stop()
{
    MAIN_THREAD_ONLY();
    if (m_Stopped)
        return;
    m_Stopped = true;
    // Set before the wake: a worker waking first could find Stopping false, sleep again and never
    // be joined.
    m_Stopping = true;
    m_Wake.Set();
    if (m_pWorker)
        m_pWorker->StopAndWait();
    // Only after the join, since the worker may post until its loop returns.
    DestroyMessageWindow(m_hWnd);
    m_hWnd = 0;
}

void CWorkerMailbox::Post() { PostMessage(m_hWnd, kMsgPosted, 0, 0); }
