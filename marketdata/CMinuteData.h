#pragma once
// The intraday minutes of today for one goods (request type 2): its request
// is the goods id, its reply the goods id, the date and a minute section of
// the bit stream (DecodeMinutes).
//
// Threads and locks as CData: the minutes, the date and the counts are
// guarded by m_Guard; readers copy them with CopyMinutes.

#include <cstdint>
#include <memory>
#include <vector>

#include "marketdata/CData.h"
#include "marketdata/QuoteRecords.h"

class CMinuteData : public CData {
public:
    CMinuteData();
    // Cancels (see CData::Cancel) and drops the minutes.
    ~CMinuteData() override;

    // Appends the goods id (u32) and returns 1; 0 and nothing written when
    // not requestable, without goods or for an id with id / 1000 = 2004.
    int WriteKey(CBuffer* out) override;
    // The goods id, 4 bytes in host byte order; 0 under the conditions of
    // WriteKey.
    int BuildRequest(uint8_t* out) override;
    // Reply (ParseReply): u32 goods id, u32 date, minute section. Another goods' reply
    // returns 0 and changes nothing. A damaged section (short, bad code,
    // check mismatch) is logged and returns 0 with minutes and date as they
    // were. Otherwise the minutes are merged (emptied first when the reply
    // says so), the date taken, has data and the reply count raised when the
    // reply held minutes, WM_DS_MESSAGE posted and 1 returned.
    // The steps of ParseReply (see CData): the scratch copies the goods id;
    // the decode checks the id and the whole section; the commit merges the
    // minutes decoded into the minutes held now.
    std::unique_ptr<CDataReply> BeginReply() override;
    int CommitReply(CDataReply& reply) override;
    // Empties the minutes.
    void Clear() override;
    // Empties the minutes; with a goods: date := the trading date, expected
    // count := the goods' minutes per day, ready := 1.
    void Prepare() override;
    // min(expected count, number of minutes).
    int32_t GetCount() const override;

    // Copies of the minutes (ascending time) and the date, taken under m_Guard.
    std::vector<CMinute> CopyMinutes() const;
    uint32_t GetDate() const;

    uint32_t m_nDate = 0;        // yyyymmdd; guarded by m_Guard
    CMinuteSortArray m_Minutes;  // ascending by time; guarded by m_Guard
};
