#pragma once
// The common shape of the request objects of the request API: a body that
// opens with the edition number, sent in the RSA envelope, and a reply that
// opens with a skipped u32 (version above 100), a result byte and a message.
//
// A parser reads the whole reply into scratch values first. Only a reply
// whose every length and count lay inside the frame changes the store or is
// announced; a short one is dropped with "ks中心端-应答<type>数据不完整."
// (wParam 7). Either way the object is done (state 4) once its reply came.
//
// Threads: the request API builds the object on the main thread and the link
// builds its frame under its lock; ParseReply runs on the link's worker.

#include <cstdint>
#include <vector>

#include "links/CKSMySocket.h"
#include "links/KSReplyOwner.h"

class CKSRequest : public CKSSockData {
public:
    CKSRequest(CKSReplyOwner* owner, uint16_t type) : socket(owner), m_Type(type) { }

    // The message number this object is sent under.
    uint16_t Type() const { return m_Type; }
    // The request body, edition first. Any thread.
    virtual std::vector<uint8_t> Body() const = 0;
    // Body() framed in the envelope; state := 2. Returns the frame length,
    // 0 when the body does not fit the envelope (nothing appended).
    int BuildRequest(std::vector<uint8_t>& out) override;

    CKSReplyOwner* socket;

protected:
    // The edition number as the body's first u32.
    uint32_t Edition() const;
    // Reads the reply's header into header and the common opening into
    // *result and *message; r is left after the message. Returns false when
    // the frame is too short for them.
    bool ReadOpening(const uint8_t* frame, std::size_t size, KSReplyReader& r, uint8_t* result, AnsiString* message);
    // Reports a reply cut short (wParam 7) and finishes the object. Returns
    // the bytes of the frame, all taken.
    int DropShort(std::size_t size);
    // Finishes the object after a reply read up to r. Returns the bytes of
    // the frame taken.
    int Finish(std::size_t size, const KSReplyReader& r);

private:
    uint16_t m_Type;
};

// The first 10 bytes of a date text (yyyy-mm-dd); shorter texts unchanged.
AnsiString CutKSDate(const AnsiString& date);
