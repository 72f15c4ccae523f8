#include "links/CDS_QuoteData.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "marketdata/CBitStream.h"
#include "marketdata/CData.h"
#include "marketdata/CGoods.h"
#include "marketdata/CIndex.h"
#include "marketdata/Globalvar.h"
#include "marketdata/SnapshotDecoder.h"

namespace {

constexpr uint8_t kFlagStatic = 0x01;
constexpr uint8_t kFlagDynamic = 0x06;
constexpr uint8_t kFlagPrefix = 0x10;

// The unread bytes of frame into out (cursor mode, cursor at 0).
void CopyRest(CBuffer& frame, CBuffer& out)
{
    out.Clear();
    out.readMode = 1;
    const uint32_t rest = frame.GetDataSize();
    if (rest > 0) {
        out.Write(frame.GetBuffer(frame.Cursor()), static_cast<int>(rest));
        frame.Skip(rest);
    }
}

}  // namespace

// ---- CDS_ValueData ----

CDS_ValueData::CDS_ValueData(CQuoteLinkOwner* owner, CGlobalVar& model) : owner(owner), m_Model(model) { }

CDS_ValueData::~CDS_ValueData() = default;

void CDS_ValueData::SetIds(std::vector<uint32_t> list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::vector<uint8_t> request;
    request.reserve(2 + 4 * list.size());
    const uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(list.size(), 0xFFFF));
    request.push_back(static_cast<uint8_t>(n));
    request.push_back(static_cast<uint8_t>(n >> 8));
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b)
            request.push_back(static_cast<uint8_t>(list[i] >> (8 * b)));
    {
        TCriticalSectionHolder hold(m_IdsLock);
        ids.RemoveAll();
        for (std::size_t i = 0; i < n; ++i)
            ids.Add(list[i]);
        ++m_IdsVersion;
    }
    if (owner) {
        TCriticalSectionHolder hold(owner->RequestLock());
        m_Request = std::move(request);
    } else {
        m_Request = std::move(request);
    }
}

std::vector<uint32_t> CDS_ValueData::GetIds() const
{
    TCriticalSectionHolder hold(m_IdsLock);
    std::vector<uint32_t> out;
    for (int i = 0; i < ids.GetSize(); ++i)
        out.push_back(ids[i]);
    return out;
}

int CDS_ValueData::BuildRequest(CBuffer& out)
{
    WriteHeader(out, kMsgQuotes);
    if (!m_Request.empty())
        out.Write(m_Request.data(), static_cast<int>(m_Request.size()));
    else
        out.WriteWord(0);
    FinishFrame(out);
    state = kReqWaiting;
    noAck = 0;
    return static_cast<int>(out.Used());
}

void CDS_ValueData::SyncSnapshots()
{
    std::vector<uint32_t> now;
    {
        TCriticalSectionHolder hold(m_IdsLock);
        if (m_IdsVersion == m_SyncedVersion)
            return;
        m_SyncedVersion = m_IdsVersion;
        for (int i = 0; i < ids.GetSize(); ++i)
            now.push_back(ids[i]);
    }
    // From the last record to the first, so that removals leave the indexes
    // still to visit in place.
    for (int i = snapshots.GetSize() - 1; i >= 0; --i)
        if (!std::binary_search(now.begin(), now.end(), snapshots[i].goodsId))
            snapshots.RemoveAt(i);
    for (uint32_t id : now) {
        CGoodsDynamic rec{};
        rec.goodsId = id;
        snapshots.Add(rec);
    }
}

std::vector<uint32_t> CDS_ValueData::SnapshotIds()
{
    SyncSnapshots();
    std::vector<uint32_t> out;
    for (int i = 0; i < snapshots.GetSize(); ++i)
        out.push_back(snapshots[i].goodsId);
    return out;
}

int CDS_ValueData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    return ParseBody(frame);
}

int CDS_ValueData::ParseBody(CBuffer& frame)
{
    SyncSnapshots();
    const uint32_t start = frame.Cursor();
    // The frame's own bytes, read where the link assembled them.
    CByteReader in(std::span<const uint8_t>(frame.GetBuffer(0), frame.GetBuffer(0) ? frame.Used() : 0), start);
    const PushEnd end = ParsePush(frame, in);
    // The whole frame counts as read, however far the parse came.
    frame.Skip(frame.GetDataSize());
    if (end == PushEnd::kWhole && owner)
        owner->PostDataMessage(kMsgQuotes, "");
    return static_cast<int>(in.Position() - start);
}

CDS_ValueData::PushEnd CDS_ValueData::ParsePush(CBuffer& frame, CByteReader& in)
{
    uint16_t count = 0;
    if (!in.ReadWord(count))
        return PushEnd::kCut;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t goodsId = 0;
        if (!in.ReadDWord(goodsId))
            return PushEnd::kCut;
        CGoods* goods = m_Model.FindGoods(goodsId);
        // The goods that follow an unknown one cannot be found in the bytes.
        if (!goods)
            break;
        if (!m_pPush)
            m_pPush = std::make_unique<CQuotePush>();
        CQuotePush& push = *m_pPush;
        push.hasStatic = push.hasPrefix = push.hasSnapshot = push.hasIndexStat = false;
        const bool goOn = ParseGoods(frame, in, *goods, goodsId, push);
        // What was decoded whole is applied, also when the frame ends here.
        if (push.hasStatic || push.hasPrefix || push.hasSnapshot)
            m_Model.ApplyQuotePush(*goods, push);
        if (!goOn) {
            state = kReqPersistent;
            return PushEnd::kDamaged;
        }
    }
    return PushEnd::kWhole;
}

namespace {

// A bit-stream section at in's position. The stream reads the frame's own
// block, so the frame's cursor is brought to the reader's position first
// (it never stands beyond it), and the reader takes up where the stream's
// claimed words end, where the next field starts.
template <class Decode> int DecodeSection(CBuffer& frame, CByteReader& in, Decode decode)
{
    frame.Skip(in.Position() - frame.Cursor());
    CBitStream stream(&frame);
    const int result = decode(&stream);
    in.Seek(frame.Cursor());
    return result;
}

}  // namespace

bool CDS_ValueData::ParseGoods(CBuffer& frame, CByteReader& in, CGoods& goods, uint32_t goodsId, CQuotePush& push)
{
    // A body that ends inside a part ends the work on this goods: the parts
    // before it stay, the part itself is dropped.
    uint8_t flags = 0;
    if (!in.ReadByte(flags))
        return true;
    if (flags & kFlagStatic) {
        CStaticPush& part = push.staticPart;
        part = CStaticPush();
        if (!in.Read(part.shortName.data(), 8) || !in.ReadString(part.englishName) || !in.ReadDWord(part.preClose) ||
            !in.ReadDWord(part.attribute))
            return true;
        // The section's prices travel against the previous close that came
        // with it; nothing of the goods changes unless it decodes.
        const bool futures = goods.IsFutures();
        const int result = DecodeSection(frame, in, [&](CBitStream* stream) {
            return futures ? DecodeStaticQuote2(stream, part.preClose, &part.quote2)
                           : DecodeStaticQuote(stream, part.preClose, &part.quote);
        });
        if (result < 0)
            return false;
        push.hasStatic = true;
    }
    if (flags & kFlagPrefix) {
        if (!in.ReadDWord(push.prefix) || !in.ReadByte(push.status))
            return true;
        push.hasPrefix = true;
    }
    if (flags & kFlagDynamic) {
        CGoodsDynamic* previous = snapshots.Get(goodsId);
        if (!previous)
            return false;
        // Against the previous close of this push's static part when it
        // came with one, as the goods will hold it by then.
        CSnapshotKey key = goods.GetSnapshotKey();
        if (push.hasStatic)
            key.preClose = push.staticPart.preClose;
        push.levelKind = key.levelKind;
        const int result = DecodeSection(frame, in, [&](CBitStream* stream) {
            return DecodeSnapshotFor(stream, key, previous->snapshot, &push.snapshot, &push.levelKind);
        });
        if (result < 0)
            return false;
        previous->snapshot = push.snapshot;
        push.hasSnapshot = true;
        push.snapshotLevels = result == 0;
        ParseIndexStat(in, push);
    }
    return true;
}

void CDS_ValueData::ParseIndexStat(CByteReader& in, CQuotePush& push)
{
    uint8_t flag = 0;
    uint8_t m = 0;
    if (!in.ReadByte(flag) || flag == 0 || !in.ReadByte(m))
        return;
    // The whole entry must be there before anything of it is stored.
    if (in.Remaining() < 4u * m + 12u)
        return;
    CIndexStatPush& stat = push.indexStat;
    const int kept = std::min<int>(m, kMaxIndexValues);
    stat.valueCount = static_cast<uint8_t>(kept);
    for (int i = 0; i < m; ++i) {
        uint32_t v = 0;
        in.ReadDWord(v);
        if (i < kept)
            stat.values[static_cast<std::size_t>(i)] = v;
    }
    in.ReadWord(stat.rising);
    in.ReadWord(stat.unchanged);
    in.ReadWord(stat.falling);
    for (uint16_t& c : stat.counts)
        in.ReadWord(c);
    push.hasIndexStat = true;
}

// ---- CDS_DataData ----

CDS_DataData::CDS_DataData(CQuoteLinkOwner* owner) : owner(owner) { body.Reserve(8192, true); }

CDS_DataData::~CDS_DataData()
{
    if (!owner) {
        if (request)
            request->m_pCarrier = nullptr;
        return;
    }
    TCriticalSectionHolder hold(owner->RequestLock());
    if (request && request->m_pCarrier == this)
        request->m_pCarrier = nullptr;
}

void CDS_DataData::Prepare(uint16_t type, const uint8_t* bytes, int length)
{
    typeWord = type;
    m_Prepared.assign(bytes, bytes + std::clamp(length, 0, kMaxBody));
}

int CDS_DataData::BuildRequest(CBuffer& out)
{
    if (!request || typeWord == 0) {
        state = kReqAckDue;
        return 0;
    }
    WriteHeader(out, typeWord);
    if (!m_Prepared.empty())
        out.Write(m_Prepared.data(), static_cast<int>(m_Prepared.size()));
    FinishFrame(out);
    state = kReqWaiting;
    noAck = 0;
    return static_cast<int>(out.Used());
}

int CDS_DataData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    return ParseBody(frame);
}

int CDS_DataData::ParseBody(CBuffer& frame)
{
    CopyRest(frame, body);
    if (!owner) {
        state = kReqAckDue;
        return static_cast<int>(body.Used());
    }
    TCriticalSection& linkLock = owner->RequestLock();
    CData* req;
    CGoods* goods;
    {
        TCriticalSectionHolder hold(linkLock);
        req = request;
        goods = req ? req->m_pGoods : nullptr;
    }
    if (!req) {
        state = kReqAckDue;
        return static_cast<int>(body.Used());
    }
    if (goods) {
        // An object with a goods is deleted only under the goods' lock, after
        // it has detached: attached under that lock means alive for the step.
        auto attached = [&] {
            TCriticalSectionHolder hold(linkLock);
            return request == req;
        };
        std::unique_ptr<CDataReply> scratch;
        {
            TCriticalSectionHolder holdGoods(goods->m_Lock);
            if (!attached())
                return static_cast<int>(body.Used());
            scratch = req->BeginReply();
            if (!scratch) {
                req->ParseReply(&body);
                return static_cast<int>(body.Used());
            }
        }
        // The long part, with no lock the main thread takes: the object may
        // be released meanwhile, and then never sees the result.
        scratch->Decode(&body);
        {
            TCriticalSectionHolder holdGoods(goods->m_Lock);
            if (!attached())
                return static_cast<int>(body.Used());
            req->CommitReply(*scratch);
        }
        // The main thread wakes on the post and reads the goods at once, so
        // the post waits until the lock is free; the scratch's posts no
        // longer need the object.
        scratch->Announce();
        return static_cast<int>(body.Used());
    }
    // An object without a goods detaches under the link's lock before it goes.
    TCriticalSectionHolder hold(linkLock);
    if (request == req)
        req->ParseReply(&body);
    return static_cast<int>(body.Used());
}
