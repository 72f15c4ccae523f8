#pragma once
// The strategy and portfolio messages of the data-centre link: the day's
// recommendations (3105), the return curve (3106), the model portfolio
// (3107), one stock's recommendations (3108), the dates of the portfolio
// history (3110) and the portfolio at one of them (3111).
//
// Texts posted (WM_KS_MESSAGE, wParam the message number):
//   3105  n; failed: "0操盘策略-%ld返回:%d%s" (date, result, message)
//   3106  n; failed: "ks中心端-资产曲线之收益-返回:%d,%s"
//   3107  "0-投资组合持仓-返回:%d,%s" (n 0) or "1-投资组合持仓-返回:%d,%s" (n,
//         message); failed: "0-投资组合持仓-返回:%d:%s" (result, message)
//   3108  n, also "0" after a failed reply
//   3110  "1-历史投资组合RQ-返回数量:%d"; failed: "0-历史投资组合RQ-返回:%d%s"
//   3111  "1-历史投资组合持仓-返回数量:%d"; failed: "0-历史投资组合持仓-返回:(%d:%s)"
// and "ks中心端-应答<type>数据不完整." (wParam 7) for a reply cut short or
// with a list longer than KSRequest.h allows, which changes nothing.
//
// A successful reply replaces its list whole, building the records first
// and swapping them in under one write hold; a failed 3105 or 3108 reply
// empties its list, the others keep theirs.
//
// Threads: built on the main thread, parsed on the link's worker.

#include <cstdint>
#include <vector>

#include "links/KSRecords.h"
#include "links/KSRequest.h"

constexpr uint16_t kMsgDayRecommended = 3105;
constexpr uint16_t kMsgChartLSSY = 3106;
constexpr uint16_t kMsgTzzhInfo = 3107;
constexpr uint16_t kMsgStockRecommended = 3108;
constexpr uint16_t kMsgTzzhHisDateInfo = 3110;
constexpr uint16_t kMsgTzzhHisInfo = 3111;

// 3105: body edition, date (8 bytes).
class CKS_CPCLDayRecommendedData : public CKSRequest {
public:
    explicit CKS_CPCLDayRecommendedData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgDayRecommended) { }
    std::vector<uint8_t> Body() const override;

    uint32_t date = 0;  // yyyymmdd

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    std::vector<CLSRecommendedData> m_Records;
};

// 3106: body edition, 1 (5 bytes).
class CKS_ChartLSSYData : public CKSRequest {
public:
    explicit CKS_ChartLSSYData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgChartLSSY) { }
    std::vector<uint8_t> Body() const override;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    CLSSYChartData m_Curve;
};

// 3107: body edition, 1 (5 bytes).
class CKS_TzzhInfoData : public CKSRequest {
public:
    explicit CKS_TzzhInfoData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgTzzhInfo) { }
    std::vector<uint8_t> Body() const override;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    CLSTzzhData m_Portfolio;
};

// 3108: body edition, code (6 + code length bytes).
class CKS_StockRecommendedData : public CKSRequest {
public:
    explicit CKS_StockRecommendedData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgStockRecommended) { }
    std::vector<uint8_t> Body() const override;

    AnsiString code;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    std::vector<CLSRecommendedData> m_Records;
};

// 3110: body edition (4 bytes). n above 0 replaces the history dates; n 0
// keeps them.
class CKS_TzzhHisDateInfoData : public CKSRequest {
public:
    explicit CKS_TzzhHisDateInfoData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgTzzhHisDateInfo) { }
    std::vector<uint8_t> Body() const override;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    std::vector<uint32_t> m_Dates;
};

// 3111: body edition, 1, date (9 bytes).
class CKS_TzzhHisInfoData : public CKSRequest {
public:
    explicit CKS_TzzhHisInfoData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgTzzhHisInfo) { }
    std::vector<uint8_t> Body() const override;

    uint32_t date = 0;  // yyyymmdd

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    CLSTzzhData m_Portfolio;
};
