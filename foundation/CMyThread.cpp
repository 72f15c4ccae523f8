#include "foundation/CMyThread.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/EventLoop.h"

CMyThread::CMyThread() = default;

CMyThread::~CMyThread()
{
    const bool ownThread = m_ThreadId.load() == std::this_thread::get_id();
#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
    // The subclass's part is gone already; a thread still in Run may be
    // using it.
    if (!ownThread && !m_Finished.load()) {
        std::fprintf(stderr, "CMyThread (%s): destroyed while its thread runs; hold it as StopFirst<...> or StopAndWait first\n",
            m_TypeName.load());
        std::abort();
    }
#endif
    StopAndWait();
    // Only a thread that destroys its own object is still joinable here.
    if (ownThread && m_Thread.joinable())
        m_Thread.detach();
}

bool CMyThread::Start()
{
    std::lock_guard<std::mutex> lock(m_Control);
    if (!m_Finished.load())
        return false;
    if (m_Thread.joinable())
        m_Thread.join();  // the previous run has ended; reap it
    m_StopEvent.Reset();
    m_Done.Reset();
    m_Finished.store(false);
    m_TypeName.store(typeid(*this).name());
    m_Thread = std::thread(&CMyThread::ThreadMain, this);
    m_ThreadId.store(m_Thread.get_id());
    return true;
}

void CMyThread::ThreadMain()
{
    OnBegin();
    const int result = Run();
    OnEnd();
    m_ExitCode.store(result);
    m_Finished.store(true);
    m_Done.Set();
}

void CMyThread::StopAndWait()
{
    if (m_ThreadId.load() == std::this_thread::get_id()) {
        // The thread cannot wait for itself.
        m_StopEvent.Set();
        return;
    }
    std::lock_guard<std::mutex> lock(m_Control);
    if (!m_Thread.joinable())
        return;
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_StopEvent.Set();
        return;
    }
    // A run that already ended is only reaped; its stop event stays clear.
    if (!m_Finished.load())
        m_StopEvent.Set();
    WaitWithSynchronize(m_Done);
    m_Thread.join();
}

void CMyThread::Stop()
{
    if (!m_Finished.load())
        m_StopEvent.Set();
}

void CLoopThread::OnBegin() { SetCurrentThreadName(m_Name); }
