// The page texts of the data-centre store: recommendations, positions, the
// asset-distribution pies, stock information and the return curve, as the
// pages' scripts receive them.

#include "links/KSJson.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Console.h"
#include "platform/JsLiteral.h"
#include "platform/TCriticalSection.h"
#include "platform/TextCodec.h"

namespace {

// Field numbers passed to CGlobalVar::GetFieldText. They have to agree with the numbering that
// method uses; a wrong one puts another field's text on the page.
constexpr int16_t kFieldName = -1;
constexpr int16_t kFieldPreClose = 0;
constexpr int16_t kFieldOpen = 1;
constexpr int16_t kFieldLast = 4;
constexpr int16_t kFieldVolume = 500;
constexpr int16_t kFieldChange = -120;
constexpr int16_t kFieldChangePercent = -140;

// strtod stops at the first character that is not part of a number, so "--" reads as 0. Callers
// count on that: SignedPercent takes a base of 0 as no base, and GetReturnCurveJson wants numbers
// above 0.
double Number(const AnsiString& text) { return std::strtod(text.c_str(), nullptr); }

// Without a model the answer is "--", the text GetPositionsJson tests for as no quote, so the
// builders need no null check of their own.
AnsiString FieldText(const CGlobalVar* model, const AnsiString& code, int16_t field)
{
    return model ? model->GetFieldText(code, field) : AnsiString("--");
}

uint32_t TradeDate(const CGlobalVar* model) { return model ? model->TradeDate.load() : 0; }

// Text that does not start with a number is looked up as id 0, so GetIndustry rules out an empty
// id first. The callers here take the goods' m_Lock before they read it.
CGoods* FindGoods(const CGlobalVar* model, const AnsiString& idText)
{
    return model ? model->FindGoods(static_cast<uint32_t>(std::strtoul(idText.c_str(), nullptr, 10))) : nullptr;
}

void Put(Json::Value& object, const char* key, const AnsiString& gbk) { object[key] = JsonText(gbk); }

// A code is a goods id in decimal, or empty for the whole market; nothing
// else from the data centre is pasted into an address.
bool IsLinkCode(const AnsiString& code)
{
    // all_of holds for an empty range, which is what lets the empty code through. The plain
    // comparison with '0' and '9' depends on no locale and takes negative char values.
    return std::all_of(code.str().begin(), code.str().end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The page's link to a stock: the command followed by the code, around the
// name. A code that is not digits gets no link, only the name.
AnsiString Link(const char* command, const AnsiString& code, const AnsiString& name)
{
    // The code goes into the quoted address as it is, so this test has to come before the pasting.
    // With "$FUN_STOCKINFO" and code 600000 the address is $FUN_STOCKINFO600000. The name may hold
    // anything and is escaped on both paths.
    if (!IsLinkCode(code))
        return AnsiString(EscapeHtmlText(name.view()));
    return AnsiString("<a href='") + command + code + "'>" + AnsiString(EscapeHtmlText(name.view())) + "</a>";
}

// A change in percent with two decimals and a sign chosen by comparing the
// two numbers, not the result, so that an unchanged price shows +0.00%.
AnsiString SignedPercent(double x, double base)
{
    // A base of 0 comes from a missing previous close or a cost price of 0; dividing by it would
    // print an infinity or NaN.
    if (base == 0)
        return "0.00%";
    const double g = (x / base - 1) * 100;
    // 10.5 against 10 gives +5.00%, 9.5 gives -5.00%. A price just under the base, such as 9.9999
    // against 10, shows -0.00%. In the second format the '-' is only the left-align flag; the
    // minus sign comes from the negative number.
    return AnsiString::Format(x >= base ? "%+.2f%%" : "%-.2f%%", g);
}

}  // namespace

std::string JsonText(const AnsiString& gbk)
{
    // The whole text is converted in one go first; the slower loop below runs only when that
    // throws.
    try {
        return GbkToUtf8(gbk.view());
    } catch (const TextConversionError&) {
    }
    // Character by character: what is not GBK is left out.
    const std::string& s = gbk.str();
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A character outside ASCII is tried as a pair of bytes. A lone last byte, as in a name
        // cut in mid-character, has no partner and falls through to be dropped.
        if (i + 1 < s.size()) {
            try {
                out += GbkToUtf8(std::string_view(s).substr(i, 2));
                i += 2;
                continue;
            } catch (const TextConversionError&) {
            }
        }
        // Only one byte is dropped, so the next one gets its own chance: with 0xB0 and a space the
        // pair fails, 0xB0 goes and the space is kept.
        ++i;
    }
    return out;
}

AnsiString JsonArrayText(const Json::Value& array)
{
    if (array.empty())
        return "''";
    // StyledWriter indents its output and ends it with a line break, so the text has several lines
    // once the array holds objects.
    Json::StyledWriter writer;
    return AnsiString(writer.write(array));
}

int GetAssetClass(const CGlobalVar* model, const AnsiString& code)
{
    const CGoods* g = FindGoods(model, code);
    if (!g)
        return -1;
    TCriticalSectionHolder hold(g->m_Lock);
    // This test comes first, so a bond priced in three decimals counts as class 2.
    if (g->IsThreeDecimalPrice())
        return 2;
    if (g->IsBond())
        return 1;
    return -1;
}

AnsiString GetIndustry(const CGlobalVar* model, const AnsiString& code)
{
    if (!model)
        return AnsiString();
    const AnsiString id = model->GetGoodsIDText(code);
    // GetAssetClass reads the code itself as the id; here the model first turns it into an id
    // text. An empty text would be read as id 0, so it is not looked up.
    const CGoods* g = id.IsEmpty() ? nullptr : FindGoods(model, id);
    if (!g)
        return AnsiString();
    TCriticalSectionHolder hold(g->m_Lock);
    // The returned text is built before hold is destroyed, so the industry name is read entirely
    // under the lock.
    return g->GetBlockTexts().m_strIndustryName;
}

AnsiString GetCategoryLabel(const CGlobalVar* model, const AnsiString& code)
{
    // GetAssetClass has released the goods' lock by the time GetIndustry takes it, so the two
    // never nest. A code with no goods ends up with an empty label.
    switch (GetAssetClass(model, code)) {
    case 1:
        return "债券";
    case 2:
        return "基金";
    default:
        return GetIndustry(model, code);
    }
}

double SumCategory(const std::vector<tzzhlink>& values, const std::string& name)
{
    double sum = 0;
    for (const tzzhlink& v : values)
        if (v.name == name)
            sum += v.value;
    return sum;
}

// ---- recommendations ----

void CKSVar::GetRecommendedJson(AnsiString& json) const
{
    const CGlobalVar* model = Model();
    Json::Value array(Json::arrayValue);
    for (const CLSRecommendedData& r : GetDayRecommended()) {
        Json::Value o(Json::objectValue);
        Put(o, "_C", r.code);
        Put(o, "_N", Link("$FUN_RECOMMENDED_STOCKINFO", r.code, FieldText(model, r.code, kFieldName)));
        Put(o, "_JYMRJ", AnsiString::Format("%.2lf", static_cast<double>(r.price)));
        Put(o, "_JYCW", AnsiString::Format("%.0f", r.quantity));
        Put(o, "_F", AnsiString::FromInt(r.kind));
        array.append(o);
    }
    json = JsonArrayText(array);
}

void CKSVar::GetRecommendedNamesJson(AnsiString& json) const
{
    const CGlobalVar* model = Model();
    Json::Value array(Json::arrayValue);
    for (const AnsiString& code : GetRecommendedCodes()) {
        Json::Value o(Json::objectValue);
        Put(o, "_C", code);
        // The name is plain text here, without the link GetRecommendedJson wraps around it.
        Put(o, "_N", FieldText(model, code, kFieldName));
        array.append(o);
    }
    json = JsonArrayText(array);
}

void CKSVar::GetStockRecommendedJson(const AnsiString& code, AnsiString& json) const
{
    const CGlobalVar* model = Model();
    Json::Value array(Json::arrayValue);
    for (const CLSRecommendedData& r : GetStockRecommended()) {
        // Every entry for the code is kept, each with its own date in _D; when none matches, the
        // result is the two characters ''.
        if (!CodeEqualsIgnoreCase(r.code, code))
            continue;
        Json::Value o(Json::objectValue);
        Put(o, "_C", r.code);
        Put(o, "_N", FieldText(model, r.code, kFieldName));
        Put(o, "_JYMRJ", AnsiString::Format("%.2lf", static_cast<double>(r.price)));
        Put(o, "_JYCW", AnsiString::Format("%.0f", r.quantity));
        Put(o, "_F", AnsiString::FromInt(r.kind));
        Put(o, "_D", AnsiString::FromInt(r.date));
        array.append(o);
    }
    json = JsonArrayText(array);
}

// ---- positions ----

void CKSVar::GetPositionsJson(
    AnsiString& costRatioText, AnsiString& totalReturnText, AnsiString& json, AnsiString& sign) const
{
    const CGlobalVar* model = Model();
    Json::Value array(Json::arrayValue);
    for (const CLSTzzhData& pf : GetPortfolios()) {
        for (const CLSTzzhData::ZH& z : pf.positions) {
            const AnsiString last = FieldText(model, z.code, kFieldLast);
            const AnsiString preClose = FieldText(model, z.code, kFieldPreClose);
            // Before a first trade the previous close stands in for the last price: "--" and
            // "10.00" give 10.00, and _LJZF then shows +0.00%. When both are missing, quoted is
            // false and both percentages stay empty.
            const AnsiString price = (last == "--" && !(preClose == "--")) ? preClose : last;
            const bool quoted = !(price == "--");

            Json::Value o(Json::objectValue);
            Put(o, "_C", z.code);
            Put(o, "_N", FieldText(model, z.code, kFieldName));
            Put(o, "_MRJ", AnsiString::Format("%.3f", z.costPrice));
            Put(o, "_CW", AnsiString::Format("%.0f", z.quantity));
            Put(o, "_SPJ", price);
            Put(o, "_LJZF", quoted ? SignedPercent(Number(price), Number(preClose)) : AnsiString());
            // The gain is measured against the cost price, the line above against the previous
            // close: a price of 10 bought at 8 shows +25.00%.
            Put(o, "_SY", quoted ? SignedPercent(Number(price), z.costPrice) : AnsiString());
            Put(o, "_CF", "0");
            Put(o, "_S", z.secondText);
            Put(o, "_OPEN", FieldText(model, z.code, kFieldOpen));
            Put(o, "_CLOSE", preClose);
            Put(o, "_DP", GetStockNewsTitles(z.code));
            // The code is read as a decimal number, so leading zeros vanish: "000001" is asked for
            // as 1.
            Put(o, "_F", HasCode(static_cast<uint32_t>(std::strtol(z.code.c_str(), nullptr, 10))) ? "1" : "0");
            array.append(o);
        }
        // The ratio is a fraction: 0.125 becomes 12.5000%. This text and sign are written once per
        // portfolio, so the last one's values stay, and with no portfolio the caller's texts are
        // left as they were.
        costRatioText = AnsiString::Format("%.4f%%", pf.costRatio * 100);
        sign = pf.positionReturn > 0 ? "1" : "-1";
    }
    json = JsonArrayText(array);
    totalReturnText = GetTotalReturnText();
}

// ---- asset distribution ----

void CKSVar::GetAssetDistributionJson(AnsiString& holdings, AnsiString& categories) const
{
    const CGlobalVar* model = Model();
    // items has one entry per holding for the first pie. labels collects the category names,
    // labelValues the same names with the money to add up for the second.
    std::vector<tzzhlink> items, labels, labelValues;
    {
        // GetCategoryLabel takes a goods' lock while this guard is held, so other code must not
        // take the two in the opposite order. The guard is released before the sorting and
        // writing, which use only the local lists.
        CWRGuard::ReadHolder hold(m_PortfoliosGuard);
        if (!m_Portfolios.empty()) {
            // Only the first portfolio feeds the pies.
            const CLSTzzhData& pf = *m_Portfolios.front();
            for (const CLSTzzhData::ZH& z : pf.positions) {
                // Slices are sized by what was paid, not by the current price: 100 at 12.5 counts
                // as 1250.
                const double cost = z.quantity * z.costPrice;
                const std::string label = GetCategoryLabel(model, z.code).str();
                items.push_back({FieldText(model, z.code, kFieldName).str(), cost});
                // The value is 0 for each holding so that repeated labels compare equal; with the
                // cost in it, unique would keep one entry per amount.
                labels.push_back({label, 0});
                labelValues.push_back({label, cost});
            }
            for (auto* list : {&items, &labels, &labelValues})
                list->push_back({"剩余资金", pf.cash});
        }
    }

    // unique removes only neighbouring duplicates, so the list must be sorted first.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());

    const std::string rule(35, '=');
    std::string trace = rule + "\n";
    Json::Value byCategory(Json::arrayValue);
    for (const tzzhlink& l : labels) {
        // Two funds that cost 1000 and 500 make one slice of 1500. The value in l is not the total
        // and goes only into the console trace.
        const double total = SumCategory(labelValues, l.name);
        trace += l.name + ":<" + AnsiString::Format("%g", l.value).str() + ">" + AnsiString::Format("%g", total).str() +
            "\n";
        Json::Value o(Json::objectValue);
        Put(o, "_N", l.name);
        Put(o, "_V", AnsiString::Format("%.f", total));
        byCategory.append(o);
    }
    trace += rule + "\n";
    ConsoleWrite(trace);

    Json::Value byHolding(Json::arrayValue);
    // Holdings are not merged: two positions with the same name give two slices.
    for (const tzzhlink& i : items) {
        Json::Value o(Json::objectValue);
        Put(o, "_N", i.name);
        Put(o, "_V", AnsiString::Format("%.f", i.value));
        byHolding.append(o);
    }
    holdings = JsonArrayText(byHolding);
    categories = JsonArrayText(byCategory);
}

// ---- stock information and return curve ----

void CKSVar::GetStockInfoJson(AnsiString& json) const
{
    Json::Value array(Json::arrayValue);
    const CGlobalVar* model = Model();
    for (const CLSTzzhData& pf : GetPortfolios()) {
        for (const CLSTzzhData::ZH& z : pf.positions) {
            Json::Value o(Json::objectValue);
            Put(o, "_C", z.code);
            Put(o, "_N", Link("$FUN_STOCKINFO", z.code, FieldText(model, z.code, kFieldName)));
            Put(o, "_CJ", FieldText(model, z.code, kFieldLast));
            Put(o, "_XS", FieldText(model, z.code, kFieldVolume));
            Put(o, "_ZD", FieldText(model, z.code, kFieldChange));
            Put(o, "_ZDF", FieldText(model, z.code, kFieldChangePercent));
            // Without a model the trend is 0 and the quote texts above are "--", so the page still
            // gets a row for each position.
            Put(o, "_CF", AnsiString::FromInt(model ? model->GetPriceTrend(z.code) : 0));
            array.append(o);
        }
    }
    json = JsonArrayText(array);
}

void CKSVar::GetReturnCurveJson(AnsiString& json, const IIndexDayData& index) const
{
    const CGlobalVar* model = Model();
    auto trend = [](double r) { return r > 0 ? "1" : r < 0 ? "-1" : "0"; };
    // Start day of the curve; 0 means there is none yet, and the index is then measured from the
    // trade date.
    const uint32_t first = GetFirstChartDate();
    const AnsiString tradeDate = AnsiString::FromInt(TradeDate(model));

    Json::Value array(Json::arrayValue);
    for (const CLSTzzhData& pf : GetPortfolios()) {
        Json::Value o(Json::objectValue);
        Put(o, "_C", "111111");
        Put(o, "_N", "岚枢");
        Put(o, "_SY", AnsiString::Format("%.4f%%", pf.totalReturn * 100));
        Put(o, "_D", tradeDate);
        Put(o, "_CF", trend(pf.totalReturn));
        array.append(o);
    }

    const double current = Number(FieldText(model, "000001", kFieldLast));
    const uint32_t day = first != 0 ? first : TradeDate(model);
    const double base = index.FindIndexDayData(day).value;
    double r = 0;
    AnsiString sy = "--";
    // Either number is 0 when there is no quote or no index value for the day. _SY then stays "--"
    // and r stays 0, so _CF is "0". A base of 3000 and a last of 3150 give 5.0000%.
    if (base > 0 && current > 0) {
        r = (current - base) / base;
        sy = AnsiString::Format("%.4f%%", r * 100);
    }
    // The index entry is added even without portfolios, so this text never becomes ''.
    Json::Value o(Json::objectValue);
    Put(o, "_C", "000001");
    Put(o, "_N", FieldText(model, "000001", kFieldName));
    Put(o, "_SY", sy);
    Put(o, "_D", tradeDate);
    Put(o, "_CF", trend(r));
    array.append(o);
    json = JsonArrayText(array);
}
