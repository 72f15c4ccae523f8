/*
 * Lets one copy run per name: the holder of the mutex listens for raise requests, and a later copy
 * sends them until it is answered or its time is up.
 */
#include "shell/InstanceGuard.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/TEvent.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"

namespace {

// Pause between two requests while the first copy is not ready to answer yes.
constexpr unsigned kRetryMs = 100;

bool AskRunningCopy(const std::string& name, unsigned limitMs)
{
    // One request is made even with a limit of 0.
    const uint64_t deadline = GetTickCount64() + limitMs;
    for (;;) {
        const uint64_t now = GetTickCount64();
        const unsigned left = now < deadline ? unsigned(deadline - now) : 0;
        if (RequestRaiseWindow(name, left))
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        // Should the deadline pass just before this subtraction, the unsigned result wraps to a
        // huge value and the minimum is still kRetryMs.
        Sleep(std::min<uint64_t>(kRetryMs, deadline - GetTickCount64()));
    }
}

}  // namespace

std::unique_ptr<CInstanceGuard> CInstanceGuard::Take(
    const std::string& name, std::function<bool()> onRaise, unsigned limitMs)
{
    MAIN_THREAD_ONLY();
    std::unique_ptr<CInstanceGuard> guard(new CInstanceGuard());
    guard->m_pMutex = TNamedMutex::Create(name);
    if (!guard->m_pMutex)
        return guard;
    if (!guard->m_pMutex->Wait(0)) {
        guard->m_pMutex.reset();
        if (!AskRunningCopy(name, limitMs))
            Application->MessageBox("应用已启动...", "提示信息", MB_OK);
        return nullptr;
    }
    guard->m_pListener = TInstanceListener::Listen(name, std::move(onRaise));
    return guard;
}

CInstanceGuard::~CInstanceGuard()
{
    // Listening ends before the mutex is free, so the next holder does not meet this listener
    // under the same name.
    m_pListener.reset();
    if (m_pMutex)
        m_pMutex->Release();
}
