/*
 * Requests the minutes of one goods and keeps the decoded records. BeginReply makes a scratch
 * object, its Decode unpacks the reply without touching the CMinuteData, and CommitReply judges
 * the outcome and holds m_Guard only for the merge. A reply that fails on the way therefore leaves
 * the held minutes unchanged. Prepare sets the expected count by which GetCount is capped.
 */
#include "marketdata/CMinuteData.h"

#include "foundation/CBuffer.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsId.h"

CMinuteData::CMinuteData() : m_Minutes(0) { m_nTypeWord = kMinuteDataType; }

CMinuteData::~CMinuteData()
{
    // Both calls belong here and not in the base destructor, which runs when m_Minutes is already
    // gone.
    Cancel();
    Clear();
}

int CMinuteData::WriteKey(CBuffer* out)
{
    if (!out || !m_nRequestable || !HasRequestableGoods())
        return 0;
    out->WriteDWord(GetGoodsID());
    return 1;
}

int CMinuteData::BuildRequest(uint8_t* out)
{
    if (!out || !m_nRequestable || !HasRequestableGoods())
        return 0;
    // The caller must provide room for at least 4 bytes.
    PutU32(out, GetGoodsID());
    return 4;
}

namespace {

// A minute reply taken apart away from its object.
class CMinuteReply final : public CDataReply {
public:
    explicit CMinuteReply(uint32_t goodsId) : id(goodsId) { }

    void Decode(CBuffer* reply) override
    {
        if (!reply)
            return;
        // The head is two 4-byte numbers, goods id and date, so neither ReadDWord below can run
        // past the end.
        if (reply->GetDataSize() < 8) {
            end = End::kShort;
            return;
        }
        // The id is checked first, so the minutes of another goods are never unpacked.
        if (reply->ReadDWord() != id) {
            end = End::kOther;
            return;
        }
        date = reply->ReadDWord();
        CBitStream stream(reply);
        n = DecodeMinuteRecords(&stream, id, &records, &clearFirst);
        end = End::kRead;
    }

    // How the decode ended: no body, a body too short for its head, another
    // goods' reply, or read (n tells whether the section checked out).
    enum class End { kNone, kShort, kOther, kRead };
    const uint32_t id;
    End end = End::kNone;
    uint32_t date = 0;
    // Negative from the start, so a reply that was not decoded cannot pass for one with 0 minutes.
    int n = -2;
    bool clearFirst = false;
    std::vector<CMinute> records;
};

}  // namespace

std::unique_ptr<CDataReply> CMinuteData::BeginReply()
{
    if (!m_pGoods)
        return nullptr;
    return std::make_unique<CMinuteReply>(GetGoodsID());
}

int CMinuteData::CommitReply(CDataReply& scratch)
{
    auto* reply = dynamic_cast<CMinuteReply*>(&scratch);
    // A missing body and another goods' reply end without a log text, unlike the two failures
    // below.
    if (!reply || reply->end == CMinuteReply::End::kNone || reply->end == CMinuteReply::End::kOther)
        return 0;
    if (reply->end == CMinuteReply::End::kShort) {
        LeaveLogText(scratch, AnsiString::Format("分时数据包不完整:%u", reply->id), 12);
        return 0;
    }
    if (reply->n < 0) {
        LeaveLogText(scratch, AnsiString::Format("分时数据解析失败:%u,%d", reply->id, reply->n), 12);
        return 0;
    }
    {
        TCriticalSectionHolder hold(m_Guard);
        MergeMinutes(reply->records, reply->clearFirst, m_Minutes);
        m_nDate = reply->date;
        // A reply with 0 minutes is still a success: it may empty the list through clearFirst and
        // it sets the date, but it does not count as data.
        if (reply->n > 0) {
            m_nHasData = 1;
            ++m_nReplyCount;
        }
    }
    LeaveReplyMessage(scratch);
    return 1;
}

void CMinuteData::Clear()
{
    TCriticalSectionHolder hold(m_Guard);
    m_Minutes.RemoveAll();
}

void CMinuteData::Prepare()
{
    TCriticalSectionHolder hold(m_Guard);
    m_Minutes.RemoveAll();
    // Without a goods only the minutes are emptied; date, expected count and ready flag stay as
    // they were.
    if (!m_pGoods)
        return;
    const CGlobalVar* model = GetGlobalVar();
    m_nDate = model ? model->GetTradeDate() : 0;
    m_nExpected = GetMinutesPerDay(GetGoodsID());
    m_nReady = 1;
}

int32_t CMinuteData::GetCount() const
{
    TCriticalSectionHolder hold(m_Guard);
    // With 240 expected and 241 held this gives 240, while CopyMinutes returns all 241.
    return std::min(m_nExpected, static_cast<int32_t>(m_Minutes.GetSize()));
}

std::vector<CMinute> CMinuteData::CopyMinutes() const
{
    TCriticalSectionHolder hold(m_Guard);
    std::vector<CMinute> out;
    out.reserve(static_cast<size_t>(m_Minutes.GetSize()));
    for (int i = 0; i < m_Minutes.GetSize(); ++i)
        out.push_back(m_Minutes[i]);
    return out;
}

uint32_t CMinuteData::GetDate() const
{
    TCriticalSectionHolder hold(m_Guard);
    return m_nDate;
}
