/*
 * Turns one field of a goods record into its display text. GoodsFieldText switches on the field
 * id, reads the number through the record's getters and passes it to the formatter that suits it:
 * two decimals, an amount with its unit, or a whole count of lots. Each group of cases decides for
 * itself whether zero and negative values are printed or become "--", so moving an id to another
 * group changes what it shows for them.
 */
#include "marketdata/GoodsFieldText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "marketdata/CGoods.h"
#include "marketdata/GoodsId.h"
#include "marketdata/MarketDate.h"
#include "marketdata/SaturatingMath.h"

const std::array<int16_t, 42> kQuoteRowFields = {
    -701,
    -2,
    -1,
    1,
    0,
    2,
    3,
    -162,
    -140,
    -161,
    -145,
    500,
    501,
    506,
    -500,
    106,
    606,
    107,
    607,
    108,
    608,
    109,
    609,
    110,
    610,
    4,
    507,
    111,
    611,
    112,
    612,
    113,
    613,
    114,
    614,
    115,
    615,
    -160,
    8,
    9,
    -120,
    504,
};

namespace {

// Circled digits 1..4 (GBK), the quarter of a report.
const char* const kQuarterMarks[] = {"", "①", "②", "③", "④"};

AnsiString AmountText(int64_t v)
{
    AnsiString text, unit;
    FormatAmount(v, text, unit);
    return text + unit;
}

}  // namespace

AnsiString FormatTwoDecimals(double v)
{
    // Prices are thousandths, so a third decimal of 5 is a true half: it
    // rounds away from zero, although the binary value may lie just below
    // it (2.675) or printf would round the exact tie to even (10.125).
    const double scaled = std::fabs(v) * 100;
    double whole = std::floor(scaled);
    // The small tolerance catches halves stored slightly low: 2.675 scales to just under 267.5 and
    // still becomes 268, giving "2.68", while 10.125 scales to 1012.5 and gives "10.13".
    if (scaled - whole >= 0.5 - 1e-7)
        whole += 1;
    char buf[64];
    // The rounding worked on the absolute value, so the sign is put back here.
    std::snprintf(buf, sizeof buf, "%.2f", std::copysign(whole / 100, v));
    return AnsiString(buf);
}

AnsiString GoodsFieldText(const CGoods& g, int16_t id)
{
    const uint32_t goodsId = g.GetGoodsID();
    switch (id) {
    case 2:
    case 3:
    case 106:
    case 107:
    case 108:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113:
    case 114:
    case 115: {
        // Prices of 999 and above are shown like any other: stocks trade there.
        const double v = g.GetFieldValue(id);
        // An index prints its value even at zero, where other goods show "--".
        return (v > 0.001 || g.IsIndex()) ? FormatTwoDecimals(v) : AnsiString("--");
    }
    case 8:
    case 9: {
        const double v = g.GetFieldValue(id) / g.GetPriceDivisor();
        return v > 0.001 ? FormatTwoDecimals(v) : AnsiString("--");
    }
    case 500:
    case 506:
    case -500: {
        const int64_t h = VolumeToHands(g.GetFieldRaw(id), goodsId);
        // Only id 500 prints a zero volume; the other two show "--" for it.
        return (h > 0 || id == 500) ? AmountText(h) : AnsiString("--");
    }
    case 501:
        // Adding 500 before the division rounds to the nearest thousand: 1499 gives 1, 1500 gives
        // 2.
        return AmountText(SaturatingAdd(g.GetFieldRaw(id), 500) / 1000);
    case 504:
        return AmountText(g.GetFieldRaw(id));
    case 507:
    case 606:
    case 607:
    case 608:
    case 609:
    case 610:
    case 611:
    case 612:
    case 613:
    case 614:
    case 615: {
        // Integer division drops an incomplete lot: with a lot of 100, 250 gives 2 and 99 gives
        // "--".
        const int64_t q = g.GetFieldRaw(id) / GetLotSize(goodsId);
        return q > 0 ? AnsiString::FromInt(q) : AnsiString("--");
    }
    case -162:
    case -163:
        return FormatTwoDecimals(g.GetFieldValue(id)) + "%";
    case -161: {
        const int64_t r = g.GetFieldRaw(id);
        if (r == 0)
            return "--";
        // The sign goes into the format string because integer division would lose it: -5 / 100 is
        // 0, yet the text must be "-0.05".
        const int64_t a = r < 0 ? -r : r;
        AnsiString text = AnsiString::Format(
            r < 0 ? "-%lld.%02lld" : "%lld.%02lld", static_cast<long long>(a / 100), static_cast<long long>(a % 100));
        // The last four digits are month and day, so quarter ends map to 1..4: 331 / 300 is 1, 630
        // gives 2, 930 gives 3 and 1231 gives 4. A date of 0 gives 0 and adds no mark.
        const uint32_t q = g.GetJBM().reportDate % 10000 / 300;
        if (q >= 1 && q <= 4)
            text += kQuarterMarks[q];
        return text;
    }
    case -140:
    case -142:
    case -145: {
        const double v = g.GetFieldValue(id);
        if (std::fabs(v) < 0.0001)
            return "--";
        return (v >= 0.00001 ? AnsiString("+") : AnsiString()) + FormatTwoDecimals(v) + "%";
    }
    case -120: {
        const double v = g.GetFieldValue(id);
        return std::fabs(v) < 0.0001 ? AnsiString("--") : FormatTwoDecimals(v);
    }
    case -1:
        return g.GetNameText();
    case -2:
        return g.GetCodeText();
    case -701:
        return g.m_strEnglishName;
    case -702:
        return g.GetPrefixText();
    case -704:
        return g.GetIndustryName();
    default: {
        const double v = g.GetFieldValue(id);
        return v > 0.001 ? FormatTwoDecimals(v) : AnsiString("--");
    }
    }
}
