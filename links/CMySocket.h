#pragma once
// Requests and replies of the quote link. Every request the program sends is
// a CSockData that builds its own frame and parses the frame that answers
// it; the link keeps these objects in a pending list and matches each
// received frame to its object by sequence number.
//
// Threads: requests are built and queued on the calling thread under the
// link's lock and written by the worker (CClientSocket); frames are parsed
// and dispatched on the worker. Every access to the pending list is under
// the link's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CBuffer.h"
#include "links/CClientSocket.h"
#include "links/QuoteFrame.h"

// Request states.
constexpr int32_t kReqConstructed = 0;
constexpr int32_t kReqToSend = 1;
constexpr int32_t kReqWaiting = 2;
constexpr int32_t kReqPersistent = 3;  // waiting, built again whenever queued again
constexpr int32_t kReqAckDue = 4;
constexpr int32_t kReqDone = 5;

// Next value of the process-wide sequence counter (the first is 1). Any thread.
uint32_t NextSequenceNumber();

class CSockData {
public:
    // Takes the next sequence number; header: magic, that number, type 0.
    CSockData();
    virtual ~CSockData();
    CSockData(const CSockData&) = delete;
    CSockData& operator=(const CSockData&) = delete;

    // The frame (header and decoded body) in cursor mode, cursor at 0. The
    // base copies the 16 header bytes into header and returns 16; derived
    // classes read their body after it and return the bytes used. A short
    // body stops the parse (CBuffer throws int -1), which the dispatcher
    // takes as handled (ReadGuarded).
    virtual int ParseReply(CBuffer& frame);
    // Objects that the main thread queues again while replies arrive
    // (subscription, chart-request carriers) parse without the link's lock:
    // the dispatcher copies the header under the lock, then calls ParseBody
    // with the frame's cursor at 16. ParseBody returns the body bytes used.
    virtual bool ParsesUnlocked() const { return false; }
    virtual int ParseBody(CBuffer& frame)
    {
        (void)frame;
        return 0;
    }
    // Appends the request's frame to out (empty on entry), sets state and
    // returns the frame length; the base builds nothing and returns 0.
    virtual int BuildRequest(CBuffer& out);
    // With noAck 0 appends header with type 0 and length 0 and returns 16,
    // else returns 0; state := 5 either way.
    virtual int BuildAck(CBuffer& out);
    // Appends header with the given type and body length 0; returns 16.
    int WriteHeader(CBuffer& out, uint16_t type);

    uint32_t Seq() const;
    // Sets the body length in the header of the frame in out to the bytes
    // after the header.
    static void FinishFrame(CBuffer& out);

    uint8_t codec = 0;
    int32_t noAck = 1;
    std::atomic<int32_t> state{kReqConstructed};  // set by the sending thread and the worker
    uint8_t header[16] = {};                      // under the link's lock once queued
};

class CMySocket : public CClientSocket {
public:
    // Largest frame a request may build.
    static constexpr uint32_t kBuildLimit = 8192;

    CMySocket();
    ~CMySocket() override;

    // Appends req to the pending list (which owns it from now on) and sends
    // it. Returns SendRequest's result. Any thread.
    int AddRequest(std::unique_ptr<CSockData> req);
    // Sends a request that is already in the pending list again; -1 when it
    // is not in the list. Any thread.
    int QueueAgain(CSockData* req);
    // Builds (state 4: the acknowledgement; state 1 or 3: the request),
    // encodes with req's codec, wraps into HTTP and queues it for the worker
    // (QueueFrame); never waits on the network. Returns the bytes queued;
    // 0 when nothing was built, encoding failed or the link has no socket
    // (stopped, or between connections: the request is built but not sent,
    // and nothing is posted); -1 after "send error 105" was posted (the
    // queue is full; connected := 0). Any thread; takes the link's lock.
    int SendRequest(CSockData* req);
    // Deletes every pending object. The worker, or any thread while the
    // worker is stopped.
    virtual void DeleteAll();
    // Deletes every object in state 5; returns the entries examined.
    int PurgeDone();
    int PendingCount() const;

protected:
    // Called by the worker for each decoded frame: frame holds the header
    // and the plain body, cursor mode at 0. The base finds the pending object
    // with the frame's sequence number, calls its ParseReply and purges it
    // when it is done; a frame that answers nothing is dropped. The parse runs
    // with the link's lock released, so that a parser may take a goods' lock
    // (the main thread takes a goods' lock before the link's lock); only the
    // worker deletes pending objects while it runs.
    virtual void Dispatch(CBuffer& frame);
    // Parses every complete HTTP message in recvBuffer. Returns 1, or 0
    // after a posted "非法数据包" text (the buffered bytes are dropped and the
    // link reconnects): also for bytes that do not begin an HTTP response
    // ("非法数据包4"), whatever may follow them. Worker only.
    int ParseReceived() override;
    // Tick when the last frame arrived (clock ticks). Worker only.
    uint64_t LastFrameTick() const { return m_LastFrameTick; }
    void TouchLastFrame();
    // The pending object with seq, or null. Caller holds m_Lock.
    CSockData* FindPending(uint32_t seq) const;
    // Walks the pending list (first object in state 4: send its ack; first
    // in state 5: purge). Worker only.
    void ServicePending();

private:
    bool InList(const CSockData* req) const;
    void MalformedMessage(const AnsiString& text);

    std::vector<std::unique_ptr<CSockData>> m_Pending;  // guarded by m_Lock
    CBuffer m_Build;                                    // guarded by m_Lock
    CBuffer m_Packet;                                   // guarded by m_Lock (send side)
    CBuffer m_Dispatch;                                 // worker only: the frame handed to Dispatch
    uint64_t m_LastFrameTick = 0;                       // worker only
};
