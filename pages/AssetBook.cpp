#include "pages/AssetBook.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/CSmartLog.h"
#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

const char* const kCaption = "个人资产管理器";
constexpr std::uint16_t kProblemColour = 12;

// One six-field row: goods id, name, quantity and cost as the book holds
// them.
struct Row {
    std::string goodsId;
    std::string name;
    std::string quantity;
    std::string cost;
};

// The rows of the book that split into exactly six fields.
std::vector<Row> ReadRows(CStockXml& book)
{
    std::vector<Row> rows;
    for (const std::string& joined : book.GetDataSet("", true, "set")) {
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        rows.push_back(Row{f[1], f[2], f[3], f[4]});
    }
    return rows;
}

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

}  // namespace

bool CAssetBook::CreateAssetBook(const AnsiString& initial)
{
    MAIN_THREAD_ONLY();
    if (Exists())
        return false;
    CStockXml book;
    book.PutChartHead("caption", kCaption);
    book.PutChartHead("m_dblInitMoney", initial.c_str());
    book.PutChartHead("m_dbZSY", "0");
    book.PutChartHead("m_zzc", initial.c_str());
    book.PutDataSetHead("INUM", "0");
    book.PutDataSetHead("IMINDATE", "");
    return SaveBook(book, AssetBookPath);
}

bool CAssetBook::PutPositionRow(const AnsiString& date, const AnsiString& startDate, const AnsiString& goodsId,
    const AnsiString& name, const AnsiString& quantity, const AnsiString& cost, bool adjusted)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    if (Exists())
        LoadBook(book, AssetBookPath);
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
    std::vector<SNodeStr> keys{{"date", key}};
    std::vector<SNodeStr> values{{"value", name.str() + "," + quantity.str() + "," + cost.str() + "," + baseDate}};
    book.PutDataSet(keys, values, "set", nullptr);
    return SaveBook(book, AssetBookPath);
}

bool CAssetBook::RemovePositionRow(const AnsiString& key)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    if (!Exists() || !LoadBook(book, AssetBookPath))
        return true;
    while (book.IsFindDataSet(key.c_str(), "date", "set"))
        book.RemoveDataSet(key.c_str(), "date", "set");
    return SaveBook(book, AssetBookPath);
}

bool CAssetBook::UpdateCash(char kind, uint32_t quantity, double price, double salePrice, uint32_t saleQuantity)
{
    MAIN_THREAD_ONLY();
    double marketValue = 0;
    double initial = 0;
    double cash = 0;
    ReadTotals(marketValue, initial, cash);

    CStockXml book;
    if (Exists())
        LoadBook(book, AssetBookPath);
    const double moved = kind == 'S' ? cash + static_cast<double>(saleQuantity) * salePrice
                                     : cash - static_cast<double>(quantity) * price;
    std::string text = AnsiString::Format("%.f", moved).str();
    if (!(Number(text) >= 0.000001))
        text = "0.00";
    book.PutChartHead("m_zzc", text.c_str());
    return SaveBook(book, AssetBookPath);
}

bool CAssetBook::UpdateTotals(const AnsiString& cashChange, const AnsiString& initial)
{
    MAIN_THREAD_ONLY();
    CStockXml book;
    if (!Exists() || !LoadBook(book, AssetBookPath))
        return true;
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
    return SaveBook(book, AssetBookPath);
}

long double CAssetBook::ReadTotals(double& marketValue, double& initial, double& cash) const
{
    MAIN_THREAD_ONLY();
    if (!Exists())
        return 0;
    CStockXml book;
    LoadBook(book, AssetBookPath);
    initial = Number(Normalised(book.GetChartAttribute("m_dblInitMoney")));
    cash = Number(Normalised(book.GetChartAttribute("m_zzc")));
    long double cost = 0;
    for (const Row& r : ReadRows(book)) {
        const AnsiString id(r.goodsId);
        AnsiString price = m_Model.GetFieldText(id, 4);
        if (price == "--")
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
    const uint32_t kept = m_KSVar.m_nMinDate.load();
    if (date.IsEmpty())
        return AnsiString(std::to_string(kept));
    const uint32_t d = static_cast<uint32_t>(std::atol(date.c_str()));
    if (kept != 0 && d >= kept && d > 0)
        return AnsiString(std::to_string(kept));
    m_KSVar.m_nMinDate = d;
    return date;
}

bool CAssetBook::Load(CStockXml& book) const
{
    MAIN_THREAD_ONLY();
    return Exists() && LoadBook(book, AssetBookPath);
}
