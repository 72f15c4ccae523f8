#include "platform/TNamedMutex.h"

#include "platform/Clock.h"
#include "platform/testing/ChildTest.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Names unique to this test process, so parallel test runs do not meet.
std::string UniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

}  // namespace

TEST(TNamedMutex, CreateTellsWhetherTheNameWasOpenAndOpenFindsOnlyOpenNames)
{
    const std::string name = UniqueName("exists");
    EXPECT_EQ(TNamedMutex::Open(name), nullptr);
    bool existed = true;
    auto first = TNamedMutex::Create(name, &existed);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(existed);
    auto second = TNamedMutex::Create(name, &existed);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_NE(TNamedMutex::Open(name), nullptr);
    first.reset();
    second.reset();
    EXPECT_EQ(TNamedMutex::Open(name), nullptr) << "closing every handle ends the mutex";
    EXPECT_EQ(TNamedMutex::Create(""), nullptr);
}

TEST(TNamedMutex, OwnerMayWaitAgainAndOnlyTheOwnerReleases)
{
    auto m = TNamedMutex::Create(UniqueName("nest"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Wait());
    EXPECT_TRUE(m->Wait(0));

    bool otherGot = true, otherReleased = true;
    std::thread([&] {
        otherGot = m->Wait(0);
        otherReleased = m->Release();
    }).join();
    EXPECT_FALSE(otherGot);
    EXPECT_FALSE(otherReleased) << "a thread that does not own it cannot release it";

    EXPECT_TRUE(m->Release());
    std::thread([&] { otherGot = m->Wait(0); }).join();
    EXPECT_FALSE(otherGot) << "one level is still held";
    EXPECT_TRUE(m->Release());
    EXPECT_FALSE(m->Release());
}

TEST(TNamedMutex, TwoHandlesOfOneNameExcludeEachOther)
{
    const std::string name = UniqueName("handles");
    auto a = TNamedMutex::Create(name);
    auto b = TNamedMutex::Create(name);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Wait());
    bool got = true;
    std::thread waiter([&] { got = b->Wait(0); });
    waiter.join();
    EXPECT_FALSE(got);
    std::thread blocker([&] {
        got = b->Wait();
        b->Release();
    });
    a->Release();
    blocker.join();
    EXPECT_TRUE(got);
}

TEST(TNamedMutex, AnotherProcessHoldsItUntilItDies)
{
    const std::string name = UniqueName("process");
    auto mine = TNamedMutex::Create(name);
    ASSERT_NE(mine, nullptr);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool existed = false;
        auto theirs = TNamedMutex::Create(name, &existed);
        const char report = theirs && theirs->Wait() ? (existed ? 'E' : 'N') : 'F';
        (void)!::write(toParent[1], &report, 1);
        char go;
        (void)!::read(toChild[0], &go, 1);
        ::_exit(0);  // dies holding the mutex
    }
    char report = 0;
    ASSERT_EQ(::read(toParent[0], &report, 1), 1);
    EXPECT_EQ(report, 'E') << "the child sees the name this process holds open";
    EXPECT_FALSE(mine->Wait(0)) << "the child owns it";
    EXPECT_FALSE(mine->Wait(5));
    const char go = 'x';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    EXPECT_TRUE(mine->Wait()) << "the child's death released it";
    mine->Release();
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

TEST(TNamedMutex, TimedWaitInTheProcessEndsOnTheClock)
{
    // Another thread of this process holds the mutex; a 10 s wait for it
    // ends when the test clock passes 10 s, and a release within the time
    // hands it over.
    TTestClock clock(TSystemTime{2024, 6, 1, 3, 12, 0, 0, 0});
    SetClock(&clock);
    auto m = TNamedMutex::Create(UniqueName("timed"));
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->Wait());
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = m->Wait(10000) ? 1 : 0; });
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    clock.Advance(9999);
    EXPECT_EQ(result.load(), -1);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    std::thread second([&] {
        result = m->Wait(10000) ? 1 : 0;
        if (result == 1)
            m->Release();
    });
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    clock.Advance(5000);
    EXPECT_TRUE(m->Release());
    second.join();
    EXPECT_EQ(result.load(), 1);
    SetClock(nullptr);
}

// ---- a timed wait for a holder in another process ----

// The other process: holds the mutex named by its argument and says 'h';
// lets it go when the parent sends 'r' and says 'x'; ends when the parent
// closes its end. Does nothing in ordinary runs.
TEST(TNamedMutexHolder, DISABLED_ChildSide)
{
    if (TParentChannel* parent = ParentChannel()) {
        EXPECT_TRUE(HoldNamedMutexForParent(*parent, parent->Argument()));
    }
}

class TimedWaitAcrossProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&m_Clock);
        m_Mine = TNamedMutex::Create(m_Name);
        ASSERT_NE(m_Mine, nullptr);
        m_Holder = TChildTest::Start("TNamedMutexHolder.DISABLED_ChildSide", m_Name);
        ASSERT_NE(m_Holder, nullptr);
        ASSERT_EQ(m_Holder->Receive(), 'h');
    }

    void TearDown() override
    {
        m_Holder.reset();
        if (m_Waiter.joinable()) {
            // Only a broken wait is still running: the clock ends it.
            m_Clock.Advance(kWaitMs);
            m_Waiter.join();
        }
        m_Mine.reset();
        SetClock(nullptr);
    }

    // Starts a wait of kWaitMs on another thread and returns once it sleeps
    // on the clock; the future tells whether it took the mutex (which it
    // then lets go).
    std::future<bool> StartWaiter()
    {
        std::promise<bool> took;
        std::future<bool> result = took.get_future();
        m_Waiter = std::thread([this, took = std::move(took)]() mutable {
            const bool got = m_Mine->Wait(kWaitMs);
            if (got)
                m_Mine->Release();
            took.set_value(got);
        });
        EXPECT_TRUE(m_Clock.AwaitSleepers(1)) << m_Clock.DescribeSleepers();
        return result;
    }

    static constexpr std::uint32_t kWaitMs = 3000;
    // Ends a broken run only; a sound wait ends within milliseconds.
    static constexpr std::chrono::seconds kBrokenRunLimit{60};
    TTestClock m_Clock{TSystemTime{2024, 6, 1, 3, 12, 0, 0, 0}};
    const std::string m_Name = UniqueName("across");
    std::unique_ptr<TNamedMutex> m_Mine;
    std::unique_ptr<TChildTest> m_Holder;
    std::thread m_Waiter;
};

TEST_F(TimedWaitAcrossProcesses, TakesTheMutexAsSoonAsTheOtherLetsGoWhileTheClockStandsStill)
{
    std::future<bool> took = StartWaiter();
    ASSERT_TRUE(m_Holder->Send('r'));
    ASSERT_EQ(m_Holder->Receive(), 'x');
    ASSERT_EQ(took.wait_for(kBrokenRunLimit), std::future_status::ready)
        << "the wait tries again only when the clock moves";
    EXPECT_TRUE(took.get());
    m_Waiter.join();
    EXPECT_EQ(m_Clock.TickCount(), 0u);
}

TEST_F(TimedWaitAcrossProcesses, GivesUpWhenTheClockPassesItsLimit)
{
    std::future<bool> took = StartWaiter();
    m_Clock.Advance(kWaitMs - 1);
    ASSERT_TRUE(m_Clock.AwaitSleepers(1)) << m_Clock.DescribeSleepers();
    EXPECT_EQ(took.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "still held, still waiting";
    m_Clock.Advance(1);
    ASSERT_EQ(took.wait_for(kBrokenRunLimit), std::future_status::ready);
    EXPECT_FALSE(took.get());
    m_Waiter.join();
    EXPECT_FALSE(m_Mine->Wait(0)) << "the other still holds it";
}
