#pragma once
// The request objects that charts hold for one goods: the minute data of
// today and the K-line bars of one period. A goods keeps them in its registry
// (CGoods::GetDataObject / CGoods::ReleaseDataObject) and shares each one
// between every chart that asks for the same (type, period, adjust mode,
// requestable). The concrete kinds live with the quote link, which installs
// a factory here; until one is installed no object can be created.

#include <cstdint>
#include <memory>

#include "platform/AnsiString.h"

class CBuffer;
class CGoods;
class CData;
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

class CData {
public:
    CData() = default;
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;
    // A registry destroys its objects without cancelling them.
    virtual ~CData() = default;

    // Withdraws a pending server request; the base has none.
    virtual void Cancel() { }
    // Empties what the object holds and rebuilds it for the current trading
    // day. Runs when the object is created and whenever the goods' quote part
    // is reset. The caller holds the goods' lock.
    virtual void Prepare() { }
    // Hook kept for the last release; it writes nothing in any kind.
    virtual void Save() { }
    // Writes the request body (the link gives it 8,176 bytes) at out and
    // returns its length; 0: nothing to send. Called by the link under the
    // goods' lock when the object has a goods.
    virtual int BuildRequest(uint8_t* out)
    {
        (void)out;
        return 0;
    }
    // Takes in the reply body (cursor mode, cursor at 0). Called on the link's
    // worker, under the goods' lock when the object has a goods.
    virtual int ParseReply(CBuffer* reply)
    {
        (void)reply;
        return 0;
    }
    // Drops one reference: through the goods' registry when the object has
    // a goods, otherwise the object deletes itself. The object may be gone
    // when this returns.
    virtual void Release();

    CGoods* m_pGoods = nullptr;  // owning goods; null for an object without owner
    int16_t m_nType = 0;         // 2 minute data, 3 intraday K-line, 4 day-based K-line
    int16_t m_nPeriod = 0;
    uint8_t m_cAdjustMode = 0;           // 0 none, 1 backward, 2 forward
    uint32_t m_nRequestable = 0;         // nonzero: the object may send requests
    int32_t m_nRefCount = 0;             // holders; guarded by the goods' lock
    CDS_DataData* m_pCarrier = nullptr;  // the link's carrier; guarded by the link
    uint16_t m_nTypeWord = 0;            // message type of the requests; 0: none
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
