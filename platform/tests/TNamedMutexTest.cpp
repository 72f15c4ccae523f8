#include "platform/TNamedMutex.h"

#include "platform/Clock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Names unique to this test process, so parallel test runs do not meet.
std::string UniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(::getpid()); }

// A second process that opens the mutex called name and takes it, says what
// it found ('E': some handle had the name open, 'N': none, 'F': it got no
// mutex), and dies still holding it when told to.
class MutexInAnotherProcess {
public:
    explicit MutexInAnotherProcess(const std::string& name)
    {
        if (::pipe(m_toChild) != 0 || ::pipe(m_toParent) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            bool existed = false;
            auto theirs = TNamedMutex::Create(name, &existed);
            const char report = theirs && theirs->Wait() ? (existed ? 'E' : 'N') : 'F';
            (void)!::write(m_toParent[1], &report, 1);
            char go;
            (void)!::read(m_toChild[0], &go, 1);
            ::_exit(0);
        }
        if (m_pid < 0 || ::read(m_toParent[0], &m_report, 1) != 1)
            m_report = 0;
    }
    ~MutexInAnotherProcess()
    {
        Die();
        for (int fd : {m_toChild[0], m_toChild[1], m_toParent[0], m_toParent[1]})
            if (fd >= 0)
                ::close(fd);
    }
    MutexInAnotherProcess(const MutexInAnotherProcess&) = delete;
    MutexInAnotherProcess& operator=(const MutexInAnotherProcess&) = delete;

    // What it found; 0 when it could not be started.
    char Report() const { return m_report; }
    // Tells it to die and returns once it is gone.
    void Die()
    {
        if (m_pid <= 0)
            return;
        const char go = 'x';
        (void)!::write(m_toChild[1], &go, 1);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
    pid_t m_pid = -1;
    char m_report = 0;
};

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
    MutexInAnotherProcess child(name);
    EXPECT_EQ(child.Report(), 'E') << "the child sees the name this process holds open";
    EXPECT_FALSE(mine->Wait(0)) << "the child owns it";
    EXPECT_FALSE(mine->Wait(5));
    std::thread dies([&] { child.Die(); });
    EXPECT_TRUE(mine->Wait()) << "the child's death released it";
    mine->Release();
    dies.join();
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

TEST(TNamedMutex, TimedWaitForAnotherProcessEndsOnTheClock)
{
    // Another process owns the mutex: a 10 s wait for it tries the lock as
    // the test clock moves, gives up when the clock passes 10 s, and takes
    // the mutex at its next try once the other process let it go.
    const std::string name = UniqueName("timed-process");
    auto mine = TNamedMutex::Create(name);
    ASSERT_NE(mine, nullptr);
    MutexInAnotherProcess child(name);
    ASSERT_EQ(child.Report(), 'E');

    TTestClock clock(TSystemTime{2024, 6, 1, 3, 12, 0, 0, 0});
    SetClock(&clock);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = mine->Wait(10000) ? 1 : 0; });
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    clock.Advance(9999);
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    EXPECT_EQ(result.load(), -1) << "tried again, still held";
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    result = -1;
    std::thread second([&] {
        result = mine->Wait(10000) ? 1 : 0;
        if (result == 1)
            mine->Release();
    });
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    child.Die();
    EXPECT_EQ(result.load(), -1) << "the waiter tries again only when the clock moves";
    clock.Advance(5000);
    second.join();
    EXPECT_EQ(result.load(), 1);
    SetClock(nullptr);
}
