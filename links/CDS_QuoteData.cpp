#include "links/CDS_QuoteData.h"

#include <algorithm>
#include <cstring>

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

bool HasIndexStat(uint32_t goodsId)
{
    return std::find(kIndexStatIds.begin(), kIndexStatIds.end(), goodsId) != kIndexStatIds.end();
}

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

CDS_ValueData::CDS_ValueData(CQuoteLinkOwner* owner, CGlobalVar& model) : owner(owner), m_Model(model)
{
    body.Reserve(8192, true);
}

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
    CopyRest(frame, body);
    const uint16_t count = body.ReadWord();
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t goodsId = body.ReadDWord();
        CGoods* goods = m_Model.FindGoods(goodsId);
        // The goods that follow an unknown one cannot be found in the bytes.
        if (!goods)
            break;
        if (!ParseGoods(*goods, goodsId))
            return static_cast<int>(body.Cursor());
    }
    if (owner)
        owner->PostDataMessage(kMsgQuotes, "");
    return static_cast<int>(body.Cursor());
}

bool CDS_ValueData::ParseGoods(CGoods& goods, uint32_t goodsId)
{
    bool haveStat = false;
    bool goOn;
    {
        // One hold over the goods' parts (each takes the lock again): a reader
        // sees the goods of one push whole, and the push pays one lock a goods.
        TCriticalSectionHolder hold(goods.m_Lock);
        goOn = ParseGoodsParts(goods, goodsId, haveStat);
    }
    // Stored with no goods' lock held, as the model's lock order asks.
    if (haveStat)
        m_Model.SetIndexStat(goodsId, *m_pStat);
    return goOn;
}

bool CDS_ValueData::ParseGoodsParts(CGoods& goods, uint32_t goodsId, bool& haveStat)
{
    try {
        const uint8_t flags = body.ReadByte();
        if (flags & kFlagStatic) {
            CStaticPush push;
            body.Read(push.shortName.data(), 8);
            body.ReadString(push.englishName);
            push.preClose = body.ReadDWord();
            push.attribute = body.ReadDWord();
            // The section's prices travel against the previous close that
            // came with it; nothing of the goods changes unless it decodes.
            CBitStream stream(&body);
            const int result = goods.IsFutures() ? DecodeStaticQuote2(&stream, push.preClose, &push.quote2)
                                                 : DecodeStaticQuote(&stream, push.preClose, &push.quote);
            if (result < 0) {
                state = kReqPersistent;
                return false;
            }
            goods.ApplyStaticPush(push);
        }
        if (flags & kFlagPrefix) {
            const uint32_t prefix = body.ReadDWord();
            const uint8_t status = body.ReadByte();
            goods.ApplyPrefixPush(prefix, status);
        }
        if (flags & kFlagDynamic) {
            CGoodsDynamic* previous = snapshots.Get(goodsId);
            if (!previous) {
                state = kReqPersistent;
                return false;
            }
            CBitStream stream(&body);
            if (goods.ApplyDynamicPush(&stream, previous->snapshot) < 0) {
                state = kReqPersistent;
                return false;
            }
            haveStat = ParseIndexStat(goodsId);
        }
    } catch (int e) {
        // A body that ends inside this goods: what was applied whole stays.
        if (e != -1 && e != -2)
            throw;
    }
    return true;
}

bool CDS_ValueData::ParseIndexStat(uint32_t goodsId)
{
    if (body.ReadByte() == 0)
        return false;
    const uint8_t m = body.ReadByte();
    const uint32_t bytes = 4u * m + 12u;
    // The whole entry must be there before anything of it is stored.
    if (body.GetDataSize() < bytes)
        throw -1;
    if (!HasIndexStat(goodsId)) {
        body.Skip(bytes);
        return false;
    }
    // Only this worker fills the statistics; a new trading day that clears
    // them between the copy and the store loses nothing newer than the push.
    if (!m_pStat)
        m_pStat = std::make_unique<CIndex>();
    CIndex& stat = *m_pStat;
    stat = m_Model.CopyIndexStat(goodsId);
    const int kept = std::min<int>(m, kMaxIndexValues);
    stat.m_cValueCount = static_cast<uint8_t>(kept);
    for (int i = 0; i < m; ++i) {
        const uint32_t v = body.ReadDWord();
        if (i < kept)
            stat.m_Values[static_cast<std::size_t>(i)] = v;
    }
    stat.m_nRising = body.ReadWord();
    stat.m_nUnchanged = body.ReadWord();
    stat.m_nFalling = body.ReadWord();
    for (uint16_t& c : stat.m_Counts)
        c = body.ReadWord();
    return true;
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
        // it has detached: attached under that lock means alive for the parse.
        TCriticalSectionHolder holdGoods(goods->m_Lock);
        {
            TCriticalSectionHolder hold(linkLock);
            if (request != req)
                return static_cast<int>(body.Used());
        }
        req->ParseReply(&body);
        return static_cast<int>(body.Used());
    }
    // An object without a goods detaches under the link's lock before it goes.
    TCriticalSectionHolder hold(linkLock);
    if (request == req)
        req->ParseReply(&body);
    return static_cast<int>(body.Used());
}
