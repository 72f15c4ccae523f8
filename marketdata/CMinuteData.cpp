#include "marketdata/CMinuteData.h"

#include "foundation/CBuffer.h"
#include "foundation/CSmartLog.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsId.h"

CMinuteData::CMinuteData() : m_Minutes(0) { m_nTypeWord = kMinuteDataType; }

CMinuteData::~CMinuteData()
{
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
    PutU32(out, GetGoodsID());
    return 4;
}

int CMinuteData::ParseReply(CBuffer* reply)
{
    if (!reply || !m_pGoods)
        return 0;
    const uint32_t id = GetGoodsID();
    if (reply->GetDataSize() < 8) {
        PostLogText(AnsiString::Format("分时数据包不完整:%u", id), 12, 0);
        return 0;
    }
    if (reply->ReadDWord() != id)
        return 0;
    const uint32_t date = reply->ReadDWord();
    int n;
    {
        TCriticalSectionHolder hold(m_Guard);
        // The decoder merges only when the whole section checks out.
        CBitStream stream(reply);
        n = DecodeMinutes(&stream, id, &m_Minutes);
        if (n >= 0) {
            m_nDate = date;
            if (n > 0) {
                m_nHasData = 1;
                ++m_nReplyCount;
            }
        }
    }
    if (n < 0) {
        PostLogText(AnsiString::Format("分时数据解析失败:%u,%d", id, n), 12, 0);
        return 0;
    }
    PostReplyMessage();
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
