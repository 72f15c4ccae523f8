#include "links/CMySocket.h"

#include <algorithm>
#include <cstring>

#include "foundation/ReadStatus.h"

#include "platform/Clock.h"

namespace {

std::atomic<uint32_t> g_Sequence{0};

}  // namespace

uint32_t NextSequenceNumber() { return g_Sequence.fetch_add(1) + 1; }

// ---- CSockData ----

CSockData::CSockData()
{
    FrameHeader h;
    h.seq = NextSequenceNumber();
    WriteFrameHeader(header, h);
}

CSockData::~CSockData() = default;

uint32_t CSockData::Seq() const { return ReadFrameHeader(header).seq; }

int CSockData::ParseReply(CBuffer& frame)
{
    frame.Read(header, kFrameHeaderSize);
    return static_cast<int>(kFrameHeaderSize);
}

int CSockData::BuildRequest(CBuffer&) { return 0; }

int CSockData::BuildAck(CBuffer& out)
{
    state = kReqDone;
    if (noAck != 0)
        return 0;
    return WriteHeader(out, kMsgAck);
}

int CSockData::WriteHeader(CBuffer& out, uint16_t type)
{
    FrameHeader h = ReadFrameHeader(header);
    h.type = type;
    h.length = 0;
    h.check = 0;
    h.reserved = 0;
    uint8_t bytes[kFrameHeaderSize];
    WriteFrameHeader(bytes, h);
    out.Write(bytes, kFrameHeaderSize);
    return static_cast<int>(kFrameHeaderSize);
}

void CSockData::FinishFrame(CBuffer& out)
{
    if (out.Used() < kFrameHeaderSize)
        return;
    const uint32_t length = out.Used() - static_cast<uint32_t>(kFrameHeaderSize);
    uint8_t* p = out.GetBuffer(8);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(length >> (8 * i));
}

// ---- CMySocket ----

CMySocket::CMySocket()
{
    m_Build.Reserve(kBuildLimit, true);
    m_Packet.Reserve(8192, true);
    m_Dispatch.Reserve(8192, true);
    m_Dispatch.readMode = 1;
}

CMySocket::~CMySocket()
{
    CheckStoppedBeforeDestruction("CMySocket");
    DeleteAll();
}

bool CMySocket::InList(const CSockData* req) const
{
    return std::any_of(m_Pending.begin(), m_Pending.end(), [req](const auto& p) { return p.get() == req; });
}

int CMySocket::AddRequest(std::unique_ptr<CSockData> req)
{
    if (!req)
        return 0;
    QueueHold hold(*this);
    CSockData* raw = req.get();
    m_Pending.push_back(std::move(req));
    return SendRequest(raw);
}

int CMySocket::QueueAgain(CSockData* req)
{
    QueueHold hold(*this);
    if (!InList(req))
        return -1;
    return SendRequest(req);
}

int CMySocket::SendRequest(CSockData* req)
{
    QueueHold hold(*this);
    m_Build.Clear();
    int built = 0;
    const int32_t st = req->state.load();
    if (st == kReqAckDue)
        built = req->BuildAck(m_Build);
    else if (st == kReqToSend || st == kReqPersistent)
        built = req->BuildRequest(m_Build);
    if (built <= 0 || m_Build.Used() < kFrameHeaderSize)
        return 0;
    m_Packet.Clear();
    m_Packet.Write(m_Build.GetBuffer(), static_cast<int>(m_Build.Used()));
    if (coder.Encode(req->codec, m_Packet) != 0)
        return 0;
    if (!HasSocket()) {
        // No connection to carry it (stopped, or between a lost connection
        // and the next): nothing is sent and nothing failed. The next
        // connection drops every pending request and logs in afresh, and the
        // program asks again once it is logged in; a failure posted here
        // would only tell the user of a send that never happened.
        return 0;
    }
    const std::string wrapped = HttpWrap(GetHost(), GetPort(), m_Packet.GetBuffer(), m_Packet.Used());
    return QueueFrame(wrapped.data(), static_cast<uint32_t>(wrapped.size()));
}

void CMySocket::DeleteAll()
{
    TCriticalSectionHolder hold(m_Lock);
    m_Pending.clear();
}

int CMySocket::PurgeDone()
{
    TCriticalSectionHolder hold(m_Lock);
    const int examined = static_cast<int>(m_Pending.size());
    std::erase_if(m_Pending, [](const auto& p) { return !p || p->state.load() == kReqDone; });
    return examined;
}

int CMySocket::PendingCount() const
{
    TCriticalSectionHolder hold(m_Lock);
    return static_cast<int>(m_Pending.size());
}

CSockData* CMySocket::FindPending(uint32_t seq) const
{
    for (const auto& p : m_Pending)
        if (p && p->Seq() == seq)
            return p.get();
    return nullptr;
}

void CMySocket::ServicePending()
{
    TCriticalSectionHolder hold(m_Lock);
    for (const auto& p : m_Pending) {
        const int32_t st = p->state.load();
        if (st == kReqAckDue) {
            SendRequest(p.get());
            return;
        }
        if (st == kReqDone) {
            PurgeDone();
            return;
        }
    }
}

void CMySocket::TouchLastFrame() { m_LastFrameTick = GetTickCount64(); }

void CMySocket::Dispatch(CBuffer& frame)
{
    const uint32_t seq = ReadFrameHeader(frame.GetBuffer()).seq;
    CSockData* req;
    bool unlocked;
    {
        TCriticalSectionHolder hold(m_Lock);
        req = FindPending(seq);
        if (!req)
            return;
        unlocked = req->ParsesUnlocked();
        // The header is what the main thread reads when it builds the object
        // again; it changes only under the lock.
        if (unlocked)
            req->CSockData::ParseReply(frame);
    }
    // Only this thread deletes pending objects while it runs, so req stays.
    if (unlocked)
        req->ParseBody(frame);
    else
        req->ParseReply(frame);
    if (req->state.load() == kReqDone)
        PurgeDone();
}

void CMySocket::MalformedMessage(const AnsiString& text)
{
    // Keeping the bytes would post the same text at every later read and
    // dispatch nothing more; dropping them and reconnecting starts clean.
    recvBuffer.Clear();
    Post(1, text);
}

int CMySocket::ParseReceived()
{
    for (;;) {
        const HttpUnwrapResult r = HttpUnwrap(recvBuffer.GetBuffer(), recvBuffer.GetDataSize());
        if (r.skip > 0) {
            // The server answers every request with an HTTP response and
            // nothing else: bytes that do not begin one cannot be a reply,
            // and a server that sends them may well say nothing more. The
            // connection ends here instead of waiting on it.
            MalformedMessage("非法数据包4");
            return 0;
        }
        if (r.status == 0) {
            if (recvBuffer.GetDataSize() > kMaxHttpBody) {
                MalformedMessage("非法数据包4");
                return 0;
            }
            return 1;
        }
        if (r.status < 0) {
            MalformedMessage("非法数据包4");
            return 0;
        }
        const uint8_t* frame = recvBuffer.GetBuffer(static_cast<uint32_t>(r.frameOffset));
        const std::size_t frameLength = r.frameLength;
        if (frameLength < kFrameHeaderSize) {
            MalformedMessage("非法数据包3");
            return 0;
        }
        uint8_t header[kFrameHeaderSize];
        std::memcpy(header, frame, kFrameHeaderSize);
        const FrameHeader h = ReadFrameHeader(header);
        if (uint64_t{frameLength} != uint64_t{h.length} + kFrameHeaderSize) {
            MalformedMessage(
                AnsiString::Format("非法数据包2 %d %d %d", int{h.magic}, static_cast<int>(h.length), int{h.type}));
            return 0;
        }
        // The frame is assembled once, header and body, in the dispatch
        // block, and its body decoded where it lies; the parsers read it in
        // place from there.
        CBuffer& dispatch = m_Dispatch;
        dispatch.Clear();
        dispatch.Write(header, kFrameHeaderSize);
        dispatch.Write(frame + kFrameHeaderSize, static_cast<int>(h.length));
        if (coder.Decode(header, dispatch, kFrameHeaderSize) != 0) {
            MalformedMessage(
                AnsiString::Format("非法数据包1 %d %d %d", int{h.magic}, static_cast<int>(h.length), int{h.type}));
            return 0;
        }
        std::memcpy(dispatch.GetBuffer(0), header, kFrameHeaderSize);
        recvBuffer.DeleteHead(static_cast<uint32_t>(r.status));
        TouchLastFrame();
        // A parse stopped by a short body: the frame counts as handled.
        ReadGuarded([&] { Dispatch(dispatch); });
    }
}
