#include "pages/AssetBook.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

const char* const kCaption = "个人资产管理器";
const char* const kNameComma = "，";
constexpr std::uint16_t kProblemColour = 12;

// One six-field row: goods id, name, quantity and cost as the book holds
// them.
struct Row {
    std::string goodsId;
    std::string name;
    std::string quantity;
    std::string cost;
};

// The rows that split into exactly six fields.
std::vector<Row> SixFieldRows(const std::vector<std::string>& joinedRows)
{
    std::vector<Row> rows;
    for (const std::string& joined : joinedRows) {
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        rows.push_back(Row{f[1], f[2], f[3], f[4]});
    }
    return rows;
}

std::vector<Row> ReadRows(CStockXml& book) { return SixFieldRows(book.GetDataSet("", true, "set")); }

// "0" and "" stand for "0.00" in the money attributes.
std::string Normalised(std::string text)
{
    if (text.empty() || text == "0")
        return "0.00";
    return text;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
long long Integer(const std::string& text) { return std::atoll(text.c_str()); }

// Loads the book into an empty document. False, with the document left empty,
// when the file cannot be read, is not well-formed or does not convert: such
// a book reads as one without entries.
bool LoadBook(CStockXml& book, const std::string& path)
{
    try {
        if (book.LoadXML(path.c_str()))
            return true;
    } catch (const rapidxml::parse_error&) {
    } catch (const std::runtime_error&) {
        // The file went away between the check and the read.
    }
    book.RemoveAll();
    return false;
}

}  // namespace

CAssetBook::CAssetBook(std::string path, CKSVar& ksvar, const CGlobalVar& model)
    : AssetBookPath(std::move(path)), m_KSVar(ksvar), m_Model(model)
{
}

std::string CAssetBook::DefaultPath() { return ProgramPath("data\\grzcglq.xml"); }

bool CAssetBook::Exists() const { return FileExists(AssetBookPath); }

namespace {

// Saves the book whole; a failure is posted to the log console, the old file
// then stays as it was.
bool SaveBook(CStockXml& book, const std::string& path)
{
    if (book.SaveXML(path.c_str(), true))
        return true;
    PostLogText(AnsiString::Format("资产管理文件保存失败:%s", path.c_str()), kProblemColour, 0);
    return false;
}

// A book that is there but cannot be read is not changed: a change would
// replace what it holds. The command fails as for a failed save.
bool Unreadable(const std::string& path)
{
    PostLogText(AnsiString::Format("资产管理文件无法读取:%s", path.c_str()), kProblemColour, 0);
    return false;
}

}  // namespace

bool CAssetBook::Save(CStockXml& book)
{
    m_Kept.reset();
    ++m_KeptVersion;
    return SaveBook(book, AssetBookPath);
}

bool CAssetBook::CreateAssetBook(const AnsiString& initial)
{
    MAIN_THREAD_ONLY();
    if (Exists())
        return false;
    CStockXml book;
    CreateAssetBook(book, initial);
    return Save(book);
}

void CAssetBook::CreateAssetBook(CStockXml& book, const AnsiString& initial) const
{
    book.PutChartHead("caption", kCaption);
    book.PutChartHead("m_dblInitMoney", initial.c_str());
    book.PutChartHead("m_dbZSY", "0");
    book.PutChartHead("m_zzc", initial.c_str());
    book.PutDataSetHead("INUM", "0");
    book.PutDataSetHead("IMINDATE", "");
}

CAssetBook::TOpened CAssetBook::Open(CStockXml& next) const
{
    MAIN_THREAD_ONLY();
    if (!Exists())
        return kBookMissing;
    return LoadBook(next, AssetBookPath) ? kBookLoaded : kBookUnreadable;
}

bool CAssetBook::PutPositionRow(const AnsiString& date, const AnsiString& startDate, const AnsiString& goodsId,
    const AnsiString& name, const AnsiString& quantity, const AnsiString& cost, bool adjusted)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    Open(book);
    PutPositionRow(book, date, startDate, goodsId, name, quantity, cost, adjusted);
    return Save(book);
}

void CAssetBook::PutPositionRow(CStockXml& book, const AnsiString& date, const AnsiString& startDate,
    const AnsiString& goodsId, const AnsiString& name, const AnsiString& quantity, const AnsiString& cost,
    bool adjusted) const
{
    book.PutChartHead("caption", kCaption);
    book.PutDataSetHead("INUM", "0");
    if (!startDate.IsEmpty())
        book.PutDataSetHead("IMINDATE", startDate.c_str());

    const std::string baseDate = adjusted ? std::to_string(m_Model.TradeDate.load()) : date.str();
    const std::string key = "," + goodsId.str();
    while (book.IsFindDataSet(key.c_str(), "date", "set"))
        book.RemoveDataSet(key.c_str(), "date", "set");
    // The attributes are handed over as they are rather than pasted into a
    // fragment of markup, so no text of the row can end an attribute early.
    // Every reader cuts the row at ",": a name from the quote server that
    // holds one would make the row one field too long, and every reader,
    // the start-up's clean-up of the trade store among them, would lose the
    // holding. The name keeps a full-width comma in its place.
    std::vector<SNodeStr> keys{{"date", key}};
    std::vector<SNodeStr> values{{"value",
        ReplaceString(name.str(), ",", kNameComma) + "," + quantity.str() + "," + cost.str() + "," + baseDate}};
    book.PutDataSet(keys, values, "set", nullptr);
}

bool CAssetBook::RemovePositionRow(const AnsiString& key)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    switch (Open(book)) {
    case kBookMissing:
        return true;
    case kBookUnreadable:
        return Unreadable(AssetBookPath);
    case kBookLoaded:
        break;
    }
    RemovePositionRow(book, key);
    return Save(book);
}

void CAssetBook::RemovePositionRow(CStockXml& book, const AnsiString& key) const
{
    while (book.IsFindDataSet(key.c_str(), "date", "set"))
        book.RemoveDataSet(key.c_str(), "date", "set");
}

bool CAssetBook::UpdateCash(char kind, uint32_t quantity, double price, double salePrice, uint32_t saleQuantity)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    Open(book);
    UpdateCash(book, kind, quantity, price, salePrice, saleQuantity);
    return Save(book);
}

void CAssetBook::UpdateCash(
    CStockXml& book, char kind, uint32_t quantity, double price, double salePrice, uint32_t saleQuantity) const
{
    const double cash = Number(Normalised(book.GetChartAttribute("m_zzc")));
    const double moved = kind == 'S' ? cash + static_cast<double>(saleQuantity) * salePrice
                                     : cash - static_cast<double>(quantity) * price;
    std::string text = AnsiString::Format("%.f", moved).str();
    if (!(Number(text) >= 0.000001))
        text = "0.00";
    book.PutChartHead("m_zzc", text.c_str());
}

bool CAssetBook::UpdateTotals(const AnsiString& cashChange, const AnsiString& initial)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    switch (Open(book)) {
    case kBookMissing:
        return true;
    case kBookUnreadable:
        return Unreadable(AssetBookPath);
    case kBookLoaded:
        break;
    }
    UpdateTotals(book, cashChange, initial);
    return Save(book);
}

void CAssetBook::UpdateTotals(CStockXml& book, const AnsiString& cashChange, const AnsiString& initial) const
{
    const std::string oldInitial = Normalised(book.GetChartAttribute("m_dblInitMoney"));
    const std::string cash = Normalised(book.GetChartAttribute("m_zzc"));

    double profit = 0;
    for (const Row& r : ReadRows(book)) {
        const double last = Number(m_Model.GetFieldText(AnsiString(r.goodsId), 4).str());
        profit += static_cast<double>(Integer(r.quantity)) * (last - Number(r.cost));
    }
    const std::string change = cashChange.IsEmpty() ? std::string("0.00") : cashChange.str();

    const std::string newInitial = std::strcmp(initial.c_str(), "0.001") > 0 ? initial.str() : oldInitial;
    const std::string newProfit = AnsiString::Format("%.2f", profit).str();
    const std::string newCash = AnsiString::Format("%.2f", Number(cash) + Number(change)).str();
    book.PutChartHead("m_dblInitMoney", newInitial.c_str());
    book.PutChartHead("m_dbZSY", newProfit.c_str());
    book.PutChartHead("m_zzc", newCash.c_str());
}

long double CAssetBook::ReadTotals(double& marketValue, double& initial, double& cash, const TKnownPrices* known) const
{
    MAIN_THREAD_ONLY();
    const TBookView* book = View();
    if (book == nullptr) {
        // A book that cannot be loaded reads as one without entries.
        if (Exists())
            initial = cash = 0;
        return 0;
    }
    initial = Number(Normalised(book->initial));
    cash = Number(Normalised(book->cash));
    long double cost = 0;
    for (const Row& r : SixFieldRows(book->rows)) {
        const AnsiString id(r.goodsId);
        const AnsiString* given = nullptr;
        if (known != nullptr) {
            const auto it = known->find(static_cast<uint32_t>(std::atol(id.c_str())));
            if (it != known->end())
                given = &it->second;
        }
        AnsiString price = given != nullptr ? *given : m_Model.GetFieldText(id, 4);
        if (given == nullptr && price == "--")
            price = m_Model.GetFieldText(id, 0);
        const double quantity = static_cast<double>(Integer(r.quantity));
        marketValue += quantity * Number(price.str());
        cost += static_cast<long double>(quantity) * Number(r.cost);
    }
    return cost;
}

AnsiString CAssetBook::UpdateStartDate(const AnsiString& date)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    if (Open(book) != kBookLoaded)
        return StartDateFrom(m_KSVar.m_nMinDate.load(), date);
    return UpdateStartDate(book, date);
}

AnsiString CAssetBook::UpdateStartDate(CStockXml& next, const AnsiString& date)
{
    MAIN_THREAD_ONLY();
    // The book's own start, not the shared word: a curve build on its worker
    // stores into that word whatever the book held when it read it.
    const uint32_t kept = static_cast<uint32_t>(std::atol(next.GetDataSetAttribute("IMINDATE").c_str()));
    return StartDateFrom(kept, date);
}

AnsiString CAssetBook::StartDateFrom(uint32_t kept, const AnsiString& date)
{
    if (date.IsEmpty())
        return AnsiString(std::to_string(kept));
    const uint32_t d = static_cast<uint32_t>(std::atol(date.c_str()));
    if (kept != 0 && d >= kept && d > 0) {
        m_KSVar.m_nMinDate = kept;
        return AnsiString(std::to_string(kept));
    }
    m_KSVar.m_nMinDate = d;
    return date;
}

bool CAssetBook::Load(CStockXml& book) const
{
    MAIN_THREAD_ONLY();
    return Exists() && LoadBook(book, AssetBookPath);
}

const CAssetBook::TBookView* CAssetBook::View() const
{
    MAIN_THREAD_ONLY();
    // The stamp before the read: a file replaced in between is kept under
    // the older stamp and read again next time, never the other way round.
    const std::optional<TFileStamp> stamp = GetFileStamp(AssetBookPath);
    if (m_Kept && stamp && *stamp == m_KeptStamp)
        return m_Kept.get();
    m_Kept.reset();
    ++m_KeptVersion;
    CStockXml book;
    if (!stamp || !LoadBook(book, AssetBookPath))
        return nullptr;
    auto view = std::make_unique<TBookView>();
    view->initial = book.GetChartAttribute("m_dblInitMoney");
    view->cash = book.GetChartAttribute("m_zzc");
    view->startDate = book.GetDataSetAttribute("IMINDATE");
    view->rows = book.GetDataSet("", true, "set");
    m_Kept = std::move(view);
    m_KeptStamp = *stamp;
    return m_Kept.get();
}

// ---- one write per command ----

namespace {

std::atomic<void (*)(int)> g_WriteHook{nullptr};

void BeforeWrite(int write)
{
    if (void (*hook)(int) = g_WriteHook.load())
        hook(write);
}

const char* const kJournal = "journal";

std::string StepName(TBookStoreStep::TKind kind)
{
    return kind == TBookStoreStep::kTrade ? "trade" : kind == TBookStoreStep::kDeleteStock ? "delete" : "none";
}

void RemoveJournal(const std::string& journal)
{
    if (!DeleteFile(journal))
        PostLogText(AnsiString::Format("资产管理日志文件删除失败:%s", journal.c_str()), kProblemColour, 0);
}

}  // namespace

void SetBookWriteHookForTests(void (*hook)(int write)) { g_WriteHook.store(hook); }

bool CAssetBook::Commit(CStockXml& next, const TBookStoreStep& step, zxginfo* store)
{
    MAIN_THREAD_ONLY();
    if (step.kind == TBookStoreStep::kNone) {
        BeforeWrite(3);
        return Save(next);
    }
    if (store == nullptr)
        throw std::runtime_error("no trade store");

    // The journal: the new book as it will be written, and after it what the
    // store must hold first. The count of trades tells the next start
    // whether the trade went in.
    const std::string journal = JournalPath();
    next.AddNode(kJournal, nullptr, nullptr, rapidxml::node_element);
    const auto put = [&](const char* name, const std::string& value) {
        next.AddAttribute(name, value.c_str(), kJournal, rapidxml::node_element);
    };
    put("step", StepName(step.kind));
    put("trades", std::to_string(store->GetTrades().size()));
    put("code", step.code.str());
    put("price", AnsiString::Format("%.17g", step.price).str());
    put("shares", std::to_string(step.shares));
    put("tradedate", step.date.str());
    put("remark", step.remark.str());
    put("kind", std::to_string(step.tradeKind));
    BeforeWrite(1);
    const bool journalled = SaveBook(next, journal);
    next.RemoveNode(kJournal);
    if (!journalled)
        return false;

    int64_t trade = -1;
    try {
        BeforeWrite(2);
        if (step.kind == TBookStoreStep::kTrade)
            trade = store->AddTrade(step.code, step.price, step.shares, step.date, step.remark, step.tradeKind);
        else
            store->DeleteStock(step.code);
    } catch (...) {
        RemoveJournal(journal);
        throw;
    }

    BeforeWrite(3);
    if (!Save(next)) {
        if (trade >= 0)
            store->RemoveTrade(trade);
        RemoveJournal(journal);
        return false;
    }
    BeforeWrite(4);
    RemoveJournal(journal);
    return true;
}

std::string RecoverAssetBook(const std::string& bookPath, zxginfo& store)
{
    MAIN_THREAD_ONLY();
    const std::string journal = bookPath + ".journal";
    if (!FileExists(journal))
        return "";
    std::string text;
    CStockXml next;
    if (!LoadBook(next, journal) || next.GetNode(CXml::Path{kJournal}) == nullptr) {
        // A journal is replaced whole, so only a hand can damage it; the
        // book is as the last whole command left it.
        text = "资产管理: 未完成操作的记录无法读取, 已删除, 资产文件未改动";
        RemoveJournal(journal);
    } else {
        const std::string step = next.GetAttributeValue("step", kJournal);
        const AnsiString code(next.GetAttributeValue("code", kJournal));
        if (step == "trade") {
            const std::size_t before = static_cast<std::size_t>(
                std::strtoull(next.GetAttributeValue("trades", kJournal).c_str(), nullptr, 10));
            if (store.GetTrades().size() > before) {
                text = "资产管理: 上次中断的交易记录已在, 补写资产文件 (" + code.str() + ")";
            } else {
                store.AddTrade(code, Number(next.GetAttributeValue("price", kJournal)),
                    static_cast<int32_t>(std::atol(next.GetAttributeValue("shares", kJournal).c_str())),
                    AnsiString(next.GetAttributeValue("tradedate", kJournal)),
                    AnsiString(next.GetAttributeValue("remark", kJournal)),
                    static_cast<int32_t>(std::atol(next.GetAttributeValue("kind", kJournal).c_str())));
                text = "资产管理: 上次中断的交易已补记交易记录和资产文件 (" + code.str() + ")";
            }
        } else {
            store.DeleteStock(code);
            text = "资产管理: 上次中断的清除已补完交易记录和资产文件 (" + code.str() + ")";
        }
        next.RemoveNode(kJournal);
        if (SaveBook(next, bookPath)) {
            RemoveJournal(journal);
        } else {
            text += ", 资产文件写入失败, 下次启动再试";
        }
    }
    PostLogText(AnsiString(text), kProblemColour, 0);
    ConsoleWrite(text + "\n");
    return text;
}
