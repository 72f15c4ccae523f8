#pragma once
// What the link tests share: a test clock installed for the test's length, a
// recorder of every text a link posts, and waits for what the link does.
//
// A wait sleeps on a condition that the link itself announces: every post,
// and every time its worker is about to wait (LinkPostHook::idle), by which
// point whatever the worker's pass changed is in place. So a wait ends as
// soon as what it waits for holds, and a test whose condition never comes
// hangs until the test runner's limit ends it; no wait counts time or rounds.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "links/CClientSocket.h"
#include "platform/Clock.h"

struct PostedText {
    WPARAM wParam;
    std::string text;
};

class PostRecorder {
public:
    // With autoAdvance, a post that starts a 10-second wait moves the test
    // clock past it at once (the link fixes the limit before it posts).
    PostRecorder(TTestClock& clock, bool autoAdvance) : m_Clock(clock), m_AutoAdvance(autoAdvance) { }

    // The hook to give a link: it records the link's texts and hears its
    // worker go idle. One recorder may serve several links.
    LinkPostHook Hook()
    {
        LinkPostHook hook;
        hook.post = [this](UINT, WPARAM wParam, const AnsiString& text) {
            Announce([&] { m_Posts.push_back({wParam, text.str()}); });
            if (m_AutoAdvance && StartsReconnectWait(text.str()))
                m_Clock.Advance(CClientSocket::kReconnectMs);
        };
        hook.idle = [this](uint64_t passStart) {
            Announce([&] {
                if (passStart > m_IdlePassStart)
                    m_IdlePassStart = passStart;
            });
        };
        return hook;
    }

    static bool StartsReconnectWait(const std::string& text)
    {
        return text.rfind(" (失败", 0) == 0 || text.rfind(" (错误", 0) == 0 ||
            text.rfind(" 10秒后自动重新连接", 0) == 0;
    }

    std::vector<PostedText> Posts() const
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        return m_Posts;
    }

    int Count(WPARAM wParam, const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        int n = 0;
        for (const auto& p : m_Posts)
            n += (p.wParam == wParam && p.text == text) ? 1 : 0;
        return n;
    }

    int CountPrefix(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        int n = 0;
        for (const auto& p : m_Posts)
            n += p.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Waits until pred holds over the posts or anything else the link's
    // worker changes (a link with this recorder's hook); tested again after
    // every post and every idle worker. pred runs without the recorder's
    // lock, so it may call Count and Posts. Returns true once pred holds.
    bool WaitFor(const std::function<bool(const PostRecorder&)>& pred)
    {
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard<std::mutex> lock(m_Guard);
                seen = m_Announced;
            }
            // Anything pred misses here was announced after `seen` was read.
            if (pred(*this))
                return true;
            std::unique_lock<std::mutex> lock(m_Guard);
            m_Changed.wait(lock, [&] { return m_Announced != seen; });
        }
    }

    bool WaitForText(WPARAM wParam, const std::string& text, int times = 1)
    {
        return WaitFor([&](const PostRecorder& r) { return r.Count(wParam, text) >= times; });
    }

    // Moves the test clock forward by ms and waits until the worker of a
    // connected link has run a whole pass on the new time (its Tick and the
    // writes that followed) and waits again. The worker's wait for its next
    // Tick ends at most one tick interval after its pass began, so ms of at
    // least CClientSocket::kTickIntervalMs always brings such a pass.
    void AdvanceAndSettle(uint64_t ms)
    {
        const uint64_t target = m_Clock.TickCount() + ms;
        m_Clock.Advance(ms);
        std::unique_lock<std::mutex> lock(m_Guard);
        m_Changed.wait(lock, [&] { return m_IdlePassStart >= target; });
    }

    std::string Dump() const
    {
        std::string out;
        for (const auto& p : Posts())
            out += std::to_string(p.wParam) + ": " + p.text + "\n";
        return out;
    }

private:
    // Runs change under the lock, counts it and wakes every wait.
    template <typename F> void Announce(F change)
    {
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            change();
            ++m_Announced;
        }
        m_Changed.notify_all();
    }

    TTestClock& m_Clock;
    const bool m_AutoAdvance;
    mutable std::mutex m_Guard;
    std::condition_variable m_Changed;  // notified after every announcement
    std::vector<PostedText> m_Posts;    // guarded by m_Guard
    uint64_t m_Announced = 0;           // guarded by m_Guard
    uint64_t m_IdlePassStart = 0;       // guarded by m_Guard: latest pass start an idle worker reported
};

// Installs a test clock for the fixture's life.
class ClockedTest : public ::testing::Test {
protected:
    ClockedTest() : m_Clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0}) { SetClock(&m_Clock); }
    ~ClockedTest() override { SetClock(nullptr); }

    TTestClock m_Clock;
};
