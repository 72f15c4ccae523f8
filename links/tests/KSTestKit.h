#pragma once
// What the data-centre tests share: byte writers for frames and reply
// bodies laid out from the wire description (not through the link's own
// writers), a data centre scripted by the test over loopback, and a link
// that is never started, whose requests and posts the test reads directly.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "links/CKSSocket.h"
#include "links/KSFrame.h"
#include "links/Ksvar.h"
#include "platform/Socket.h"
#include "tools/quoteserver/ServerKey.h"

namespace kstest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

inline void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

inline void PutText(Bytes& b, const std::string& s)
{
    Put16(b, static_cast<uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

inline uint32_t Get32(const Bytes& b, std::size_t at)
{
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A plain frame: header {12 + body, seq, version, type}, then body.
inline Bytes Frame(uint32_t seq, uint16_t version, uint16_t type, const Bytes& body)
{
    Bytes f;
    Put32(f, static_cast<uint32_t>(12 + body.size()));
    Put32(f, seq);
    Put16(f, version);
    Put16(f, type);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A reply body, field by field in network order.
class Reply {
public:
    // The opening of a version-101 reply: skipped u32, result, message.
    Reply(uint8_t result, const std::string& message)
    {
        Put32(m_b, 0xDEADBEEF);
        m_b.push_back(result);
        PutText(m_b, message);
    }
    Reply& U8(uint8_t v)
    {
        m_b.push_back(v);
        return *this;
    }
    Reply& U16(uint16_t v)
    {
        Put16(m_b, v);
        return *this;
    }
    Reply& U32(uint32_t v)
    {
        Put32(m_b, v);
        return *this;
    }
    Reply& S(const std::string& s)
    {
        PutText(m_b, s);
        return *this;
    }
    Reply& S4(const std::string& s)
    {
        Put32(m_b, static_cast<uint32_t>(s.size()));
        m_b.insert(m_b.end(), s.begin(), s.end());
        return *this;
    }
    // The eight bytes of an IEEE-754 double, most significant first, as the
    // test spells them out.
    Reply& Raw(const Bytes& bytes)
    {
        m_b.insert(m_b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Reply& F64(double v)
    {
        uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof v);
        Put32(m_b, static_cast<uint32_t>(bits >> 32));
        Put32(m_b, static_cast<uint32_t>(bits));
        return *this;
    }
    Reply& F32(float v)
    {
        uint32_t bits;
        __builtin_memcpy(&bits, &v, sizeof v);
        Put32(m_b, bits);
        return *this;
    }
    Bytes FrameFor(uint32_t seq, uint16_t type) const { return Frame(seq, 101, type, m_b); }
    const Bytes& Body() const { return m_b; }

private:
    Bytes m_b;
};

struct Posted {
    UINT msg;
    WPARAM wParam;
    std::string text;
    friend bool operator==(const Posted&, const Posted&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Posted& p)
{
    return os << "{" << std::hex << p.msg << std::dec << ", " << p.wParam << ", \"" << p.text << "\"}";
}

// What was posted, without the message id: the request API posts with the
// id the link was started with, which a link never started does not have.
inline std::vector<std::pair<WPARAM, std::string>> Texts(const std::vector<Posted>& posts)
{
    std::vector<std::pair<WPARAM, std::string>> out;
    for (const Posted& p : posts)
        out.emplace_back(p.wParam, p.text);
    return out;
}

using TextList = std::vector<std::pair<WPARAM, std::string>>;

// A data-centre link that is never started: the test plays the worker and
// reads what the link would have sent and posted.
class ProbeLink : public CKSSocket {
public:
    explicit ProbeLink(CKSVar& store) : CKSSocket(store)
    {
        SetPostHook([this](UINT msg, WPARAM wParam, const AnsiString& text) {
            std::lock_guard<std::mutex> lock(m_Guard);
            m_Posts.push_back({msg, wParam, text.str()});
        });
    }
    using CKSSocket::Dispatch;

    void SetConnected(bool on) { connected = on ? 1 : 0; }
    // An accepted login reply (the store's edition must be above 0).
    void LogIn() { OnLoginReply(101, false, 1, "ok"); }

    void ReplyConsoleLine(const AnsiString& text) override
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Console.push_back(text.str());
    }

    // The frames queued for sending since the last call, as one byte run.
    Bytes TakeSent()
    {
        TCriticalSectionHolder hold(m_Lock);
        Bytes out(outBuffer.GetBuffer(), outBuffer.GetBuffer() + outBuffer.GetDataSize());
        outBuffer.Clear();
        return out;
    }
    std::vector<Posted> TakePosts()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        std::vector<Posted> out;
        out.swap(m_Posts);
        return out;
    }
    std::vector<std::string> TakeConsole()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        std::vector<std::string> out;
        out.swap(m_Console);
        return out;
    }

private:
    std::mutex m_Guard;
    std::vector<Posted> m_Posts;         // guarded by m_Guard
    std::vector<std::string> m_Console;  // guarded by m_Guard
};

// Opens enveloped requests with the private half of the test key.
class EnvelopeOpener {
public:
    // Splits the next 154-byte envelope off the front of sent: its inner
    // header and plain body. False when sent does not start with one.
    bool Next(Bytes& sent, KSHeader* inner, Bytes* body)
    {
        if (sent.size() < kKSEnvelopeSize || Get32(sent, 0) != kKSEnvelopeSize)
            return false;
        const Bytes frame(sent.begin(), sent.begin() + kKSEnvelopeSize);
        sent.erase(sent.begin(), sent.begin() + kKSEnvelopeSize);
        ReadKSHeader(*inner, frame.data() + 14, 12);
        return m_Key.OpenType2(Bytes(frame.begin() + 26, frame.end()), body);
    }

private:
    CServerKey m_Key{CServerKey::DefaultPath()};
};

// The data centre's side, driven step by step by the test on its own
// thread. Every wait is on the socket, never on time.
class ScriptedDataCentre {
public:
    ScriptedDataCentre() { EXPECT_TRUE(m_Listen.Listen(0)); }
    uint16_t Port() const { return m_Listen.LocalPort(); }

    // Waits on the listening socket for the client's connection.
    bool Accept()
    {
        TSocketWaitItem item{&m_Listen, kSocketReadable, 0};
        if (WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu) != 1)
            return false;
        m_Peer = m_Listen.Accept();
        m_In.clear();
        return m_Peer.IsOpen();
    }

    // The next whole frame the client sent, waiting on the socket for it;
    // empty when the client closed first.
    Bytes ReadFrame()
    {
        for (;;) {
            if (m_In.size() >= 12 && m_In.size() >= Get32(m_In, 0)) {
                const std::size_t n = Get32(m_In, 0);
                Bytes f(m_In.begin(), m_In.begin() + static_cast<long>(n));
                m_In.erase(m_In.begin(), m_In.begin() + static_cast<long>(n));
                return f;
            }
            uint8_t buf[4096];
            const int r = m_Peer.Recv(buf, sizeof buf);
            if (r > 0) {
                m_In.insert(m_In.end(), buf, buf + r);
            } else if (r == TSocket::kWouldBlock) {
                TSocketWaitItem item{&m_Peer, kSocketReadable, 0};
                WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu);
            } else {
                return {};
            }
        }
    }

    void Send(const Bytes& b)
    {
        std::size_t sent = 0;
        while (sent < b.size()) {
            const int r = m_Peer.Send(b.data() + sent, b.size() - sent);
            if (r > 0) {
                sent += static_cast<std::size_t>(r);
            } else if (r == TSocket::kWouldBlock) {
                TSocketWaitItem item{&m_Peer, kSocketWritable, 0};
                WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu);
            } else {
                break;
            }
        }
        ASSERT_EQ(sent, b.size());
    }

    void Close() { m_Peer = TSocket(); }

    // Opens an enveloped request: its inner header and plain body.
    bool Open(const Bytes& frame, KSHeader* inner, Bytes* body)
    {
        Bytes copy = frame;
        return m_Opener.Next(copy, inner, body) && copy.empty();
    }

private:
    TSocket m_Listen;
    TSocket m_Peer;
    Bytes m_In;
    EnvelopeOpener m_Opener;
};

}  // namespace kstest
