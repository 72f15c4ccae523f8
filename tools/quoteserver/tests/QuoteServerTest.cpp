// The loopback quote server on the shared base, over real sockets: pushes
// timed by the replaceable clock, and what it does with requests that are
// damaged. Waits are on sockets and the server's counters, without limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "links/QuoteFrame.h"
#include "platform/Clock.h"
#include "tools/quoteserver/QuoteServer.h"
#include "tools/quoteserver/ServerControl.h"
#include "tools/webserver/tests/LoopbackClient.h"

namespace {

// A plain request frame (codec 0) with its check word.
std::string Frame(uint16_t type, uint32_t seq, const std::vector<uint8_t>& body, uint16_t magic = kFrameMagic)
{
    uint32_t sum = 0;
    for (uint8_t v : body)
        sum += v;
    FrameHeader h;
    h.magic = magic;
    h.type = type;
    h.seq = seq;
    h.length = static_cast<uint32_t>(body.size());
    h.check = static_cast<uint16_t>((sum & 0xFFF) << 4);
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    return std::string(reinterpret_cast<char*>(head), kFrameHeaderSize) + std::string(body.begin(), body.end());
}

std::string Post(const std::string& frame)
{
    return HttpWrap("127.0.0.1", 1, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

// Reads the server's responses one frame header at a time.
class CFrameReader {
public:
    explicit CFrameReader(CLoopbackClient& client) : m_client(client) { }
    // The header of the next frame; magic 0 when the server closed first.
    FrameHeader Next()
    {
        for (;;) {
            const HttpUnwrapResult r = HttpUnwrap(reinterpret_cast<const uint8_t*>(m_in.data()), m_in.size());
            if (r.status > 0 && r.frameLength >= kFrameHeaderSize) {
                const auto* frame = reinterpret_cast<const uint8_t*>(m_in.data()) + r.frameOffset;
                const FrameHeader h = ReadFrameHeader(frame);
                m_body.assign(frame + kFrameHeaderSize, frame + r.frameLength);
                m_in.erase(0, r.skip + static_cast<std::size_t>(r.status));
                return h;
            }
            EXPECT_GE(r.status, 0) << "the server answers sound HTTP";
            const std::string more = m_client.ReadSome();
            if (more.empty() || r.status < 0)
                return FrameHeader{0, 0, 0, 0, 0, 0};
            m_in += more;
        }
    }

    // The body of the frame Next returned last, as sent (plain for codec 0).
    const std::vector<uint8_t>& Body() const { return m_body; }

private:
    CLoopbackClient& m_client;
    std::string m_in;
    std::vector<uint8_t> m_body;
};

// The quote request of one goods.
const std::vector<uint8_t> kQuoteRequest{1, 0, 0xC0, 0x27, 0x09, 0x00};  // n 1, id 600000

TEST(QuoteServer, PushesComeOnTheReplaceableClock)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    SetClock(&clock);
    {
        QuoteServerOptions options;
        options.pushIntervalMs = 3000;
        CQuoteServer server(options);
        ASSERT_TRUE(server.Start());
        CLoopbackClient client(server.Port());
        CFrameReader reader(client);
        client.Send(Post(Frame(kMsgQuotes, 41, kQuoteRequest)));
        FrameHeader h = reader.Next();
        EXPECT_EQ(h.type, kMsgQuotes);
        EXPECT_EQ(h.seq, 41u);
        // The interval counts from the first subscription.
        clock.Advance(2999);
        server.KickAll(0);  // a barrier: it runs on the server thread with the clock at 2999
        h = reader.Next();
        EXPECT_EQ(h.type, kMsgKickOut);
        EXPECT_EQ(server.Stats().pushes, 0);
        for (int push = 1; push <= 2; ++push) {
            clock.Advance(push == 1 ? 1 : 3000);
            h = reader.Next();
            EXPECT_EQ(h.type, kMsgQuotes);
            EXPECT_EQ(h.seq, 41u) << "a push carries its subscription's number";
            EXPECT_TRUE(server.WaitFor([&](const QuoteServerStats& s) { return s.pushes == push; }));
        }
        server.Stop();
    }
    SetClock(nullptr);
}

TEST(QuoteServer, ControlLinesKickEverySessionOrAreRefusedWithoutEffect)
{
    CQuoteServer server(QuoteServerOptions{});
    ASSERT_TRUE(server.Start());
    CLoopbackClient client(server.Port());
    CFrameReader reader(client);
    client.Send(Post(Frame(kMsgQuotes, 5, kQuoteRequest)));
    ASSERT_EQ(reader.Next().type, kMsgQuotes);

    const struct {
        const char* line;
        const char* answer;  // "" for a line skipped without an answer
        int flag;            // of the kick-out pushed; -1 for none
    } cases[] = {
        {"kick", "ok kick 1", 1},
        {"kick 7\r", "ok kick 7", 7},
        {"  ", "", -1},
        {"kick 256", "error kick takes one flag of 0 to 255", -1},
        {"kick -1", "error kick takes one flag of 0 to 255", -1},
        {"kick two", "error kick takes a number", -1},
        {"kick 1 2", "error kick takes one flag of 0 to 255", -1},
        {"close", "error unknown command close", -1},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string(c.line) + "\n");
        std::ostringstream out;
        RunControlCommands(in, out, server);
        EXPECT_EQ(out.str(), *c.answer ? std::string(c.answer) + "\n" : "") << c.line;
        // A refused line posts nothing: after the line's own kick-out, if
        // any, comes the barrier's, flag 200.
        server.KickAll(200);
        if (c.flag >= 0) {
            EXPECT_EQ(reader.Next().type, kMsgKickOut) << c.line;
            EXPECT_EQ(reader.Body(), std::vector<uint8_t>{static_cast<uint8_t>(c.flag)}) << c.line;
        }
        EXPECT_EQ(reader.Next().type, kMsgKickOut) << c.line;
        EXPECT_EQ(reader.Body(), std::vector<uint8_t>{200}) << c.line;
    }
    server.Stop();
}

TEST(QuoteServer, DamagedRequestsAreCountedOrEndTheConnection)
{
    const struct {
        const char* name;
        std::string bytes;
        bool closes;
    } cases[] = {
        {"not a POST", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
        {"no length", "POST / HTTP/1.1 \r\nHost: x\r\n\r\n", true},
        {"a length above the bound", "POST / HTTP/1.1 \r\nContent-Length: 1048577\r\n\r\n", true},
        {"no frame magic", Post(Frame(kMsgLbSpeed, 5, {}, 0x1234)), false},
        {"a check word that does not match", Post(Frame(kMsgLbSpeed, 5, {1, 2, 3}).replace(12, 1, "\x70")), false},
        {"a frame shorter than its header", Post("\x88\x99\x01\x02"), false},
    };
    CQuoteServer server(QuoteServerOptions{});
    ASSERT_TRUE(server.Start());
    int bad = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackClient client(server.Port());
        CFrameReader reader(client);
        // A sound request after the damage: answered only when the
        // connection stays.
        client.TrySend(c.bytes + Post(Frame(kMsgLbSpeed, 6, {})));
        const FrameHeader h = reader.Next();
        if (c.closes) {
            EXPECT_EQ(h.magic, 0);
            continue;
        }
        EXPECT_EQ(h.type, kMsgLbSpeed);
        EXPECT_EQ(h.seq, 6u);
        ++bad;
        EXPECT_TRUE(server.WaitFor([&](const QuoteServerStats& s) { return s.badRequests == bad; }));
    }
}

}  // namespace
