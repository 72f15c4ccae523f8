// Request objects and the pending list: acknowledgements, purging, and the
// exact bytes a bare request puts on the wire.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "links/CSMSocket.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "platform/Socket.h"

namespace {

std::string Text(const CBuffer& b) { return std::string(reinterpret_cast<const char*>(b.GetBuffer()), b.Used()); }

// The low byte goes first, so Le32(0x7597) gives the bytes 97 75 00 00, the order in which the
// frames below carry a sequence number.
std::string Le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

TEST(RequestQueue, AckCarriesTheSequenceNumberOnlyWhenOneIsExpected)
{
    CTM_GetData req;
    CBuffer out;
    // noAck is 1 from construction: nothing is sent, the request is done.
    EXPECT_EQ(req.BuildAck(out), 0);
    EXPECT_EQ(out.Used(), 0u);
    EXPECT_EQ(req.state.load(), kReqDone);

    CTM_GetData acked;
    // Clearing noAck makes BuildAck write a frame: the marker 88 99, type 0, the request's own
    // sequence number and eight zero bytes, 16 in total. The request ends in kReqDone on both
    // paths.
    acked.noAck = 0;
    ASSERT_EQ(acked.BuildAck(out), 16);
    EXPECT_EQ(Text(out), std::string("\x88\x99\x00\x00", 4) + Le32(acked.Seq()) + std::string(8, '\0'));
    EXPECT_EQ(acked.state.load(), kReqDone);
}

TEST(RequestQueue, SequenceNumbersRiseAndStayWithTheObject)
{
    CTM_GetData a;
    CTM_GetData b;
    // The difference of exactly 1 holds only while no other request is constructed between a and
    // b.
    EXPECT_EQ(b.Seq(), a.Seq() + 1);
    CBuffer frame;
    frame.readMode = 1;
    uint8_t head[16];
    FrameHeader h;
    h.seq = a.Seq();
    h.type = 77;
    WriteFrameHeader(head, h);
    frame.Write(head, 16);
    // A bare header is a whole reply to this request: its 16 bytes are consumed and the state
    // moves to done.
    EXPECT_EQ(a.ParseReply(frame), 16);
    EXPECT_EQ(a.Seq(), h.seq);
    EXPECT_EQ(a.state.load(), kReqDone);
}

class QueueLink : public CTMSocket {
public:
    explicit QueueLink(CGlobalVar& model) : CTMSocket(model)
    {
        // The hook drops what the link posts, as this test looks only at the list.
        SetPostHook([](UINT, WPARAM, const AnsiString&) {});
    }
};

TEST(RequestQueue, PurgeDoneDeletesOnlyFinishedObjects)
{
    TestModel model;
    QueueLink link(*model);
    for (int32_t st : {kReqWaiting, kReqDone, kReqPersistent, kReqDone, kReqAckDue}) {
        auto req = std::make_unique<CTM_GetData>();
        req->state = st;
        link.AddRequest(std::move(req));
    }
    EXPECT_EQ(link.PendingCount(), 5);
    // Queuing the one in state 4 sent its acknowledgement, which finished it.
    EXPECT_EQ(link.PurgeDone(), 5);
    // PurgeDone answered 5, the length before the purge, not the number removed. Three objects
    // went, the two done ones and the acknowledged one; the waiting and the persistent one remain.
    EXPECT_EQ(link.PendingCount(), 2);
    EXPECT_EQ(link.QueueAgain(nullptr), -1);
    link.DeleteAll();
    EXPECT_EQ(link.PendingCount(), 0);
}

class WireTest : public ClockedTest { };

TEST_F(WireTest, BareRequestOnTheWireByteForByte)
{
    TSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    const uint16_t port = listener.LocalPort();
    PostRecorder posts(m_Clock, false);
    CSMSocket link;
    link.SetPostHook(posts.Hook());
    link.Start("127.0.0.1", port, 1, WM_DS_MESSAGE, 0);
    TSocketWaitItem accept{&listener, kSocketReadable, 0};
    // The peer side has to be accepted before the login starts, since the request is read from
    // that socket.
    ASSERT_EQ(WaitSockets(&accept, 1, nullptr, 0xFFFFFFFFu), 1);
    TSocket peer = listener.Accept();
    ASSERT_TRUE(posts.WaitForText(0, "开始连接..."));
    link.StartLogin();
    // Header of request 30103 (0x7597): no body, so the check word is 0.
    CSM_LoginData probe(&link);
    const uint32_t seq = probe.Seq() - 1;  // the request was made just before the probe
    const std::string frame = std::string("\x88\x99\x97\x75", 4) + Le32(seq) + std::string(8, '\0');
    // Content-Length counts just the 16-byte frame after the blank line, not the HTTP head.
    const std::string expected =
        "POST / HTTP/1.1 \r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 16\r\n\r\n" + frame;
    std::string got;
    char buf[256];
    // TCP may deliver the request in pieces, so the loop gathers them until the expected length is
    // there. A closed or failed connection gives n of 0 or less and ends the test.
    for (int round = 0; round < 1000 && got.size() < expected.size(); ++round) {
        TSocketWaitItem item{&peer, kSocketReadable, 0};
        ASSERT_EQ(WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu), 1);
        const int n = peer.Recv(buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected);
    link.Stop();
}

}  // namespace
