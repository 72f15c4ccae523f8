#pragma once
// What the link tests share: a test clock installed for the test's length, a
// recorder of every text a link posts, and waits for what the link does
// (with a guard that only stops a test that would otherwise hang).

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

    LinkPostHook Hook()
    {
        return [this](UINT, WPARAM wParam, const AnsiString& text) {
            {
                std::lock_guard<std::mutex> lock(m_Guard);
                m_Posts.push_back({wParam, text.str()});
            }
            if (m_AutoAdvance && StartsReconnectWait(text.str()))
                m_Clock.Advance(CClientSocket::kReconnectMs);
        };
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

    // Waits until pred holds (over the posts or anything else the link
    // changes); false when the guard ran out. The wait yields instead of
    // sleeping on a clock, so it works whatever clock is installed; the guard
    // counts rounds and only ends a test that would otherwise hang.
    bool WaitFor(const std::function<bool(const PostRecorder&)>& pred, long guardRounds = 20000000)
    {
        for (long i = 0; i < guardRounds; ++i) {
            if (pred(*this))
                return true;
            std::this_thread::yield();
        }
        return pred(*this);
    }

    bool WaitForText(WPARAM wParam, const std::string& text, int times = 1)
    {
        return WaitFor([&](const PostRecorder& r) { return r.Count(wParam, text) >= times; });
    }

    std::string Dump() const
    {
        std::string out;
        for (const auto& p : Posts())
            out += std::to_string(p.wParam) + ": " + p.text + "\n";
        return out;
    }

private:
    TTestClock& m_Clock;
    const bool m_AutoAdvance;
    mutable std::mutex m_Guard;
    std::vector<PostedText> m_Posts;  // guarded by m_Guard
};

// Installs a test clock for the fixture's life.
class ClockedTest : public ::testing::Test {
protected:
    ClockedTest() : m_Clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0}) { SetClock(&m_Clock); }
    ~ClockedTest() override { SetClock(nullptr); }

    TTestClock m_Clock;
};
