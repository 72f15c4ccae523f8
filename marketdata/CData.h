#pragma once
// The request objects that charts hold for one goods: the minute data of
// today (CMinuteData) and the K-line bars of one period (CNewDayData). A
// goods keeps them in its registry (CGoods::GetDataObject /
// CGoods::ReleaseDataObject) and shares each one between every chart that
// asks for the same (type, period, adjust mode, requestable). An object
// writes its own request body for the quote link, takes its reply apart and
// tells the main window with WM_DS_MESSAGE.
//
// Threads and locks:
//  - Request, Cancel, SetStart, Prepare and the readers run on the main
//    thread; a reply is taken in on the quote-link worker in three steps, so
//    that its long part holds no lock the main thread waits for:
//    BeginReply copies what the reply is decoded against into a scratch
//    (CDataReply), the scratch's Decode takes the body apart and builds the
//    result with no lock held and without touching the object, and
//    CommitReply takes the result on in one short hold of m_Guard and
//    leaves its announcement in the scratch. The link runs BeginReply and
//    CommitReply under the goods' lock, each after checking that the object
//    is still attached, which keeps it alive for the step; an object
//    detached meanwhile never sees the scratch. The link makes the
//    scratch's posts (CDataReply::Announce) after letting go of the goods'
//    lock: the main thread wakes on a post and reads the goods at once.
//    ParseReply runs the steps at once.
//  - m_Guard guards what a reply changes and readers read: the records, the
//    expected count, ready, has data and the reply count. It is the
//    innermost lock: nothing that takes another lock of the model or the
//    link is called while it is held, so readers that do not hold the goods'
//    lock still see whole replies.
//  - m_pCarrier is written by the link under the link's lock; an object is
//    cancelled (its carrier detached under that lock) before it is deleted,
//    so the worker never parses into a deleted object.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/TCriticalSection.h"

class CBuffer;
class CGoods;
class CData;
struct CDayCacheRead;

// One reply taken apart away from the request object it is for (see
// CData::BeginReply). Owned by whoever runs the three steps.
class CDataReply {
public:
    virtual ~CDataReply() = default;
    // Takes one reply body (cursor mode, cursor at the body) apart and
    // builds what the object will take on. Reads only the body and the
    // scratch: no lock, no request object, no post. Never throws for damaged
    // bytes. Any thread, one at a time.
    virtual void Decode(CBuffer* reply) = 0;
    // Makes the posts the object's CommitReply left here, in the order it
    // left them, and forgets them. Reads no request object, so it may run
    // when the object is gone; takes no lock of the model. Any thread, one
    // at a time.
    void Announce();

private:
    friend class CData;
    struct Post {
        bool toLog;      // a log line (colour in word) or WM_DS_MESSAGE (type word)
        uint16_t word;
        AnsiString text;
    };
    std::vector<Post> m_Posts;
};
// The quote link's carrier of one object's requests. The link creates,
// queues and deletes it; the object only keeps the pointer.
class CDS_DataData;

// The quote link as a request object sees it. The link installs itself with
// SetDataLink once it can carry requests and removes itself (SetDataLink
// with null) before it is destroyed; while none is installed an object sends
// nothing and posts nothing.
class CDataLink {
public:
    virtual ~CDataLink() = default;
    // 1 while the link is logged in. Any thread.
    virtual bool IsLoggedIn() const = 0;
    // Queues the object's carrier to be sent (state 1, request := data),
    // creating it on the object's first request and storing it in
    // data.m_pCarrier. Main thread.
    virtual void QueueRequest(CData& data) = 0;
    // Queues data.m_pCarrier to be cancelled (state 4, no request) and sets
    // data.m_pCarrier to null; the link deletes the carrier once the cancel
    // went out (or at once when it was never sent). Any thread.
    virtual void QueueCancel(CData& data) = 0;
    // Posts WM_DS_MESSAGE to the link's window with wParam and a NewStrCopy
    // of text. Any thread.
    virtual void PostDataMessage(uint32_t wParam, const AnsiString& text) = 0;
};

// Installs the link every request object uses (null: none). Any thread; the
// pointer is read at each request, cancel and post.
void SetDataLink(CDataLink* link);
CDataLink* GetDataLink();

// Message types of the two kinds on the quote link (also the wParam of
// their WM_DS_MESSAGE).
constexpr uint16_t kMinuteDataType = 22829;
constexpr uint16_t kKLineDataType = 26801;
// Largest request body any kind writes (BuildRequest's out must hold it).
constexpr int kMaxDataRequestBody = 27;

class CData {
public:
    CData() = default;
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;
    // Forgets the carrier. The kinds cancel first (see Cancel).
    virtual ~CData();

    // Queues this object's request on the quote link: only when requestable,
    // with a type word, a goods whose id / 1000 is not 2004, and an installed
    // link that is logged in; otherwise nothing happens. Main thread.
    virtual void Request();
    // Withdraws the carrier: with a carrier and an installed link, the link
    // queues the cancel and detaches the carrier (m_pCarrier null). Without
    // a link nothing is sent and the object does not change. Any thread.
    virtual void Cancel();
    // Appends the key the object requests by; returns 1 when it wrote one.
    // The base writes nothing and returns 0.
    virtual int WriteKey(CBuffer* out);
    // Writes the request body to out (room for kMaxDataRequestBody bytes)
    // and returns its length; 0 when there is nothing to ask. The base
    // writes nothing. Called by the link under its lock.
    virtual int BuildRequest(uint8_t* out);
    // Takes in one reply body (cursor mode, cursor at the body). Returns 1
    // when the reply was taken in (and WM_DS_MESSAGE posted when it brought
    // data), 0 when it was not for this object or was damaged (logged; the
    // object is then as it was). Never throws for damaged bytes. The base
    // runs the three steps (BeginReply, Decode, CommitReply) at once and
    // returns 0 when BeginReply gives no scratch. Quote-link worker.
    virtual int ParseReply(CBuffer* reply);
    // The scratch a reply is decoded into, holding copies of what its decode
    // and result need; null when the kind takes its replies only through
    // ParseReply (the base). Takes m_Guard. Quote-link worker, with the
    // object alive.
    virtual std::unique_ptr<CDataReply> BeginReply();
    // Takes on a scratch from BeginReply of this object after its Decode:
    // returns as ParseReply would have for the same reply and leaves in the
    // scratch the posts ParseReply would have made (see Announce).
    // The object may have changed since BeginReply (prepared again, its bars
    // given back); the reply is then applied to the object as it is now.
    // Quote-link worker, with the object alive.
    virtual int CommitReply(CDataReply& reply);
    // Empties the records. The base has none.
    virtual void Clear();
    // Empties what the object holds and rebuilds it for the current trading
    // day. Runs when the object is created and whenever the goods' quote part
    // is reset, with the goods' lock held.
    virtual void Prepare();
    // Prepare, for a kind that reads a chart cache file taking its bars
    // from cache (read before, away from the main thread) instead; a cache
    // read for another key or trading date is not used. The base and the
    // minute kind prepare as Prepare does.
    virtual void PrepareWith(CDayCacheRead& cache);
    // Hook kept for the last release; it writes nothing to disk in any kind
    // (the K-line kind keeps its bars with the goods).
    virtual void Save() { }
    // Drops one reference: through the goods' registry when the object has
    // a goods, otherwise the object deletes itself. The object may be gone
    // when this returns.
    virtual void Release();
    // When requestable: start := value, then Request.
    virtual void SetStart(int32_t start);
    // The number of records the object expects to hold.
    virtual int32_t GetExpected() const;
    // Records a chart may show now; 0 in the base.
    virtual int32_t GetCount() const;

    // The goods' id; 0 without goods.
    uint32_t GetGoodsID() const;
    // "goods id,type,period" for WM_DS_MESSAGE; "" without goods or for a
    // goods id with id / 1000 = 2004.
    AnsiString GetMessageText() const;

    CGoods* m_pGoods = nullptr;          // owning goods; null for an object without owner
    int16_t m_nType = 0;                 // 2 minute data, 3 intraday K-line, 4 day-based K-line
    int16_t m_nPeriod = 0;               // minutes per bar (type 3), 1..6 day..year (type 4), -1 default
    uint8_t m_cAdjustMode = 0;           // 0 none, 1 backward, 2 forward
    uint32_t m_nRequestable = 0;         // nonzero: the object may send requests
    int32_t m_nRefCount = 0;             // holders; guarded by the goods' lock
    int32_t m_nHasData = 0;              // 1 once a reply brought data; guarded by m_Guard
    CDS_DataData* m_pCarrier = nullptr;  // the link's carrier; written by the link under its lock
    uint16_t m_nTypeWord = 0;            // the quote-link message type; 0 in the base
    int32_t m_nExpected = 0;             // guarded by m_Guard
    int32_t m_nStart = -1;               // sent with a K-line request; main thread
    int32_t m_nReplyCount = 0;           // replies taken in with data; guarded by m_Guard
    int32_t m_nReady = 0;                // 1 once the expected count is known; guarded by m_Guard

    // Re-entrant. See the top of this header.
    mutable TCriticalSection m_Guard;

protected:
    // True when requests and messages may name the goods: a goods whose
    // id / 1000 is not 2004.
    bool HasRequestableGoods() const;
    // What CommitReply posts, left in its scratch for CDataReply::Announce:
    // WM_DS_MESSAGE with the type word and GetMessageText as they are now
    // (posted through the link installed at Announce; nothing without one),
    // and a log line.
    void LeaveReplyMessage(CDataReply& reply) const;
    static void LeaveLogText(CDataReply& reply, const AnsiString& text, uint16_t colour);
};

// Creates an object of request type 2 (minute data) or 3 and 4 (K-lines)
// with its fields at their defaults, or returns null for a type it does not
// make. The caller owns the result.
using CDataFactory = std::unique_ptr<CData> (*)(int16_t type);

// Installs the factory that CGoods::GetDataObject uses (null: none, every
// request for an object yields null). Called once at start-up, before any
// goods is asked for an object; any thread may read it afterwards.
void SetDataObjectFactory(CDataFactory factory);
CDataFactory GetDataObjectFactory();

// The program's factory, MakeDataObject, is in DataObjects.h.
