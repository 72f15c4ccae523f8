#include "pages/AssetManageDialog.h"

#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/TextFunctions.h"
#include "libs/qcwb/Htmlhelper.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "marketdata/Dividends.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsFieldText.h"
#include "marketdata/HoldingCarry.h"
#include "pages/StockListGate.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TCriticalSection.h"
#include "platform/desktop/Dialogs.h"
#include "webforms/PageHelpers.h"

namespace {

const char* const kCaption = "提示信息";
const char* const kEmptyTable = "LoadCCZQData('');UpdateTotalYK('');";
const char* const kSaveFailed = "资产管理文件保存失败,本次操作未完成...";

double Number(const AnsiString& text) { return std::strtod(text.c_str(), nullptr); }
long Whole(const AnsiString& text) { return std::atol(text.c_str()); }

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsCalendarDay(uint32_t yyyymmdd)
{
    const uint32_t y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    if (y < 1900 || m < 1 || m > 12 || d < 1)
        return false;
    static const uint32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1u : 0u);
}

// "0" and "" stand for "0.00" in the book's money attributes.
AnsiString Normalised(const std::string& text)
{
    return text.empty() || text == "0" ? AnsiString("0.00") : AnsiString(text);
}

// A book text as a page argument: a plain number as it stands, anything
// else as the number it reads as, so the page only ever gets numbers.
AnsiString NumberArgument(const AnsiString& text)
{
    return IsPlainDecimal(text) ? text : GeneralText(Number(text));
}

Json::Value JsonString(const AnsiString& gbk) { return Json::Value(JsonText(gbk)); }

std::string StyledText(const Json::Value& value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

// One object of a table as the writer puts it inside the table's array:
// an array of objects is always written one element after another at the
// same indent, so the table's text is "[\n", these joined by ",\n", and
// "\n]\n".
std::string TableRowText(const Json::Value& row)
{
    Json::Value one(Json::arrayValue);
    one.append(row);
    std::string text = StyledText(one);
    // "[\n" before, "\n]\n" after.
    return text.substr(2, text.size() - 5);
}

// The profit ratio as the page shows it: percent, cut (not rounded) to two
// decimals, with its sign.
AnsiString RatioPercent(const AnsiString& ratio)
{
    const double cut = std::strtod(FormatDouble(Number(ratio) * 100, 2, false).c_str(), nullptr);
    return AnsiString::Format("%+.2f%%", cut + 0.0);
}

}  // namespace

// ---- the page's inputs ----

TDateCheck CheckDateInput(const AnsiString& text, uint32_t tradeDate, AnsiString& out)
{
    const std::string t = text.Trim().str();
    std::string digits;
    if (t.size() == 10 && t[4] == '-' && t[7] == '-')
        digits = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
    else if (t.size() == 8)
        digits = t;
    if (digits.size() != 8 || !AllDigits(digits))
        return kDateMalformed;
    const uint32_t date = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
    if (!IsCalendarDay(date))
        return kDateMalformed;
    if (date > tradeDate)
        return kDateAfterTradeDate;
    out = digits;
    return kDateOk;
}

bool IsWholeQuantity(const AnsiString& text)
{
    const std::string& s = text.str();
    if (!AllDigits(s) || s.size() > 10)
        return false;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    return v >= 1 && v <= 2147483647ull;
}

bool IsPlainDecimal(const AnsiString& text)
{
    const std::string& s = text.str();
    const std::size_t point = s.find('.');
    // Nineteen digits: the field of the capital takes eighteen, and the
    // largest amount typed there, eighteen nines, comes back from the book
    // into the field as 10^18.
    if (point == std::string::npos)
        return AllDigits(s) && s.size() <= 19;
    if (s.find('.', point + 1) != std::string::npos || s.size() == 1 || s.size() > 24)
        return false;
    const std::string_view whole(s.data(), point), fraction(s.data() + point + 1, s.size() - point - 1);
    return (whole.empty() || AllDigits(whole)) && (fraction.empty() || AllDigits(fraction));
}

// The book carries costs to four decimals: a merge takes a holding only at a
// cost of at least one such unit, and a buy of a cheaper one replaced it.
bool IsPositivePrice(const AnsiString& text) { return IsPlainDecimal(text) && Number(text) >= 0.0001; }

bool ParsePositionKey(const AnsiString& key, TPositionKey& out)
{
    const std::vector<std::string> p = SplitString(key.str(), "_");
    if (p.size() != 4)
        return false;
    if (p[0].size() != 8 || !AllDigits(p[0]) || !IsCalendarDay(static_cast<uint32_t>(std::atol(p[0].c_str()))))
        return false;
    if (!AllDigits(p[1]) || p[1].size() > 9 || !IsPlainDecimal(p[2]) || !AllDigits(p[3]) || p[3].size() > 10)
        return false;
    if (std::strtoull(p[3].c_str(), nullptr, 10) > 2147483647ull)
        return false;
    out = {p[0], p[1], p[2], p[3]};
    return true;
}

AnsiString GeneralText(double value)
{
    AnsiString text = AnsiString::Format("%.15g", value + 0.0);
    return text;
}

double CarryHolding(const CGlobalVar& model, uint32_t start, uint32_t end, const AnsiString& goodsId, double price,
    double quantity, double& newPrice, double& newQuantity)
{
    if (end == model.GetTradeDate())
        return model.AdjustHoldingByFHSP(start, goodsId, price, quantity, newPrice, newQuantity, false, false);
    // Up to another day than the trading date: the same carrying, the
    // events cut at end.
    const uint32_t id = static_cast<uint32_t>(std::atol(model.GetGoodsIDText(goodsId).c_str()));
    CSortArrayEx<CFHSP> events;
    model.GetHoldingFHSP(id, events);
    return CarryHoldingThroughFHSP(events, start, end, price, quantity, false, false, newPrice, newQuantity);
}

// ---- the form ----

TfrmAssetManageDialog::TfrmAssetManageDialog(IPageServices& services, TAssetManagerSetup setup)
    : TWebPageForm(*FindWebForm("TfrmAssetManageDialog")),
      m_services(services),
      m_Setup(std::move(setup)),
      m_Book(m_Setup.bookPath.empty() ? CAssetBook::DefaultPath() : m_Setup.bookPath, KSVar(), Model())
{
    SetCaption("资产管理");
    SetBorderStyle(bsNone);
    SetBounds(0, 0, 846, 570);
    pnFormPanel->SetColor(clBlack);
}

TfrmAssetManageDialog::~TfrmAssetManageDialog() { FormDestroy(); }

CGlobalVar& TfrmAssetManageDialog::Model() const
{
    return m_Setup.model != nullptr ? *m_Setup.model : *GetGlobalVar();
}

CKSVar& TfrmAssetManageDialog::KSVar() const { return m_Setup.ksvar != nullptr ? *m_Setup.ksvar : ::KSVar; }

zxginfo& TfrmAssetManageDialog::Store() const
{
    zxginfo* store = m_Setup.store != nullptr ? m_Setup.store : GetZxginfo();
    if (store == nullptr)
        throw std::runtime_error("no trade store");
    return *store;
}

void TfrmAssetManageDialog::LoadPage(const AnsiString&, int)
{
    MAIN_THREAD_ONLY();
    if (m_LoadWaiting)
        return;
    // At once, unless the stock list is being rewritten.
    m_LoadWaiting = true;
    auto load = [this, alive = std::weak_ptr<bool>(m_Alive)] {
        if (alive.expired())
            return;
        m_LoadWaiting = false;
        TWebPageForm::LoadPage();
    };
    if (m_Setup.stockList != nullptr)
        m_Setup.stockList->WhenWhole(std::move(load));
    else
        load();
}

void TfrmAssetManageDialog::ApplySkin(const AnsiString& script)
{
    MAIN_THREAD_ONLY();
    RunScript(script);
    LoadPageData();
}

void TfrmAssetManageDialog::LoadPageData()
{
    MAIN_THREAD_ONLY();
    // The date fields open on the trading date, the latest a trade may carry.
    if (const uint32_t tradeDate = Model().GetTradeDate(); tradeDate != 0)
        RunScript(ScriptCall("SetTradeDate", {JsText(std::to_string(tradeDate))}));
    LoadPositions();
    UpdatePie();
    DrawBreakLine(false);
}

void TfrmAssetManageDialog::FormDestroy()
{
    MAIN_THREAD_ONLY();
    RunScript("freeChart();");
}

void TfrmAssetManageDialog::DrawBreakLine(bool change)
{
    MAIN_THREAD_ONLY();
    const AnsiString path = Model().GetDataPath(-1, -1, false).str() + "breakline.xml";
    RunScript(ScriptCall(change ? "changeBreakLine" : "initBreakLine", {JsText(path)}));
}

void TfrmAssetManageDialog::RebuildBreakLine(bool redraw, int curve)
{
    MAIN_THREAD_ONLY();
    (void)curve;
    m_services.LoadAssetCodeList(false);
    // The page is told in the order it always was, the new prices before the
    // redrawn curve, whether the file is written before the call returns or
    // long after.
    struct TDraw {
        bool asking = true;
        bool built = false;
    };
    auto draw = std::make_shared<TDraw>();
    const std::weak_ptr<bool> alive = m_Alive;
    m_services.BuildBreakLineXml([this, draw, alive, redraw] {
        if (alive.expired())
            return;
        if (draw->asking)
            draw->built = true;
        else
            DrawBreakLine(redraw);
    });
    m_services.RefreshQuotePages(4);
    draw->asking = false;
    if (draw->built)
        DrawBreakLine(redraw);
}

bool TfrmAssetManageDialog::IsAutoCalculateChecked()
{
    MAIN_THREAD_ONLY();
    bool checked = false;
    for (const TInputElement& e : webBrowser->View().GetInputElements()) {
        if (AnsiString(e.type).LowerCase() != "checkbox")
            continue;
        if (AnsiString(e.id).Trim().LowerCase() == "cboautocaculate")
            checked = e.checked;
    }
    return checked;
}

bool TfrmAssetManageDialog::IsPortfolioCode(const AnsiString& goodsId) const
{
    for (const AnsiString& code : KSVar().GetPortfolioCodes())
        if (code.UpperCase() == goodsId.UpperCase())
            return true;
    return false;
}

void TfrmAssetManageDialog::PositionFigures(const AnsiString& cost, const AnsiString& last,
    const AnsiString& quantity, AnsiString& marketValue, AnsiString& ratio, AnsiString& profit)
{
    const double c = Number(cost), p = Number(last);
    const double n = static_cast<double>(Whole(quantity));
    marketValue = AnsiString::Format("%.2f", p * n);
    // A holding that cost nothing has no ratio to speak of: zero.
    ratio = AnsiString::Format("%.4f", c != 0 ? p / c - 1 : 0.0);
    profit = AnsiString::Format("%.2f", (p - c) * n);
}

// ---- messages ----

void TfrmAssetManageDialog::Notice(const AnsiString& text, const char* focusId)
{
    MessageBox(text.str(), kCaption, MB_OK);
    if (focusId != nullptr)
        CHtmlHelper::setFocusElementByIdEx(webBrowser.get(), focusId);
}

void TfrmAssetManageDialog::Error(const AnsiString& text) { MessageBox(text.str(), "", MB_ICONERROR); }

bool TfrmAssetManageDialog::Confirm(const AnsiString& text)
{
    return MessageBox(text.str(), kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TfrmAssetManageDialog::Saved(bool ok)
{
    if (!ok)
        Error(kSaveFailed);
    return ok;
}

// ---- commands ----

void TfrmAssetManageDialog::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    const AnsiString cmd = command.UpperCase();
    // Whatever a command books, its trades are read again. The curve's
    // refresh books nothing: its prices are valued at the trades read last,
    // as a quote push's are, and not at a read of the store that queues
    // behind the curve worker's reads while it rebuilds the curve.
    if (!CommandIs(cmd, "$FUN_ZOOMCHART"))
        m_Trades.reset();
    AnsiString rest;
    if (CommandStartsWith(cmd, "$BTN_DELETE_", &rest))
        DeleteCommand(rest);
    else if (CommandIs(cmd, "$BTN_CLEARWIN"))
        ClearCommand();
    else if (CommandStartsWith(cmd, "$BTN_OK"))
        BuyCommand();
    else if (CommandIs(cmd, "$SELECTDATE"))
        ElementValue("hidSELECTDATE");
    else if (CommandIs(cmd, "$BTN_INITMONEY"))
        CapitalCommand();
    else if (CommandIs(cmd, "$BTN_CLOSEWIN"))
        return;
    else if (CommandIs(cmd, "$BTN_SELL_OK"))
        SellCommand();
    else if (CommandIs(cmd, "$FUN_ZOOMCHART"))
        RebuildBreakLine(true, 0);
}

void TfrmAssetManageDialog::BuyCommand()
{
    // Every value of the page first: a read runs the loop.
    const AnsiString dateText = ElementValue("hidSELECTDATE").Trim();
    const AnsiString code = ElementValue("TxtSotckCode").Trim();
    AnsiString Q = ElementValue("TxtNum").Trim();
    AnsiString P = ElementValue("TxtPrice").Trim();
    const bool booksAsTyped = IsAutoCalculateChecked();

    AnsiString d;
    if (!TradeDateChecked(dateText, d))
        return;
    if (code.IsEmpty())
        return Notice("输入不合法,请重新输入股票代码...", "TxtSotckCode");
    if (!IsWholeQuantity(Q))
        return Notice("输入不合法,请重新输入数量...", "TxtNum");
    if (!IsPositivePrice(P))
        return Notice("输入不合法,请重新输入成本价...", "TxtPrice");
    const AnsiString g = Model().GetGoodsIDText(code).Trim();
    if (g.IsEmpty())
        return Error("未找到此股票代码！");
    const AnsiString name = Model().GetFieldText(g, -1);

    try {
        // The holding of the same stock, as the page shows it.
        TPositionKey existing;
        bool held = false;
        for (const AnsiString& key : m_PositionKeys) {
            TPositionKey k;
            if (ParsePositionKey(key, k) && k.goodsId.UpperCase() == g.UpperCase()) {
                existing = k;
                held = true;
                break;
            }
        }

        double tax = 0;
        bool adjusted = false;
        const uint32_t tradeDate = Model().GetTradeDate();
        if (!booksAsTyped && Whole(d) != 0) {
            double p2 = 0, q2 = 0;
            tax = Model().AdjustHoldingByFHSP(
                static_cast<uint32_t>(Whole(d)), g, Number(P), Number(Q), p2, q2, false, false);
            ConsoleWrite("add---扣税的钱=" + AnsiString::Format("%g", tax).str() + "\n");
            Q = AnsiString::Format("%.0f", q2);
            P = AnsiString::Format("%.3f", p2);
            adjusted = true;
        }
        const long q = Whole(Q);
        const double p = Number(P);

        // The merged row's base date and whether it is the trading date.
        AnsiString rowDate = d;
        bool rowAdjusted = adjusted;
        if (held && Number(existing.cost) >= 0.0001 && Whole(existing.quantity) >= 1) {
            // Both parts are brought to the later of the two base dates
            // through the events in between, so the merged row holds one
            // basis and its base date lies after every event applied to it:
            // the next load then applies none of them again.
            const uint32_t newBase = adjusted ? tradeDate : static_cast<uint32_t>(Whole(d));
            double exCost = Number(existing.cost);
            double exQty = static_cast<double>(Whole(existing.quantity));
            double buyPrice = Number(P);
            double buyQty = static_cast<double>(q);
            const uint32_t exBase = static_cast<uint32_t>(Whole(existing.baseDate));
            if (exBase < newBase) {
                double c2 = 0, q2 = 0;
                tax += CarryHolding(Model(), exBase, newBase, g, exCost, exQty, c2, q2);
                exCost = c2;
                exQty = std::round(q2);
            } else if (newBase < exBase) {
                double p2 = 0, q2 = 0;
                tax += CarryHolding(Model(), newBase, exBase, g, buyPrice, buyQty, p2, q2);
                buyPrice = p2;
                buyQty = std::round(q2);
                rowDate = existing.baseDate;
                rowAdjusted = false;
            }
            const double total = exQty + buyQty;
            Q = AnsiString::Format("%.0f", total);
            P = AnsiString::Format("%.4f", (buyQty * buyPrice + exQty * exCost) / total);
        }
        // The row's quantity goes into its key and its trades: past a whole
        // quantity's range no sale or deletion would take the holding.
        if (!IsWholeQuantity(Q))
            return Notice("输入不合法,请重新输入数量...", "TxtNum");

        double market = 0, capital = 0, cash = 0;
        m_Book.ReadTotals(market, capital, cash);
        if (cash < 0.01)
            return Error("现金不充足...");
        if (static_cast<double>(q) * p > cash)
            return Error("买入成本不能大于现金余额...");

        // The trade, then the row, the cash and the totals in one write.
        CStockXml next;
        if (m_Book.Open(next) == CAssetBook::kBookUnreadable)
            return (void)Saved(false);
        m_Book.PutPositionRow(next, rowDate, m_Book.UpdateStartDate(next, d), g, name, Q, P, rowAdjusted);
        m_Book.UpdateCash(next, 'B', static_cast<uint32_t>(q), p, 0.0, 0);
        const AnsiString change = tax > 0.001 ? GeneralText(-tax) : AnsiString("0.00");
        m_Book.UpdateTotals(next, change, "0.00");
        if (!Saved(m_Book.Commit(next, TBookStoreStep::Trade(g, p, static_cast<int32_t>(q), d), &Store())))
            return;
        LoadPositions();
        UpdatePie();
        m_services.SubscribeQuotes("");
        const uint32_t id = static_cast<uint32_t>(Whole(g));
        Model().AddMulitDayData(id, 4, 1);
        m_services.RequestDayKLine(id, 4, -88, 1);
    } catch (const std::exception&) {
        ConsoleWrite("增加.....抛出异常.....\n");
    }
}

void TfrmAssetManageDialog::SellCommand()
{
    TPositionKey key;
    if (!ParsePositionKey(ElementValue("hidStockFlag").Trim(), key))
        return;
    const AnsiString dateText = ElementValue("hidTRADEDATE");
    const AnsiString quantity = ElementValue("txtStockSL").Trim();
    const AnsiString price = ElementValue("txtStockSJ").Trim();

    AnsiString d;
    if (!TradeDateChecked(dateText, d))
        return;
    if (!IsWholeQuantity(quantity))
        return Notice("请输入减持数量...", "txtStockSL");
    if (!IsPositivePrice(price))
        return Notice("请输入抛出价格...", "txtStockSJ");

    const AnsiString& g = key.goodsId;
    const AnsiString name = Model().GetFieldText(g, -1);
    const long q = Whole(quantity);

    // The holding as it stands on the sale day: carried through the events
    // since its base date. A sale dated before that base date leaves the
    // rest of the holding on its own base date, after which it is valid:
    // the events in between are already in it.
    double cost = Number(key.cost);
    double held = static_cast<double>(Whole(key.quantity));
    double paid = 0;
    AnsiString costText = key.cost;
    AnsiString rowDate = d;
    const uint32_t base = static_cast<uint32_t>(Whole(key.baseDate));
    const uint32_t saleDay = static_cast<uint32_t>(Whole(d));
    if (base < saleDay) {
        double c2 = 0, q2 = 0;
        paid = CarryHolding(Model(), base, saleDay, g, cost, held, c2, q2);
        if (std::fabs(q2 - held) > 1e-9 || std::fabs(c2 - cost) > 1e-9) {
            cost = c2;
            held = std::round(q2);
            costText = AnsiString::Format("%.3f", c2);
        }
    } else if (saleDay < base) {
        rowDate = key.baseDate;
    }
    const long h = static_cast<long>(held);

    if (q > h) {
        Notice("抛出数量不能大于股票余额");
    } else if (Confirm(q == h ? "确定抛出:" + g.str() + " " + name.str() + " 的股票数据 ?"
                              : "确定减持:" + g.str() + " " + name.str() + " " + quantity.str() + " 股?")) {
        const double S = Number(price);
        const AnsiString change = paid > 0.001 ? GeneralText(-paid) : AnsiString("0.00");
        try {
            // The trade, then the row, the cash and the totals in one write.
            CStockXml next;
            if (m_Book.Open(next) == CAssetBook::kBookUnreadable) {
                Saved(false);
            } else {
                if (q == h)
                    m_Book.RemovePositionRow(next, "," + g.str());
                else
                    m_Book.PutPositionRow(next, rowDate, m_Book.UpdateStartDate(next, d), g, name,
                        AnsiString::FromInt(h - q), costText, false);
                m_Book.UpdateCash(next, 'S', static_cast<uint32_t>(h), cost, S, static_cast<uint32_t>(q));
                m_Book.UpdateTotals(next, change, "0.00");
                const TBookStoreStep sale = TBookStoreStep::Trade(g, S, static_cast<int32_t>(q), d, "S", 1);
                if (Saved(m_Book.Commit(next, sale, &Store()))) {
                    LoadPositions();
                    UpdatePie();
                    KSVar().RemoveCode(static_cast<uint32_t>(Whole(g)));
                    RebuildBreakLine(true, 0);
                }
            }
        } catch (const std::exception& e) {
            ConsoleWrite(std::string("减持.....抛出异常.....") + e.what() + "\n");
        }
    }
    RunScript("CloseSellStock();");
}

void TfrmAssetManageDialog::DeleteCommand(const AnsiString& keyText)
{
    TPositionKey key;
    if (!ParsePositionKey(keyText, key))
        return;
    const AnsiString& g = key.goodsId;
    if (!Confirm("确定清除:" + g.str() + " " + Model().GetFieldText(g, -1).str() + " 的持仓数据 ?"))
        return;
    try {
        // The stock's records out of the store, then the row, the cash and
        // the totals in one write.
        CStockXml next;
        if (m_Book.Open(next) == CAssetBook::kBookUnreadable)
            return (void)Saved(false);
        m_Book.RemovePositionRow(next, "," + g.str());
        const uint32_t n = static_cast<uint32_t>(Whole(key.quantity));
        const double c = Number(key.cost);
        m_Book.UpdateCash(next, 'S', n, c, c, n);
        m_Book.UpdateTotals(next, "0.00", "0.00");
        if (!Saved(m_Book.Commit(next, TBookStoreStep::DeleteStock(g), &Store())))
            return;
        LoadPositions();
        UpdatePie();
        KSVar().RemoveCode(static_cast<uint32_t>(Whole(g)));
        RebuildBreakLine(true, 0);
    } catch (const std::exception&) {
        ConsoleWrite("删除.....抛出异常.....\n");
    }
}

void TfrmAssetManageDialog::ClearCommand()
{
    if (!Confirm("确定清零?"))
        return;
    if (FileExists(m_Book.AssetBookPath) && !DeleteFile(m_Book.AssetBookPath))
        return (void)Saved(false);
    try {
        Store().DeleteStock("");
    } catch (const std::exception&) {
        ConsoleWrite("删除.....抛出异常.....\n");
    }
    if (!Saved(m_Book.CreateAssetBook("1000000")))
        return;
    LoadPositions();
    UpdatePie();
    KSVar().ClearCodes();
    RebuildBreakLine(true, 0);
}

void TfrmAssetManageDialog::CapitalCommand()
{
    const AnsiString A = AnsiString(ReplaceString(ElementValue("inputQSZC").Trim().str(), ",", ""));
    const double a = Number(A);
    if (!IsPlainDecimal(A) || a < 1.0)
        return Error("输入的金额太小,请重新输入...");
    // The page gets the amount as a number of its own form (a typed "0100"
    // is no number a script reads as one hundred).
    const AnsiString save = ScriptCall("SaveQSZC", {GeneralText(a)});

    // The new capital and the cash in one write: a new book is made in
    // memory and written with its totals.
    CStockXml next;
    const CAssetBook::TOpened opened = m_Book.Open(next);
    if (opened == CAssetBook::kBookUnreadable)
        return (void)Saved(false);
    double change = 0;
    if (opened == CAssetBook::kBookMissing) {
        RunScript(save);
        m_Book.CreateAssetBook(next, A);
    } else {
        double market = 0, capital = 0, cash = 0;
        m_Book.ReadTotals(market, capital, cash);
        const double withdrawal = capital - a;
        const double deposit = a - capital;
        if (withdrawal > 0.0001) {
            if (withdrawal > cash)
                return Notice(AnsiString::Format("本次提取额为%.2f,不能大于资金余额:%.2f", withdrawal, cash));
            change = -withdrawal;
        }
        if (deposit > 0.0001)
            change = deposit;
        RunScript(save);
    }
    m_Book.UpdateTotals(next, GeneralText(change), GeneralText(a));
    if (!Saved(m_Book.Commit(next, TBookStoreStep{}, nullptr)))
        return;
    LoadPositions();
    UpdatePie();
    RebuildBreakLine(true, 0);
}

// ---- the positions view ----

void TfrmAssetManageDialog::SendTable(const char* loader, const std::string& json, bool any, double capital)
{
    if (!any) {
        RunScript(loader == std::string("UpdateSJ") ? "UpdateSJ('');UpdateTotalYK('');" : kEmptyTable);
        return;
    }
    double total = 0;
    zxginfo& store = Store();
    const uint32_t date = Model().GetTradeDate();
    // The rows' prices may still be on their way to the store: the total is
    // valued at them, as if they were stored already.
    std::map<std::string, double> shownPrices;
    for (const CLSSYChartData::ChartData& p : m_DayPrices)
        if (p.date == date)
            shownPrices[std::to_string(p.first)] = p.value;
    // The trades change only with the book: a command books its trade
    // before the book's change, and another copy of the program does the
    // same. A quote push values the trades it read last while the book
    // stays; a load reads them anew.
    const uint64_t bookVersion = m_Book.ViewVersion();
    if (!m_Trades || m_TradesBookVersion != bookVersion || loader != std::string("UpdateSJ")) {
        m_Trades = store.GetTrades();
        m_TradesBookVersion = bookVersion;
    }
    const AnsiString ratio = store.GetPortfolioValue(*m_Trades, date, capital, total, true, &shownPrices);
    RunScript(AnsiString(std::string(loader) + "(" + json + ");") +
              ScriptCall("UpdateTotalYK", {JsText(ratio), JsText(GeneralText(total))}));
}

void TfrmAssetManageDialog::SendFixedFigures(double marketValue, double taxSum)
{
    const CAssetBook::TBookView* book = m_Book.View();
    if (book == nullptr)
        return;
    AnsiString cash = Normalised(book->cash);
    cash = NumberArgument(cash);
    if (cash != "0.00" && taxSum > 0.001)
        cash = AnsiString::Format("%.2f", Number(cash) - taxSum);
    const AnsiString capital = NumberArgument(Normalised(book->initial));
    const AnsiString market = GeneralText(marketValue);
    const AnsiString total = GeneralText(Number(market) + Number(cash));
    KSVar().m_nMinDate = static_cast<uint32_t>(std::atol(book->startDate.c_str()));
    RunScript(ScriptCall("LoadFixedData", {total, capital, market, cash}));
}

void TfrmAssetManageDialog::LoadPositions()
{
    MAIN_THREAD_ONLY();
    double market = 0, capital = 0, cash = 0;
    m_Book.ReadTotals(market, capital, cash);
    const CAssetBook::TBookView* book = m_Book.View();
    if (book == nullptr || capital < 0.001) {
        RunScript(AnsiString(kEmptyTable) + "LoadFixedData('0','0','0','0');InitPie('');");
        return;
    }
    const std::vector<std::string> rows = book->rows;
    m_PositionKeys.clear();
    m_Shown.clear();
    m_RowTexts.clear();
    m_DayPrices.clear();
    m_TaxSum = 0;
    const CGlobalVar& model = Model();

    Json::Value table;  // stays null, and prints so, when no row is usable
    for (const std::string& joined : rows) {
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        const AnsiString g = f[1], name = f[2], b = f[5];
        AnsiString quantity = f[3], cost = f[4];
        const AnsiString key = b.str() + "_" + g.str() + "_" + cost.str() + "_" + quantity.str();
        if (Whole(b) != 0) {
            double p = 0, q = 0;
            const double amount = model.AdjustHoldingByFHSP(static_cast<uint32_t>(Whole(b)), model.GetFieldText(g, -2),
                Number(cost), Number(quantity), p, q, false, false);
            ConsoleWrite("read..." + b.str() + "扣税的钱=" + AnsiString::Format("%g", amount).str() + "\n");
            m_TaxSum += amount;
            cost = AnsiString::Format("%.3f", p);
            quantity = AnsiString::Format("%.0f", q);
        }
        const TShown shown{key, g, cost, quantity};
        const TRowFigures figures = *RowFigures(shown, true);
        Json::Value row = PositionRow(shown, name, figures);
        table.append(row);
        KeepDayPrice(shown, figures);
        // The first refresh finds the row as it would make it: a refresh
        // names no holding.
        row["_N"] = JsonString("");
        m_RowTexts.push_back({figures, TableRowText(row)});
        m_PositionKeys.push_back(key);
        m_Shown.push_back(shown);
    }
    SavePricesOfTheDay();
    SendTable("LoadCCZQData", StyledText(table), !rows.empty(), capital);
    SendFixedFigures(market, m_TaxSum);
}

bool TfrmAssetManageDialog::TradeDateChecked(const AnsiString& text, AnsiString& date)
{
    switch (CheckDateInput(text, Model().GetTradeDate(), date)) {
    case kDateMalformed:
        Notice("输入不合法,请重新输入日期...");
        return false;
    case kDateAfterTradeDate:
        Notice("输入不合法日期,不能大于交易日.请重新输入日期...");
        return false;
    case kDateOk:
        break;
    }
    return true;
}

void TfrmAssetManageDialog::RefreshPrices()
{
    MAIN_THREAD_ONLY();
    // Each holding's goods is read once, and a busy one after all the
    // others: the quote link takes apart a held stock's bars under its
    // goods' lock, one held stock after another in the order of the rows,
    // and a pass that waited at each one it found busy would follow the link
    // down the list, waking behind it at every row. The totals value the
    // rows at the same reads.
    std::vector<std::optional<TRowFigures>> read(m_Shown.size());
    for (std::size_t i = 0; i < m_Shown.size(); ++i)
        read[i] = RowFigures(m_Shown[i], false);
    CAssetBook::TKnownPrices prices;
    for (std::size_t i = 0; i < m_Shown.size(); ++i) {
        if (!read[i])
            read[i] = RowFigures(m_Shown[i], true);
        prices.emplace(static_cast<uint32_t>(std::atol(m_Shown[i].goodsId.c_str())), read[i]->last);
    }
    double market = 0, capital = 0, cash = 0;
    m_Book.ReadTotals(market, capital, cash, &prices);
    m_DayPrices.clear();
    // A push moves the prices of a few holdings at most: a row whose
    // figures read as before keeps the text it had, and only the others are
    // formatted and converted again. The text is the one the whole table
    // written at once gives.
    m_RowTexts.resize(m_Shown.size());
    std::string json = m_Shown.empty() ? "null\n" : "[\n";
    for (std::size_t i = 0; i < m_Shown.size(); ++i) {
        const TRowFigures& figures = *read[i];
        KeepDayPrice(m_Shown[i], figures);
        TRowText& kept = m_RowTexts[i];
        if (!kept.figures || !(*kept.figures == figures)) {
            kept.text = TableRowText(PositionRow(m_Shown[i], "", figures));
            kept.figures = figures;
        }
        json += kept.text;
        json += i + 1 < m_Shown.size() ? ",\n" : "\n";
    }
    if (!m_Shown.empty())
        json += "]\n";
    SavePricesOfTheDay();
    SendTable("UpdateSJ", json, !m_PositionKeys.empty(), capital);
    SendFixedFigures(market, m_TaxSum);
}

std::optional<TfrmAssetManageDialog::TRowFigures> TfrmAssetManageDialog::RowFigures(
    const TShown& s, bool waitForGoods) const
{
    TRowFigures f;
    // The four fields in one hold of the goods' lock: a link worker takes
    // it for every quote it applies, and a row read field by field waits
    // for it four times over.
    if (CGoods* g = Model().FindGoods(static_cast<uint32_t>(std::atol(s.goodsId.c_str())))) {
        std::unique_lock<TCriticalSection> hold(g->m_Lock, std::defer_lock);
        if (waitForGoods)
            hold.lock();
        else if (!hold.try_lock())
            return std::nullopt;
        f.preClose = GoodsFieldText(*g, 0);
        f.last = GoodsFieldText(*g, 4);
        f.open = GoodsFieldText(*g, 1);
        f.code = GoodsFieldText(*g, -2);
    } else {
        f.preClose = f.last = f.open = f.code = "--";
    }
    if (f.last == "--")
        f.last = f.preClose;
    f.portfolio = IsPortfolioCode(s.goodsId);
    return f;
}

Json::Value TfrmAssetManageDialog::PositionRow(const TShown& s, const AnsiString& name, const TRowFigures& f) const
{
    AnsiString value, ratio, profit;
    PositionFigures(s.cost, f.last, s.quantity, value, ratio, profit);
    Json::Value o(Json::objectValue);
    o["_C"] = JsonString(s.key);
    o["_K"] = JsonString("_" + f.code.str());
    o["_N"] = JsonString(name);
    o["_SL"] = JsonString(s.quantity);
    o["_CBJ"] = JsonString(s.cost);
    o["_SJ"] = JsonString(f.last);
    o["_KPJ"] = JsonString(f.open);
    o["_SPJ"] = JsonString(f.preClose);
    o["_SZ"] = JsonString(value);
    o["_YKB"] = JsonString(RatioPercent(ratio));
    o["_YKE"] = JsonString(profit);
    o["_F"] = JsonString(f.portfolio ? "1" : "0");
    return o;
}

void TfrmAssetManageDialog::KeepDayPrice(const TShown& s, const TRowFigures& f)
{
    // A stock without any price has no price of the day to keep.
    if (f.last != "--" && Number(f.last) > 0)
        m_DayPrices.push_back({static_cast<uint32_t>(Whole(s.goodsId)), Model().GetTradeDate(), Number(f.last)});
}

void TfrmAssetManageDialog::SavePricesOfTheDay()
{
    // Saved away from the loop; a curve build asked for after this still
    // reads them.
    if (m_DayPrices.empty() || m_services.SaveHoldingPrices(m_DayPrices))
        return;
    for (const CLSSYChartData::ChartData& p : m_DayPrices)
        Store().UpsertClosePrice(p.first, static_cast<int32_t>(p.date), p.value);
}

void TfrmAssetManageDialog::UpdatePie()
{
    MAIN_THREAD_ONLY();
    double market = 0, capital = 0, cash = 0;
    const long double cost = m_Book.ReadTotals(market, capital, cash);
    AnsiString cashSlice = AnsiString::Format("%.f", static_cast<double>(capital - cost));
    if (Number(cashSlice) < 0.000001)
        cashSlice = "0.00";
    const CAssetBook::TBookView* book = m_Book.View();
    if (book == nullptr)
        return;
    const std::vector<std::string> rows = book->rows;
    const CGlobalVar& model = Model();
    Json::Value pie(Json::arrayValue);
    double rest = 0;
    bool anyRest = false;
    int i = -1;
    for (const std::string& joined : rows) {
        ++i;
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        const AnsiString g = f[1];
        AnsiString price = model.GetFieldText(g, 4);
        if (price == "--")
            price = model.GetFieldText(g, 0);
        if (price == "--")
            price = f[4];
        const double value = Number(f[3]) * Number(price);
        if (i < 10) {
            Json::Value slice(Json::objectValue);
            slice["_N"] = JsonString(f[2]);
            slice["_V"] = JsonString(AnsiString::Format("%.2f", value));
            pie.append(slice);
        } else {
            rest += value;
            anyRest = true;
        }
    }
    if (anyRest) {
        Json::Value slice(Json::objectValue);
        slice["_N"] = JsonString("其他");
        slice["_V"] = JsonString(AnsiString::Format("%.2f", rest));
        pie.append(slice);
    }
    Json::Value slice(Json::objectValue);
    slice["_N"] = JsonString("现金");
    slice["_V"] = JsonString(cashSlice);
    pie.append(slice);
    std::string text = StyledText(pie);
    std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
    RunScript("InitPie(" + text + ");");
}

std::unique_ptr<IPageForm> MakeAssetManagePage(IPageServices& services, CStockListGate& stockList)
{
    TAssetManagerSetup setup;
    setup.stockList = &stockList;
    return std::make_unique<TfrmAssetManageDialog>(services, std::move(setup));
}
