#pragma once
// The quote link's market-data traffic besides login and downloads: the quote
// subscription (message 21223), answered once and then pushed again and again
// with the same sequence number, and the carrier that takes the minute and
// K-line requests of a chart's request object (CData) to the server and hands
// the replies back.
//
// Push body: u16 count, then per goods: u32 goods id, u8 flags;
//   bit 0:    8-byte short name, string text, u32 previous close, u32 static
//             value, the static bit-stream section (second form for futures);
//   bit 4:    u32 prefix, u8 trading status;
//   bit 1, 2: the snapshot bit-stream section with its order book, u8 index
//             flag; nonzero: u8 count m, m x u32 values, 6 x u16 counts.
// Every bit-stream section fills whole 4-byte words; the fields after it
// start at the next word.
//
// Threads and locks: the link's worker parses (ParseBody, with the link's lock
// released, see CMySocket::Dispatch); the main thread subscribes and queues
// chart requests. Lock order: a goods' lock before the link's lock; the
// subscription's ids lock is taken alone. A push takes no model lock itself:
// the model applies each goods' record under its own locks, in the order
// written in marketdata/Globalvar.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CArray.h"
#include "foundation/CBuffer.h"
#include "foundation/CByteReader.h"
#include "links/CMySocket.h"
#include "marketdata/QuoteRecords.h"
#include "platform/TCriticalSection.h"

class CData;
class CGlobalVar;
class CGoods;
struct CQuotePush;

// What the two request kinds need of the quote link that sends them.
class CQuoteLinkOwner {
public:
    virtual ~CQuoteLinkOwner() = default;
    // The link's lock: it guards the pending list, the carriers' request
    // fields and every CData::m_pCarrier. Any thread.
    virtual TCriticalSection& RequestLock() const = 0;
    // Posts WM_DS_MESSAGE with wParam and a copy of text. Any thread.
    virtual void PostDataMessage(uint32_t wParam, const AnsiString& text) = 0;
};

class CDS_ValueData : public CSockData {
public:
    // The goods ids every subscription carries.
    static constexpr uint32_t kAlwaysSubscribed[3] = {1, 300, 1399001};
    // Values an index statistics block holds; a push that carries more keeps
    // the first ten and steps over the rest.
    static constexpr int kMaxIndexValues = 10;

    // owner: the link that posts the push notice (WM_DS_MESSAGE, 21223); null
    // posts nothing. model: the model the pushes fill. Neither is owned; both
    // outlive the object.
    CDS_ValueData(CQuoteLinkOwner* owner, CGlobalVar& model);
    ~CDS_ValueData() override;

    // Replaces the subscribed ids with ids (sorted, repeats dropped) and
    // prepares the request body. The previous-snapshot records follow the new
    // ids before the next push is parsed: records of ids no longer subscribed
    // are dropped, a cleared record is added for each new id. Any thread.
    void SetIds(std::vector<uint32_t> ids);
    // The subscribed ids, ascending. Any thread.
    std::vector<uint32_t> GetIds() const;

    // Header (type 21223, body 2 + 4n) and body: u16 n, n x u32 ids
    // ascending. state := 2, noAck := 0; the object stays queued and every
    // push is matched to it. Caller holds the link's lock.
    int BuildRequest(CBuffer& out) override;
    // The base header copy, then ParseBody. For callers without a link.
    int ParseReply(CBuffer& frame) override;
    // Parses the body after the 16 header bytes (frame's cursor at 16) in
    // place, one goods at a time: each goods' parts are decoded into a
    // record (CQuotePush) and handed to the model, which applies them under
    // one hold of the goods' lock and then stores the index statistics
    // (CGlobalVar::ApplyQuotePush); this parse takes no goods' lock. Posts an
    // empty text with wParam 21223 when the frame was read to its end.
    // Returns the body bytes read; the frame's cursor is left at its end.
    //  - A goods id the model does not hold ends the frame; the post still
    //    follows.
    //  - A bit-stream section that fails to decode, or a snapshot for a goods
    //    without a previous-snapshot record, ends the frame without the post
    //    and sets state 3; the goods keeps what it had and gets the parts
    //    before that section (the section's fields are decoded into scratch
    //    first). The next push is parsed normally.
    //  - A body that ends inside a goods ends the work on that goods (the
    //    parts decoded whole are applied); a body that ends before the count
    //    or the next goods id ends the frame without the post.
    // Worker only.
    int ParseBody(CBuffer& frame) override;
    bool ParsesUnlocked() const override { return true; }

    // The previous-snapshot records, ascending by goods id, as the next push
    // sees them. Worker only (or while no push can be parsed).
    std::vector<uint32_t> SnapshotIds();
    const CGoodsDynamic* FindSnapshot(uint32_t goodsId) const { return snapshots.Get(goodsId); }

private:
    // Brings snapshots in line with ids. Worker only.
    void SyncSnapshots();
    // How a push frame ended: read to its end, damaged (state 3 is set), or
    // cut short before a goods.
    enum class PushEnd { kWhole, kDamaged, kCut };
    PushEnd ParsePush(CBuffer& frame, CByteReader& in);
    // One goods' parts from in into push (bit-stream sections read frame's
    // block at in's position). Returns false when the frame must end without
    // the post.
    bool ParseGoods(CBuffer& frame, CByteReader& in, CGoods& goods, uint32_t goodsId, CQuotePush& push);
    // Index flag, count and values after a snapshot section, into push; an
    // entry not all there is stepped over as absent.
    void ParseIndexStat(CByteReader& in, CQuotePush& push);

    CQuoteLinkOwner* owner;
    CGlobalVar& m_Model;
    mutable TCriticalSection m_IdsLock;
    CSortArrayEx<uint32_t> ids;             // guarded by m_IdsLock
    uint32_t m_IdsVersion = 0;              // guarded by m_IdsLock; raised by SetIds
    std::vector<uint8_t> m_Request;         // u16 n and the ids; guarded by the link's lock
    CSortArrayEx<CGoodsDynamic> snapshots;  // worker only
    uint32_t m_SyncedVersion = 0;           // worker only
    // The record of the goods being parsed (made on first use and reused:
    // it holds a whole snapshot). Worker only.
    std::unique_ptr<CQuotePush> m_pPush;
};

// The carrier of one request object's minute and K-line requests. Created by
// the link on the object's first request and kept in the pending list; sent
// again, with its sequence number, for every later request of that object.
class CDS_DataData : public CSockData {
public:
    // Largest request body an object may write.
    static constexpr int kMaxBody = static_cast<int>(CMySocket::kBuildLimit - 16);

    // owner: the link (not owned); its lock guards request, typeWord and the
    // prepared body.
    explicit CDS_DataData(CQuoteLinkOwner* owner);
    // Clears the request object's carrier field when one is still attached.
    // Runs under the link's lock (the pending list deletes it).
    ~CDS_DataData() override;

    // Stores the type word and the body that the object wrote. Caller holds
    // the link's lock.
    void Prepare(uint16_t typeWord, const uint8_t* bytes, int length);
    // With a request object and a type word other than 0: header (the type
    // word, the body length) and the prepared body; state := 2, noAck := 0;
    // returns the frame length. Otherwise state := 4 and returns 0 (nothing
    // is sent). Caller holds the link's lock.
    int BuildRequest(CBuffer& out) override;
    int ParseReply(CBuffer& frame) override;
    // Copies the body into `body` and hands it to the request object. For an
    // object with a goods: its BeginReply under the goods' lock, the
    // scratch's Decode with no lock held, its CommitReply under the goods'
    // lock again, each step after checking (under the link's lock) that the
    // object is still attached, and the scratch's posts once the goods' lock
    // is let go; an object detached before the commit takes nothing in. A
    // kind without a scratch has its ParseReply run under the goods' lock.
    // An object without a goods has its ParseReply run under the link's
    // lock. A detached carrier only moves to state 4. Worker only.
    int ParseBody(CBuffer& frame) override;
    bool ParsesUnlocked() const override { return true; }

    CData* request = nullptr;  // guarded by the link's lock
    uint16_t typeWord = 0;     // guarded by the link's lock

private:
    CQuoteLinkOwner* owner;
    std::vector<uint8_t> m_Prepared;  // guarded by the link's lock
    CBuffer body;                     // worker only
};
