#pragma once
// TfrmAssetManageDialog: the personal asset manager ("资产管理", page id -3),
// the page VelZcglq.html in the main window's content area. The user keeps a
// paper portfolio in it: a starting capital, buys and sales, deletions and a
// reset, shown at live prices with their profit, a pie and a return curve.
//
// Page to form: "$BTN_DELETE_<key>", "$BTN_CLEARWIN", "$BTN_OK...",
// "$SELECTDATE", "$BTN_INITMONEY", "$BTN_CLOSEWIN", "$BTN_SELL_OK" and
// "$FUN_ZOOMCHART" (ExecuteCommand). The form reads the page's fields only
// after a command arrived, checks every one of them before anything is
// booked, and asks the user through message boxes.
//
// The books: the asset book (data/grzcglq.xml, CAssetBook) holds the
// capital, the cash and one row per holding; the trade-record store
// (data/test.db, zxginfo) holds every trade and the day prices. A command
// writes the trade before the book, then the book's changes (row, cash
// before totals) in one write (CAssetBook::Commit), so that a program killed
// in between leaves a command the next start finishes; then it reloads the
// page from the book. A book that cannot be written, or that is there but
// cannot be read, ends the command with an error box (and the log notice of
// CAssetBook); a trade whose book change could not be written is taken back
// out of the store.
//
// A position key is base date + "_" + goods id + "_" + cost + "_" +
// quantity, the cost and quantity as the book stores them. The page gets it
// per holding and sends it back with a deletion and a sale; a key counts only
// when its pieces are a calendar date, a decimal goods id, a decimal cost and
// a whole quantity.
//
// What the form asks of the program (the held codes, the return curve, the
// saves of the holdings' prices of the day, the quote pages, the
// subscription and the day bars) goes through the page services it was made
// with. The trades themselves are booked here, in the command's own run.
//
// Main thread only, every member. Reading a value of the page runs the
// message loop; a command reads what it needs before it books anything.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/KSRecords.h"  // CLSSYChartData::ChartData
#include "pages/AssetBook.h"
#include "pages/PageServices.h"
#include "pages/PageSwitcher.h"
#include "platform/AnsiString.h"
#include "webforms/WebPageForm.h"

class CGlobalVar;
class CKSVar;
class CStockListGate;
class zxginfo;
struct gplist;
namespace Json {
class Value;
}

// Where the form finds the books and the market. Null members take the
// program's own (GetGlobalVar(), KSVar, GetZxginfo(),
// CAssetBook::DefaultPath()); without a stock list gate the page loads at
// once. Everything named outlives the form.
struct TAssetManagerSetup {
    CGlobalVar* model = nullptr;
    CKSVar* ksvar = nullptr;
    zxginfo* store = nullptr;
    std::string bookPath;
    CStockListGate* stockList = nullptr;
};

class TfrmAssetManageDialog : public TWebPageForm, public IPageForm {
public:
    // services must outlive the form.
    explicit TfrmAssetManageDialog(IPageServices& services = IdlePageServices(), TAssetManagerSetup setup = {});
    ~TfrmAssetManageDialog() override;

    // ---- IPageForm ----
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    // The page loads js/stockdata.js for its code search: while the program
    // rewrites that file the load waits for the rewrite's end (the stock
    // list's gate), and the loop runs meanwhile. One load waits at most.
    void LoadPage(const AnsiString& code, int listKind) override;
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }
    // The skin's SetStyle call, then the page's data drawn anew.
    void ApplySkin(const AnsiString& script) override;
    // The main window's curve refresh: flag 0 draws, any other redraws.
    void DrawBreakLine(int flag) override { DrawBreakLine(flag != 0); }

    // "initBreakLine('<path>');" (change false) or "changeBreakLine(...)" with
    // the data folder relative to the page folder + "breakline.xml"; only
    // "breakline.xml" while the trading date is unknown.
    void DrawBreakLine(bool change);
    // The held codes reloaded from the book, the curve file's rebuild asked
    // for, the quote pages refreshed (kind 4); the curve is drawn (redraw:
    // changed) once the file is written, after that refresh, and not when
    // the form has gone by then. curve is passed by every caller as 0.
    void RebuildBreakLine(bool redraw, int curve) override;
    // LoadPositions, UpdatePie, then the curve drawn.
    void LoadPageData();
    // "freeChart();" in the page. The page switcher keeps the form until the
    // program ends; the main window calls this before it goes.
    void FormDestroy();

    // ---- the positions view ----
    // Reads the whole book: the table (LoadCCZQData, UpdateTotalYK), the
    // fixed figures (LoadFixedData) and PositionKeys; every holding's price
    // of the day into the trade store (SavePricesOfTheDay). A missing book or
    // one without capital sends the empty page.
    void LoadPositions();
    // The table and figures again at the newest prices, from the holdings the
    // last LoadPositions showed (their carried cost and quantity). Only the
    // rows whose figures moved are made again; the trades are read again
    // only when the book has changed since.
    void RefreshPrices() override;
    // The pie (InitPie): the first ten holdings by name, "其他" for the rest,
    // then "现金". Nothing without a book.
    void UpdatePie();
    // Market value "%.2f" of p × n, ratio "%.4f" of p / c − 1 (0 for a cost
    // of 0), profit "%.2f" of (p − c) × n; c, p and n read from the texts.
    static void PositionFigures(const AnsiString& cost, const AnsiString& last, const AnsiString& quantity,
        AnsiString& marketValue, AnsiString& ratio, AnsiString& profit);
    // Whether goodsId is one of the data centre's model-portfolio codes.
    bool IsPortfolioCode(const AnsiString& goodsId) const;
    // Whether the page's checkbox cboAutoCaculate is ticked: the last
    // checkbox input whose trimmed id is that name (any case) decides.
    bool IsAutoCalculateChecked();

    // The keys of the holdings the last LoadPositions showed, in row order.
    const std::vector<AnsiString>& PositionKeys() const { return m_PositionKeys; }
    CAssetBook& Book() { return m_Book; }

protected:
    void ExecuteCommand(const AnsiString& command) override;
    void PageLoaded() override { LoadPageData(); }

private:
    // One holding as the last LoadPositions showed it.
    struct TShown {
        AnsiString key;
        AnsiString goodsId;
        AnsiString cost;      // carried to the trading date
        AnsiString quantity;  // carried to the trading date
    };

    void BuyCommand();
    void SellCommand();
    void DeleteCommand(const AnsiString& key);
    void ClearCommand();
    void CapitalCommand();

    // Shows a notice ("提示信息", MB_OK), focusing focusId when given.
    void Notice(const AnsiString& text, const char* focusId = nullptr);
    // An error box (MB_ICONERROR, no caption).
    void Error(const AnsiString& text);
    // A question; true for IDYES.
    bool Confirm(const AnsiString& text);
    // The date typed for a trade into date (yyyymmdd); false after the notice
    // for a malformed one or one after the trading date.
    bool TradeDateChecked(const AnsiString& text, AnsiString& date);
    // A failed book save: error box, then the command ends (false).
    bool Saved(bool ok);

    // What a row shows of the model: the newest price (the close before it
    // when the day has none), the close before, the open, the code, whether
    // it is a model-portfolio code.
    struct TRowFigures {
        AnsiString preClose, last, open, code;
        bool portfolio = false;
        bool operator==(const TRowFigures&) const = default;
    };
    // A refreshed row's text in the table, and the figures it was made from.
    struct TRowText {
        std::optional<TRowFigures> figures;
        std::string text;
    };
    // The figures, read in one hold of the goods' lock; without waitForGoods
    // nothing (and no wait) while another thread holds that lock.
    std::optional<TRowFigures> RowFigures(const TShown& shown, bool waitForGoods) const;
    // The table row of one holding at figures, name as given.
    Json::Value PositionRow(const TShown& shown, const AnsiString& name, const TRowFigures& figures) const;
    // The holding's price of the day at figures joins m_DayPrices.
    void KeepDayPrice(const TShown& shown, const TRowFigures& figures);
    // Hands m_DayPrices to the program's worker through the page services,
    // or stores them at once when it has none.
    void SavePricesOfTheDay();
    // The table JSON and the fixed figures, shared by both loads. The total
    // profit values the holdings at m_DayPrices, which the store may not
    // hold yet.
    void SendTable(const char* loader, const std::string& json, bool any, double capital);
    void SendFixedFigures(double marketValue, double taxSum);

    CGlobalVar& Model() const;
    CKSVar& KSVar() const;
    zxginfo& Store() const;

    IPageServices& m_services;
    TAssetManagerSetup m_Setup;
    CAssetBook m_Book;
    std::vector<AnsiString> m_PositionKeys;
    std::vector<TShown> m_Shown;
    // Per row of m_Shown, its text as a refresh makes it: made by the load,
    // made again by a refresh whose figures for the row moved.
    std::vector<TRowText> m_RowTexts;
    double m_TaxSum = 0;
    // The prices of the day the rows of the last load or refresh showed
    // {goods id, yyyymmdd, price}, in row order.
    std::vector<CLSSYChartData::ChartData> m_DayPrices;
    // The trades the last table was valued at, and the book's version
    // (CAssetBook::ViewVersion) when they were read; none after a command
    // other than the curve's refresh.
    std::optional<std::vector<gplist>> m_Trades;
    uint64_t m_TradesBookVersion = 0;
    // A load waits for the stock list's gate.
    bool m_LoadWaiting = false;
    // Lives as long as the form: a curve build, or a rewrite of the stock
    // list, that ends after the form has gone draws and loads nothing.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// ---- the page's inputs, checked (any thread, pure) ----

// A date field: "" after trimming, or not yyyymmdd / yyyy-mm-dd of a real
// calendar day: kDateMalformed; after tradeDate: kDateAfterTradeDate.
// Otherwise kDateOk and out receives yyyymmdd.
enum TDateCheck { kDateOk, kDateMalformed, kDateAfterTradeDate };
TDateCheck CheckDateInput(const AnsiString& text, uint32_t tradeDate, AnsiString& out);
// Digits only, value at least 1 and below 2^31.
bool IsWholeQuantity(const AnsiString& text);
// Digits with at most one ".", at least one digit: up to 19 digits
// without a point, up to 24 characters with one.
bool IsPlainDecimal(const AnsiString& text);
// A plain decimal of at least 0.0001, the smallest cost the book keeps.
bool IsPositivePrice(const AnsiString& text);
// A position key's four pieces, when they are a calendar date, a decimal
// goods id, a decimal cost and a whole quantity (0 allowed).
struct TPositionKey {
    AnsiString baseDate, goodsId, cost, quantity;
};
bool ParsePositionKey(const AnsiString& key, TPositionKey& out);
// The shortest general decimal text of value (up to 15 significant digits).
AnsiString GeneralText(double value);

// Carries a holding bought at price and quantity after start through the
// goods' dividend, bonus and rights events up to end (inclusive), as
// CGlobalVar::AdjustHoldingByFHSP does up to the trading date. Returns the
// amount the events pay out (|newPrice - sequential price| × newQuantity).
double CarryHolding(const CGlobalVar& model, uint32_t start, uint32_t end, const AnsiString& goodsId, double price,
    double quantity, double& newPrice, double& newQuantity);

// The form of page id -3 asking services, whose loads wait on stockList, as
// the page switcher makes it. Both outlive the form.
std::unique_ptr<IPageForm> MakeAssetManagePage(IPageServices& services, CStockListGate& stockList);
