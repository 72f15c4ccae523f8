#include "links/CKSMySocket.h"

#include <algorithm>

#include "platform/Clock.h"

// ---- CKSSockData ----

CKSSockData::CKSSockData(const CRSACoderPub& key) : rsa(key) { InitKSHeader(header); }

CKSSockData::~CKSSockData() = default;

int CKSSockData::ParseReply(const uint8_t* frame, std::size_t size) { return ReadKSHeader(header, frame, size); }

int CKSSockData::BuildRequest(std::vector<uint8_t>&) { return 0; }

int CKSSockData::WrapBody(
    std::vector<uint8_t>& out, const uint8_t* body, std::size_t n, uint16_t type, int32_t newState)
{
    state = newState;
    if (envelope == 0)
        return static_cast<int>(AppendKSPlainFrame(out, header, type, body, n));
    return static_cast<int>(AppendKSEnvelope(out, header, type, body, n, rsa));
}

// ---- CKSMySocket ----

CKSMySocket::CKSMySocket() = default;

CKSMySocket::~CKSMySocket()
{
    CheckStoppedBeforeDestruction("CKSMySocket");
    DeleteAll();
}

int CKSMySocket::AddRequest(std::unique_ptr<CKSSockData> req)
{
    if (!req)
        return 0;
    QueueHold hold(*this);
    CKSSockData* raw = req.get();
    m_Pending.push_back(std::move(req));
    return SendRequest(raw);
}

int CKSMySocket::SendRequest(CKSSockData* req)
{
    QueueHold hold(*this);
    const int32_t st = req->state.load();
    if (st != kKSToBuild && st != kKSToBuildAgain)
        return 0;
    m_Build.clear();
    req->sentTick = GetTickCount64();
    if (req->BuildRequest(m_Build) <= 0)
        return 0;
    if (!HasSocket()) {
        // Kept within the queue's bound, though the worker's next connection
        // starts with an empty queue; a test that plays the worker reads it
        // here.
        if (uint64_t{outBuffer.GetDataSize()} + m_Build.size() <= kOutQueueLimit)
            outBuffer.Write(m_Build.data(), static_cast<int>(m_Build.size()));
        return 0;
    }
    return QueueFrame(m_Build.data(), static_cast<uint32_t>(m_Build.size()));
}

void CKSMySocket::DeleteAll()
{
    std::vector<std::unique_ptr<CKSSockData>> gone;
    {
        TCriticalSectionHolder hold(m_Lock);
        gone.swap(m_Pending);
    }
}

int CKSMySocket::ReportUnanswered(uint64_t sentBy)
{
    std::vector<std::unique_ptr<CKSSockData>> late;
    {
        TCriticalSectionHolder hold(m_Lock);
        for (auto it = m_Pending.begin(); it != m_Pending.end();) {
            CKSSockData& p = **it;
            if (p.HasReplyLimit() && !p.overdue && p.state.load() == kKSSent && p.sentTick <= sentBy) {
                late.push_back(std::move(*it));
                it = m_Pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Reported outside the send lock, as a reply is parsed: a report may
    // change the store, and the main thread must not wait for that to queue
    // a request.
    for (auto& req : late) {
        req->overdue = true;
        req->NoReply();
    }
    const int reported = static_cast<int>(late.size());
    TCriticalSectionHolder hold(m_Lock);
    for (auto& req : late)
        m_Pending.push_back(std::move(req));
    return reported;
}

void CKSMySocket::PurgeDone()
{
    TCriticalSectionHolder hold(m_Lock);
    std::erase_if(m_Pending, [](const auto& p) { return p->state.load() == kKSDone; });
}

int CKSMySocket::PendingCount() const
{
    TCriticalSectionHolder hold(m_Lock);
    return static_cast<int>(m_Pending.size());
}

void CKSMySocket::Dispatch(const uint8_t* frame, std::size_t size) { HandleReply(frame, size); }

void CKSMySocket::HandleReply(const uint8_t* frame, std::size_t size)
{
    KSHeader h;
    if (ReadKSHeader(h, frame, size) < 0)
        return;
    std::vector<uint8_t> plain;
    if (h.type == kKSTypePacked) {
        const int r = UnpackKSReply(frame, size, &plain);
        if (r != kKSUnpackOk) {
            Post(1, AnsiString::Format("数据包解压错误 %d", r));
            return;
        }
        frame = plain.data();
        size = plain.size();
        ReadKSHeader(h, frame, size);
    }
    std::unique_ptr<CKSSockData> req;
    {
        TCriticalSectionHolder hold(m_Lock);
        auto it =
            std::find_if(m_Pending.begin(), m_Pending.end(), [&](const auto& p) { return p->header.seq == h.seq; });
        if (it == m_Pending.end())
            return;
        req = std::move(*it);
        m_Pending.erase(it);
    }
    // Parsed outside the send lock: a parser may write and unpack an
    // archive, and the main thread must not wait for that to queue a
    // request. The object is out of the list meanwhile, so nothing else
    // reaches it.
    req->ParseReply(frame, size);
    if (req->state.load() != kKSDone) {
        TCriticalSectionHolder hold(m_Lock);
        m_Pending.push_back(std::move(req));
        return;
    }
    req.reset();
    PurgeDone();
}

int CKSMySocket::ParseReceived()
{
    if (recvBuffer.GetDataSize() > kKSMaxFrame) {
        recvBuffer.Clear();
        SetStatus(1, "数据报过大");
        return 0;
    }
    // Every pass dispatches one whole frame of at least 12 bytes and removes
    // it, so the loop ends with what the buffer held.
    for (;;) {
        uint32_t total = 0;
        const KSFrameState s = PeekKSFrame(recvBuffer.GetBuffer(), recvBuffer.GetDataSize(), &total);
        if (s == KSFrameState::Incomplete)
            return 1;
        if (s == KSFrameState::Unsound) {
            recvBuffer.Clear();
            SetStatus(1, "数据报过大");
            return 0;
        }
        m_Frame.assign(recvBuffer.GetBuffer(), recvBuffer.GetBuffer() + total);
        recvBuffer.DeleteHead(total);
        Dispatch(m_Frame.data(), m_Frame.size());
        if (connected.load() == 0 || Stopping())
            return 1;
    }
}
