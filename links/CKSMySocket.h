#pragma once
// Requests and replies of the data-centre link. Every request is a
// CKSSockData that builds its own frame (plain, or in the RSA envelope) and
// parses the frame that answers it; the link keeps them in a pending list and
// matches each reply to its object by sequence number alone.
//
// Threads: requests are built and queued on the calling thread (the main
// thread for the request API, the worker for the login and the heartbeat
// echo) and written by the worker (CClientSocket); frames are assembled,
// unpacked and dispatched on the worker. The pending list is used only
// under m_Lock, by both threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CRSACoderPub.h"
#include "links/CKSClientSocket.h"
#include "links/KSFrame.h"

// Request states.
constexpr int32_t kKSNew = 0;
constexpr int32_t kKSToBuild = 1;
constexpr int32_t kKSSent = 2;
constexpr int32_t kKSToBuildAgain = 3;
constexpr int32_t kKSDone = 4;

class CKSSockData {
public:
    // Takes the next data-centre sequence number. key: the link's public key,
    // parsed once per link (unusable, so every envelope fails, when the
    // built-in key is bad); it must outlive the object.
    explicit CKSSockData(const CRSACoderPub& key);
    virtual ~CKSSockData();
    CKSSockData(const CKSSockData&) = delete;
    CKSSockData& operator=(const CKSSockData&) = delete;

    // frame: one whole plain frame of size bytes. The base reads its header
    // into header and returns 12 (-1 when size is below 12). A derived parser
    // reads its body after that, changes nothing outside itself when the body
    // is short, and sets state. Worker only.
    virtual int ParseReply(const uint8_t* frame, std::size_t size);
    // Appends the request's frame to out and returns its length; the base
    // returns 0. Caller holds the link's lock.
    virtual int BuildRequest(std::vector<uint8_t>& out);

    // Frames body as this request: plain when envelope is 0, else in the RSA
    // envelope; state := newState either way. Returns the frame length, 0
    // when the envelope cannot carry the body (out unchanged).
    int WrapBody(std::vector<uint8_t>& out, const uint8_t* body, std::size_t n, uint16_t type, int32_t newState);

    // Whether the link stops waiting for this request's reply after
    // CKSSocket::kReplyLimitMs and reports it (NoReply). The base: no; the
    // login has its own wait, and the link's own frames tell no page.
    virtual bool HasReplyLimit() const { return false; }
    // The reply did not come within the limit, or the connection that
    // carried the request ended first: reports it the way its message
    // reports a failed reply, so that whoever asked stops waiting. The base
    // does nothing. Worker only, with the object out of the pending list.
    virtual void NoReply() { }

    std::atomic<int32_t> state{kKSNew};
    KSHeader header;  // written at construction and by ParseReply (worker)
    // Clock tick at which the frame was built to be sent; guarded by the
    // link's m_Lock.
    uint64_t sentTick = 0;
    // NoReply has run; a reply that still comes is taken like any other.
    // Worker only.
    bool overdue = false;
    uint8_t envelope = 3;
    const CRSACoderPub& rsa;  // the link's; only read, so shared by its requests
};

class CKSMySocket : public CKSClientSocket {
public:
    CKSMySocket();
    ~CKSMySocket() override;

    // Appends req to the pending list (which owns it from now on) and sends
    // it. Returns SendRequest's result; 0 for a null req. Any thread.
    int AddRequest(std::unique_ptr<CKSSockData> req);
    // Builds req when its state is 1 or 3 and appends its frame to the
    // out-queue for the worker (QueueFrame), behind what is queued already;
    // while a proxy handshake runs the frames wait. Never waits on the
    // network. Returns the bytes queued; 0 when nothing was built or the link
    // has no socket (the frame then waits for the worker's next connection,
    // which starts empty); -1 after "send error 105" (the queue is full;
    // connected := 0). Any thread; takes m_Lock.
    int SendRequest(CKSSockData* req);
    // Destroys every pending object. Any thread.
    void DeleteAll();
    // Reports every pending request with a reply limit that was sent at or
    // before the tick sentBy and has not been reported yet (NoReply, in
    // list order, out of the list and without m_Lock), marks it overdue and
    // keeps it pending. Returns how many were reported. Worker only.
    int ReportUnanswered(uint64_t sentBy);
    // Destroys every pending object in state 4. Any thread.
    void PurgeDone();
    int PendingCount() const;

protected:
    // Called on the worker for each whole frame as received (size bytes,
    // its total). The base hands it to HandleReply.
    virtual void Dispatch(const uint8_t* frame, std::size_t size);
    // Unpacks a type-72 frame, finds the pending object with the frame's
    // sequence number and lets it parse, out of the list and without m_Lock;
    // destroys it (and purges every other finished object) when it is done,
    // else puts it back at the end of the list. A reply that answers nothing
    // is dropped; a packed reply that does not unpack soundly is dropped with
    // a posted text (wParam 1). Worker only.
    void HandleReply(const uint8_t* frame, std::size_t size);
    // Cuts recvBuffer into frames and dispatches them. Returns 1, or 0
    // after "数据报过大" was posted (more than the frame block holds, or a
    // header whose total is below 12 or above the block): the bytes are
    // dropped and the link reconnects. Worker only.
    int ParseReceived() override;

private:
    std::vector<std::unique_ptr<CKSSockData>> m_Pending;  // guarded by m_Lock
    std::vector<uint8_t> m_Build;                         // guarded by m_Lock
    std::vector<uint8_t> m_Frame;                         // worker only: the frame being dispatched
};
