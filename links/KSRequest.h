#pragma once
// The common shape of the request objects of the request API: a body that
// opens with the edition number, sent in the RSA envelope, and a reply that
// opens with a skipped u32 (version above 100), a result byte and a message.
//
// One parser serves every message (CKSRequest::ParseReply). It reads the
// opening; a failed reply (result other than 1) goes to Refused; a
// successful one to ReadFields, which reads the message's fields into the
// object's own members and changes nothing else. Only when every length and
// count lay inside the frame, and no list was longer than its bound, does
// Apply store the records and post. Otherwise the reply is dropped with the
// message's text of KSReplyRule (wParam 7) and the store stays as it was.
// Either way the object is done (state 4) once its reply came. A reply that
// does not come in time (CKSSocket.h) is reported through Refused as one
// with result 0 and no message; the object stays pending, so a reply that
// still comes is taken as usual.
//
// Bounds per reply. A list longer than its bound is refused like a reply
// cut short, before anything is built from it: a packed frame of a few
// hundred bytes could otherwise announce and hold hundreds of thousands of
// entries, and every reader copies the whole list. Each bound is far above
// what the data centre has ever to send in one reply:
//   3101 titles of one class           10,000 (a page asks for 12)
//   3103 stock-news items               10,000 (13 stocks, a few a day each)
//   3105, 3108 recommendations          10,000 (a day holds tens)
//   3106 return-curve points           100,000 (one per trading day: 400 years)
//   3107, 3111 portfolio positions      10,000 (a model portfolio holds tens)
//   3110 history dates                 100,000 (one per trading day)
//
// Threads: the request API builds the object on the main thread and the link
// builds its frame under its lock; ParseReply runs on the link's worker.

#include <cstdint>
#include <vector>

#include "links/CKSMySocket.h"
#include "links/KSReplyOwner.h"

// What the parser template knows of one message number.
struct KSReplyRule {
    uint16_t type = 0;
    // Posted with wParam 7 for a reply cut short or beyond its bound:
    // "ks中心端-应答<type>数据不完整.".
    const char* shortText = "";
    // Most entries of the reply's list; 0 for a message without a list.
    uint32_t maxItems = 0;
};
// The rule of a message number of the request API; a rule with type 0 and
// no list for any other number. Any thread.
const KSReplyRule& FindKSReplyRule(uint16_t type);

class CKSRequest : public CKSSockData {
public:
    // The object's envelope key is owner's.
    CKSRequest(CKSReplyOwner* owner, uint16_t type);

    // The message number this object is sent under.
    uint16_t Type() const { return m_Type; }
    // The request body, edition first. Any thread.
    virtual std::vector<uint8_t> Body() const = 0;
    // Body() framed in the envelope; state := 2. Returns the frame length,
    // 0 when the body does not fit the envelope (nothing appended).
    int BuildRequest(std::vector<uint8_t>& out) final;
    // The template above. Returns the bytes of the frame taken (all of them
    // for a reply dropped as cut short). Worker only.
    int ParseReply(const uint8_t* frame, std::size_t size) final;
    // A page waits for every reply of the request API.
    bool HasReplyLimit() const final { return true; }
    // Reported as a reply with result 0 and no message (Refused).
    void NoReply() final;

    CKSReplyOwner* socket;

protected:
    // The edition number as the body's first u32.
    uint32_t Edition() const;
    // Reads the fields of a successful reply (r stands after the opening)
    // into the object's own members. Returns false, or leaves r failed, to
    // have the reply dropped; changes nothing outside the object.
    virtual bool ReadFields(KSReplyReader& r) = 0;
    // Stores what ReadFields read and posts; message is the reply's.
    virtual void Apply(const AnsiString& message) = 0;
    // Reports (and, for some messages, empties a list after) a reply whose
    // result is not 1.
    virtual void Refused(uint8_t result, const AnsiString& message) = 0;
    // Reads a list's u32 count. A count above this message's bound fails r,
    // so the reply is dropped before any entry is read.
    uint32_t ReadCount(KSReplyReader& r) const;

private:
    uint16_t m_Type;
    const KSReplyRule& m_Rule;
};

// The first 10 bytes of a date text (yyyy-mm-dd); shorter texts unchanged.
AnsiString CutKSDate(const AnsiString& date);
