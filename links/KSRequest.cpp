/*
 * Frames a request body for its message number and runs each reply through one fixed sequence.
 * ParseReply reads the opening, goes to Refused or to ReadFields and then Apply, and posts the
 * short text when the reply does not fit the frame. A static table supplies that text and the list
 * bound that ReadCount enforces.
 */
#include "links/KSRequest.h"

#include "links/Ksvar.h"

namespace {

const KSReplyRule kReplyRules[] = {
    {3101, "ks中心端-应答3101数据不完整.", 10000},
    {3102, "ks中心端-应答3102数据不完整.", 0},
    {3103, "ks中心端-应答3103数据不完整.", 10000},
    {3104, "ks中心端-应答3104数据不完整.", 0},
    {3105, "ks中心端-应答3105数据不完整.", 10000},
    {3106, "ks中心端-应答3106数据不完整.", 100000},
    {3107, "ks中心端-应答3107数据不完整.", 10000},
    {3108, "ks中心端-应答3108数据不完整.", 10000},
    {3109, "ks中心端-应答3109数据不完整.", 0},
    {3110, "ks中心端-应答3110数据不完整.", 100000},
    {3111, "ks中心端-应答3111数据不完整.", 10000},
};

// Static like the table, so the reference kept in m_Rule stays valid; its bound of 0 refuses any
// count but 0.
const KSReplyRule kNoRule{};

}  // namespace

const KSReplyRule& FindKSReplyRule(uint16_t type)
{
    for (const KSReplyRule& rule : kReplyRules)
        if (rule.type == type)
            return rule;
    return kNoRule;
}

CKSRequest::CKSRequest(CKSReplyOwner* owner, uint16_t type)
    : CKSSockData(owner->EnvelopeKey()), socket(owner), m_Type(type), m_Rule(FindKSReplyRule(type))
{
}

int CKSRequest::BuildRequest(std::vector<uint8_t>& out)
{
    const std::vector<uint8_t> body = Body();
    return WrapBody(out, body.data(), body.size(), m_Type, kKSSent);
}

uint32_t CKSRequest::Edition() const { return static_cast<uint32_t>(socket->Store().m_nEdition.load()); }

uint32_t CKSRequest::ReadCount(KSReplyReader& r) const
{
    const uint32_t n = r.U32();
    if (n > m_Rule.maxItems)
        r.Fail();
    // Giving 0 after a failure keeps the callers' loops from running: for 3105 a count of 10000
    // passes, while 10001 fails r.
    return r.ok() ? n : 0;
}

int CKSRequest::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    bool whole = CKSSockData::ParseReply(frame, size) >= 0;
    if (whole) {
        if (header.version > 100)
            r.U32();
        // After a failed read these two values mean nothing, so r.ok() is tested before the result
        // is judged.
        const uint8_t result = r.U8();
        const AnsiString message = r.Text(2);
        if (!r.ok())
            whole = false;
        else if (result != 1)
            Refused(result, message);
        else if (!ReadFields(r) || !r.ok())
            whole = false;
        else
            Apply(message);
    }
    if (!whole)
        socket->PostReply(7, m_Rule.shortText);
    state = kKSDone;
    return static_cast<int>(whole ? size - r.Remaining() : size);
}

void CKSRequest::NoReply() { Refused(0, AnsiString()); }

AnsiString CutKSDate(const AnsiString& date) { return date.Length() > 10 ? date.SubString(1, 10) : date; }
