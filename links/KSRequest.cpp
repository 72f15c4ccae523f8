#include "links/KSRequest.h"

#include "links/Ksvar.h"

int CKSRequest::BuildRequest(std::vector<uint8_t>& out)
{
    const std::vector<uint8_t> body = Body();
    return WrapBody(out, body.data(), body.size(), m_Type, kKSSent);
}

uint32_t CKSRequest::Edition() const { return static_cast<uint32_t>(socket->Store().m_nEdition.load()); }

bool CKSRequest::ReadOpening(
    const uint8_t* frame, std::size_t size, KSReplyReader& r, uint8_t* result, AnsiString* message)
{
    if (CKSSockData::ParseReply(frame, size) < 0)
        return false;
    if (header.version > 100)
        r.U32();
    *result = r.U8();
    *message = r.Text(2);
    return r.ok();
}

int CKSRequest::DropShort(std::size_t size)
{
    socket->PostReply(7, AnsiString::Format("ks中心端-应答%d数据不完整.", int{m_Type}));
    state = kKSDone;
    return static_cast<int>(size);
}

int CKSRequest::Finish(std::size_t size, const KSReplyReader& r)
{
    state = kKSDone;
    return static_cast<int>(size - r.Remaining());
}

AnsiString CutKSDate(const AnsiString& date) { return date.Length() > 10 ? date.SubString(1, 10) : date; }
