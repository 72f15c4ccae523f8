// Valuation of the stored model portfolio at live prices, small questions
// about the portfolio, the recommendations and the return curve, and the
// reader of the personal asset book.

#include "links/KsvarValuation.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

// Texts that do not start with a number count as 0, as the quote texts "--"
// of a goods without a quote must.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A decimal integer text as a 32-bit word: a text that does not start with a
// number gives 0; one beyond the range of long is clamped there first and
// then kept to 32 bits, as a word read from a file of someone else's making
// may be anything.
uint32_t Word(const std::string& text) { return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10)); }

AnsiString FieldText(const CGlobalVar* model, const AnsiString& code, int16_t field)
{
    return model ? model->GetFieldText(code, field) : AnsiString("--");
}

// The price a position is valued at: the last price, or the previous close
// while there is no trade yet; 0 when neither can be read.
double LivePrice(const CGlobalVar* model, const AnsiString& code)
{
    try {
        double price = Number(FieldText(model, code, 4).str());
        if (!(price > 0))
            price = Number(FieldText(model, code, 0).str());
        return price;
    } catch (const std::exception&) {
        return 0;
    }
}

bool ValidCivilDate(int64_t year, int month, int day)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

uint32_t AddDaysToDate(uint32_t date, int days)
{
    if (date < 10000000u || date > 99999999u)
        return date;
    const int64_t year = date / 10000;
    const int month = static_cast<int>(date / 100 % 100);
    const int day = static_cast<int>(date % 100);
    if (!ValidCivilDate(year, month, day))
        return date;
    const int64_t moved = DaysFromCivil(year, month, day) + days;
    // Day 1 of year 1 and the last day of 9999 bound what the date can hold.
    if (moved < DaysFromCivil(1, 1, 1) || moved > DaysFromCivil(9999, 12, 31))
        return date;
    return CivilFromDays(moved);
}

int32_t CKSVar::GetListedNumber(const AnsiString& code) const
{
    for (const CLSNewsTitlesData& t : GetNewsTitles(606, false)) {
        if (CodeEqualsIgnoreCase(GetDelimitedField(t.title, ",", 0), code))
            return static_cast<int32_t>(Word(GetDelimitedField(t.title, ",", 1).str()));
    }
    return 0;
}

double CKSVar::RevaluePortfolio()
{
    // The listed numbers are read before the portfolio list is taken, so no
    // two guards of the store are ever held together.
    const std::vector<CLSNewsTitlesData> listed = GetNewsTitles(606, false);
    auto listedNumber = [&listed](const AnsiString& code) -> int32_t {
        for (const CLSNewsTitlesData& t : listed)
            if (CodeEqualsIgnoreCase(GetDelimitedField(t.title, ",", 0), code))
                return static_cast<int32_t>(Word(GetDelimitedField(t.title, ",", 1).str()));
        return 0;
    };

    const CGlobalVar* model = Model();
    CWRGuard::WriteHolder hold(m_PortfoliosGuard);
    double result = 0;
    for (const auto& p : m_Portfolios) {
        CLSTzzhData& pf = *p;
        result += pf.cash;
        double market = 0, cost = 0, sum3 = 0, sum4 = 0;
        for (CLSTzzhData::ZH& z : pf.positions) {
            z.listedNumber = listedNumber(z.code);
            const double price = LivePrice(model, z.code);
            z.changeAgainstCost = z.costPrice != 0 ? price / z.costPrice - 1 : 0;
            const double m = price * z.quantity;
            market += m;
            cost += z.costPrice * z.quantity;
            result += m;
            sum3 += z.value3;
            sum4 += z.value4;
        }
        const double total = pf.cash + market;
        if (total != 0)
            pf.costRatio = cost / total;
        if (pf.initialCapital != 0)
            pf.totalReturn = (pf.cash + market) / pf.initialCapital - 1;
        // The price is read again: a push between the passes shows in the
        // weights and returns as it would on the page.
        for (CLSTzzhData::ZH& z : pf.positions) {
            const double price = LivePrice(model, z.code);
            const double c = z.costPrice * z.quantity;
            const double m = price * z.quantity;
            if (total != 0)
                z.costWeight = c / total;
            if (z.value4 != 0)
                z.positionReturn = (m + z.value3 - z.value4) / z.value4;
        }
        if (sum4 != 0)
            pf.positionReturn = (market + sum3 - sum4) / sum4;
    }
    return result;
}

int CKSVar::GetPositionCount() const
{
    CWRGuard::ReadHolder hold(m_PortfoliosGuard);
    return m_Portfolios.size() == 1 ? static_cast<int>(m_Portfolios.front()->positions.size()) : 0;
}

std::vector<AnsiString> CKSVar::GetPortfolioCodes() const
{
    CWRGuard::ReadHolder hold(m_PortfoliosGuard);
    std::vector<AnsiString> codes;
    for (const auto& p : m_Portfolios)
        for (const CLSTzzhData::ZH& z : p->positions)
            codes.push_back(z.code);
    return codes;
}

double CKSVar::GetTotalReturn() const
{
    CWRGuard::ReadHolder hold(m_PortfoliosGuard);
    double sum = 0;
    for (const auto& p : m_Portfolios)
        sum += p->totalReturn;
    return sum;
}

AnsiString CKSVar::GetTotalReturnText() const { return AnsiString::Format("%+.4f%%", GetTotalReturn() * 100); }

bool CKSVar::GetTradeAdvice(const AnsiString& code, AnsiString& adviceCode, AnsiString& adviceText) const
{
    CWRGuard::ReadHolder hold(m_DayRecommendedGuard);
    for (const auto& r : m_DayRecommended) {
        if (!CodeEqualsIgnoreCase(r->code, code))
            continue;
        const double price = r->price;
        adviceCode = AnsiString::Format("%d,%.03f", static_cast<int>(r->kind), price);
        if (r->kind == 0 || r->kind == 1)
            adviceText =
                AnsiString::Format("建议:%.03f %s %.0f股", price, r->kind == 0 ? "以下买入" : "以上卖出", r->quantity);
        else
            adviceText = AnsiString();
        return true;
    }
    return false;
}

uint32_t CKSVar::GetFirstChartDate() const
{
    CWRGuard::ReadHolder hold(m_ReturnCurveGuard);
    bool any = false;
    uint32_t first = 0;
    for (const auto& c : m_ReturnCurve)
        for (const CLSSYChartData::ChartData& d : c->points)
            if (!any || d.date < first) {
                first = d.date;
                any = true;
            }
    return first;
}

std::vector<CLSSYChartData::ChartData> CKSVar::LoadAssetChart(double& initMoney, double& totalAssets)
{
    std::vector<CLSSYChartData::ChartData> points;
    const std::string path = ProgramPath("data\\grzcglq.xml");
    if (!FileExists(path))
        return points;

    // Whatever the book holds, a failure to read it is the same to the
    // curve as a book without entries. The start date is stored once, after
    // the parse: the asset manager reads it on the main thread while a
    // curve build runs here, and a passing 0 would read as "no start yet".
    CStockXml book;
    bool loaded = false;
    try {
        loaded = book.LoadXML(path.c_str());
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        initMoney = 0;
        totalAssets = 0;
        m_nMinDate = 0;
        return points;
    }
    initMoney = Number(book.GetChartAttribute("m_dblInitMoney"));
    totalAssets = Number(book.GetChartAttribute("m_zzc"));
    m_nMinDate = Word(book.GetDataSetAttribute("IMINDATE"));

    // A row is its attribute values joined by "," and cut at every ",", as
    // every other reader of the book takes it: the asset manager writes the
    // key and the value, whose joined text gives the six fields.
    for (const std::string& joined : book.GetDataSet("", true, "set")) {
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        CLSSYChartData::ChartData d;
        d.first = Word(f[1]);
        d.date = Word(f[3]);
        d.value = Number(f[4]);
        points.push_back(d);
    }
    return points;
}
