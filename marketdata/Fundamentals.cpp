/*
 * Stores company figures as packed words, converts records to and from one fixed byte image, and
 * scales single figures for display. The same image serves the file, the download block and the
 * equality test. CJBMAll keeps one record per goods in sorted order under m_Guard; Load merges
 * file records into it and Save writes them all out.
 */
#include "marketdata/Fundamentals.h"

#include "marketdata/QuoteRecords.h"

const char* const JBMFieldNames[kJBMFieldCount] = {"总股本", "国家股", "法人股", "Ａ股", "Ｂ股", "Ｈ股", "职工股",
    "总资产", "流动资产", "固定资产", "无形资产", "长期投资", "流动负债", "长期负债", "资本公积金", "每股公积金",
    "股东权益", "主营收入", "主营利润", "其他利润", "营业利润", "投资收益", "补贴收入", "营业外收支", "损益调整",
    "利润总额", "净利润", "未分配利润", "每股未分配", "每股收益", "净资产", "调整净资产", "股东权益比", "净资收益率",
    "限售A 股", "限售B 股", "股东户数", "户均持股"};

const char* const JBMFieldUnits[kJBMFieldCount] = {"万股", "万股", "万股", "万股", "万股", "万股", "万股", "万元",
    "万元", "万元", "万元", "万元", "万元", "万元", "万元", "元", "万元", "万元", "万元", "万元", "万元", "万元",
    "万元", "万元", "万元", "万元", "万元", "万元", "元", "元", "元", "元", "%", "%", "万股", "万股", "", "股"};

// Runs parallel to the names and units above, so the three must keep the same order. Field 15 is
// in yuan with factor 0.000001: a decoded 2500000 shows as 2.5.
const double JBMFieldFactors[kJBMFieldCount] = {0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001,
    0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.000001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001,
    0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.000001, 0.000001, 0.000001, 0.000001, 0.01, 0.01, 0.0001, 0.0001, 1,
    0.0001};

void WriteGoodsJBM(const CGoodsJBM& r, uint8_t* out)
{
    PutU32(out, r.goodsId);
    PutU32(out + 4, r.reportDate);
    for (int i = 0; i < kJBMFieldCount; ++i)
        PutU32(out + 8 + 4 * i, r.values[i].GetRawData());
    // The 38 words fill bytes 8 to 159; these fixed offsets hold only while kJBMFieldCount stays
    // 38.
    PutU32(out + 160, r.extra1);
    PutU32(out + 164, r.extra2);
}

void ReadGoodsJBM(CGoodsJBM& r, const uint8_t* in)
{
    r.goodsId = GetU32(in);
    r.reportDate = GetU32(in + 4);
    for (int i = 0; i < kJBMFieldCount; ++i)
        r.values[i] = CPackedInt::FromRawData(GetU32(in + 8 + 4 * i));
    r.extra1 = GetU32(in + 160);
    r.extra2 = GetU32(in + 164);
}

bool operator==(const CGoodsJBM& a, const CGoodsJBM& b)
{
    // The writer fills all 168 bytes, so no uninitialised byte is compared. Figures are compared
    // as raw packed words, not as decoded numbers.
    uint8_t x[kGoodsJBMImageSize], y[kGoodsJBMImageSize];
    WriteGoodsJBM(a, x);
    WriteGoodsJBM(b, y);
    for (uint32_t i = 0; i < kGoodsJBMImageSize; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

CPackedInt GetJBMField(const CGoodsJBM& rec, int16_t n)
{
    if (n >= 0 && n < kJBMFieldCount)
        return rec.values[n];
    uint32_t v = n == 103 ? rec.reportDate : rec.goodsId;
    // The mask clears the top three bits, which leaves exponent 0. A date such as 20240630 is
    // below 536870912 and passes unchanged.
    return CPackedInt::FromRawData(v & 0x1FFFFFFFu);
}

long double GetJBMValue(const CGoodsJBM& rec, int16_t n)
{
    if (n < 0 || n >= kJBMFieldCount)
        return 0;
    return static_cast<long double>(PackedToInt64(rec.values[n])) * static_cast<long double>(JBMFieldFactors[n]);
}

std::string JoinDataPath(const std::string& folder, const char* name)
{
    if (folder.empty())
        return name;
    // Both "data" and "data/" thus lead to the same path, with a single slash.
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void CJBMAll::Add(const CGoodsJBM& rec)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    m_Records.AddOrReplace(rec);
}

bool CJBMAll::Find(uint32_t goodsId, CGoodsJBM& out) const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    if (m_Records.IsEmpty())
        return false;
    int i = m_Records.Find(goodsId);
    if (i < 0) {
        out = CGoodsJBM();
        return false;
    }
    out = m_Records[i];
    return true;
}

int CJBMAll::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_Records.GetCount();
}

void CJBMAll::Clear()
{
    std::lock_guard<std::mutex> lock(m_Guard);
    m_Records.Clear();
}

void CJBMAll::Load(const std::string& folder)
{
    LoadTable(JoinDataPath(folder, kFileName), [this](const uint8_t* image) {
        CGoodsJBM rec;
        ReadGoodsJBM(rec, image);
        // Adds directly instead of through Add, which would lock m_Guard a second time during the
        // load. A later record of the same goods replaces the earlier one.
        m_Records.AddOrReplace(rec);
    });
}

bool CJBMAll::Save(const std::string& folder) const
{
    return SaveTable(JoinDataPath(folder, kFileName), m_Records, WriteGoodsJBM);
}
