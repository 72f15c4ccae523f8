// The socket unit: address texts, a loopback connection end to end, and
// waits that end on readiness, on the wake-up, and on the test clock.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

TEST(Socket, ParsesDottedIPv4Only)
{
    const std::vector<std::pair<const char*, bool>> cases = {{"127.0.0.1", true}, {"10.1.2.3", true},
        {"255.255.255.255", true}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"256.0.0.1", false},
        {"quote.example", false}, {"", false}, {" 1.2.3.4", false}};
    for (const auto& [text, ok] : cases) {
        // A marker value, to show that a refused text leaves the output untouched.
        uint32_t addr = 0xDEADBEEF;
        EXPECT_EQ(ParseIPv4(text, &addr), ok) << text;
        if (!ok) {
            EXPECT_EQ(addr, 0xDEADBEEFu) << text;
        }
    }
    uint32_t addr = 0;
    ASSERT_TRUE(ParseIPv4("127.0.0.1", &addr));
    // Network order: the first part is the first byte in memory.
    uint8_t bytes[4];
    std::memcpy(bytes, &addr, 4);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(FormatIPv4(addr), "127.0.0.1");
    EXPECT_FALSE(ParseIPv4(nullptr, &addr));
    // Both calls swap the two bytes or neither does, so this holds on either byte order.
    EXPECT_EQ(HostToNet16(0x1F90), NetToHost16(0x1F90));
}

// A connected pair over loopback.
struct Pair {
    TSocket listener;
    TSocket client;
    TSocket server;

    // Returns true once both ends are ready for use. Port 0 lets the system pick a free port, so
    // tests cannot collide on one. The steps depend on each other: Accept comes after the listener
    // turns readable, and FinishConnect after the client turns writable. The limit 0xFFFFFFFF
    // waits without end.
    bool Open()
    {
        if (!listener.Listen(0) || !client.Create())
            return false;
        uint32_t addr = 0;
        ParseIPv4("127.0.0.1", &addr);
        // ConnectStart takes address and port in network order: ParseIPv4 already gives that,
        // LocalPort does not.
        const int r = client.ConnectStart(addr, HostToNet16(listener.LocalPort()));
        if (r < 0)
            return false;
        TSocketWaitItem accept{&listener, kSocketReadable, 0};
        if (WaitSockets(&accept, 1, nullptr, 0xFFFFFFFFu) != 1)
            return false;
        server = listener.Accept();
        TSocketWaitItem done{&client, kSocketWritable, 0};
        return server.IsOpen() && WaitSockets(&done, 1, nullptr, 0xFFFFFFFFu) == 1 && client.FinishConnect() == 0;
    }
};

TEST(Socket, LoopbackConnectionCarriesBytesAndReportsTheClose)
{
    Pair p;
    ASSERT_TRUE(p.Open());
    char buf[16];
    // Nothing has been sent yet, so this shows that an accepted socket does not block.
    EXPECT_EQ(p.server.Recv(buf, sizeof buf), TSocket::kWouldBlock);
    // The zero byte in the middle shows that the length counts, not the end of a C string.
    ASSERT_EQ(p.client.Send("abc\0d", 5), 5);
    TSocketWaitItem item{&p.server, kSocketReadable, 0};
    ASSERT_EQ(WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu), 1);
    ASSERT_EQ(p.server.Recv(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), std::string("abc\0d", 5));
    p.client.Close();
    // A close by the peer makes the socket readable too; Recv then gives 0, which is distinct from
    // kWouldBlock.
    ASSERT_EQ(WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu), 1);
    EXPECT_EQ(p.server.Recv(buf, sizeof buf), 0);
    // Sending to a closed peer fails instead of ending the process.
    int r = 0;
    // The first sends may still succeed, as the system learns only from the peer's answer that the
    // connection is gone; hence a loop with a bound.
    for (int i = 0; i < 100 && r >= 0; ++i)
        r = p.server.Send("x", 1);
    EXPECT_EQ(r, TSocket::kFailed);
}

TEST(Socket, ConnectionRefusedIsReportedByFinishConnect)
{
    TSocket probe;
    ASSERT_TRUE(probe.Listen(0));
    const uint16_t port = probe.LocalPort();
    // Closing the listener leaves a port number on which nothing listens any more.
    probe.Close();
    TSocket s;
    ASSERT_TRUE(s.Create());
    uint32_t addr = 0;
    ParseIPv4("127.0.0.1", &addr);
    const int r = s.ConnectStart(addr, HostToNet16(port));
    // A refusal may come at once, as -1, or after a connect still in progress, as 1; then it shows
    // in FinishConnect.
    if (r == 1) {
        TSocketWaitItem item{&s, kSocketWritable, 0};
        ASSERT_EQ(WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu), 1);
        EXPECT_NE(s.FinishConnect(), 0);
    } else {
        EXPECT_EQ(r, -1);
    }
}

TEST(Socket, WakeupEndsAWaitWithoutLimit)
{
    Pair p;
    ASSERT_TRUE(p.Open());
    TSocketWakeup wake;
    int result = 0;
    std::thread waiter([&] {
        TSocketWaitItem item{&p.server, kSocketReadable, 0};
        result = WaitSockets(&item, 1, &wake, 0xFFFFFFFFu);
    });
    // This may run before the thread has begun to wait. The wake-up stays set until Reset, so the
    // wait ends either way.
    wake.Set();
    waiter.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(wake.IsSet());
    wake.Reset();
    EXPECT_FALSE(wake.IsSet());
    EXPECT_FALSE(wake.Wait(0));
}

TEST(Socket, TimeLimitsRunOnTheReplaceableClock)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    SetClock(&clock);
    TSocketWakeup never;
    const uint64_t deadline = GetTickCount64() + 10000;
    bool woken = true;
    std::thread waiter([&] { woken = never.WaitUntil(deadline); });
    // The clock stands still, so the wait goes on until the clock passes the limit.
    clock.Advance(9999);
    // The limit is 10000 ms ahead: 9999 leaves one to go and this step reaches it exactly, however
    // little real time has passed.
    clock.Advance(1);
    waiter.join();
    EXPECT_FALSE(woken);
    // A limit already past ends at once.
    EXPECT_EQ(WaitSocketsUntil(nullptr, 0, nullptr, GetTickCount64()), 0);
    // The test clock is a local object, so it must be taken out before it goes out of scope.
    SetClock(nullptr);
}

}  // namespace
