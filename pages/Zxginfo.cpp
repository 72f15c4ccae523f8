#include "pages/Zxginfo.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "marketdata/SaturatingMath.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/MoveFile.h"
#include "platform/TEvent.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"

using sqlite3x::sqlite3_command;
using sqlite3x::sqlite3_reader;
using sqlite3x::sqlite3_transaction;

namespace {

const char* const kCreateSpjgb =
    "create table spjgb(zqdm varchar default '' ,jyrq varchar default '' ,spj  numeric default 0.00 , "
    "CONSTRAINT users_pkey primary key (zqdm,jyrq));";
const char* const kCreateGpsyb =
    "create table gpsyb(id   integer PRIMARY KEY ,zqdm varchar default '' ,mmlb smallint   default 0 ,cbjg "
    "numeric default 0.00 ,cbsl int     default 0 ,sybl numeric default 0.00 ,syje numeric default 0.00 ,jyrq "
    "varchar default '' ,fhsl int     default 0 ,fhje numeric default 0.00 ,jrye numeric default 0.00 ,bz   "
    "varchar default '' );";

// The leading decimal digits of text as a number; 0 when there are none or
// they do not fit.
uint32_t LeadingNumber(std::string_view text)
{
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

int32_t ToInt32(double v)
{
    const int64_t n = SaturatingInt64(v);
    if (n > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (n < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}

// The price SaveClosePrices stores for g: the first of previous close, last
// price, previous-close field and open that is above 0.001. The caller holds
// g's lock.
double ClosePriceOf(const CGoods& g)
{
    const double open = g.GetFieldValue(1);
    double price = double(g.GetPreClose()) / double(g.GetPriceDivisor());
    if (price <= 0.001)
        price = g.GetFieldValue(4);
    if (price <= 0.001)
        price = g.GetFieldValue(0);
    if (price <= 0.001)
        price = open;
    return price;
}

// code's price in prices; null when prices is null or has none.
const double* GivenPrice(const std::map<std::string, double>* prices, const std::string& code)
{
    if (prices == nullptr)
        return nullptr;
    const auto it = prices->find(code);
    return it != prices->end() ? &it->second : nullptr;
}

// A code's latest price, of all and on or before a date.
const char* const kLatestPrice = "select spj from spjgb where zqdm=? order by jyrq desc limit 1;";
const char* const kPriceOnOrBefore = "select spj from spjgb where zqdm=? and jyrq<=? order by jyrq desc limit 1;";

// The columns the store's statements name, per table.
const std::vector<std::string> kSpjgbColumns = {"zqdm", "jyrq", "spj"};
const std::vector<std::string> kGpsybColumns = {"id", "zqdm", "mmlb", "cbjg", "cbsl", "syje", "jyrq", "bz"};

// How long a store another process holds is waited for: ten tries, a tenth
// of a second apart.
constexpr int kBusyTries = 10;
constexpr uint32_t kBusyStepMs = 100;

std::atomic<zxginfo*> g_pZxginfo{nullptr};
std::unique_ptr<zxginfo> g_Owned;  // main thread only

}  // namespace

std::string zxginfo::DefaultPath() { return ProgramPath("data\\test.db"); }

zxginfo::zxginfo(const std::string& path)
{
    // Another program holding the file (a second copy of this one, a
    // database browser) is waited for a little, on the program's clock;
    // after that the statement fails with SQLITE_BUSY and its batch rolls
    // back.
    m_Con.busy_retry([](int tries) {
        if (tries >= kBusyTries)
            return false;
        Sleep(kBusyStepMs);
        return true;
    });
    std::string failure;
    try {
        Open(path);
        return;
    } catch (const sqlite3x::database_error& e) {
        failure = e.what();
        if (e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT) {
            ReportOpenFailure(failure, "");
            return;
        }
    } catch (const std::exception& e) {
        ReportOpenFailure(e.what(), "");
        return;
    }
    // A file that is no readable trade store would fail every start for
    // ever: it is kept beside under a name that says so, and a fresh store
    // takes its place.
    try {
        m_Con.close();
    } catch (const std::exception&) {
    }
    const std::string aside = MoveAside(path);
    if (aside.empty()) {
        ReportOpenFailure(failure, "");
        return;
    }
    const std::string where = std::string("无法读取的交易记录库已改名保存为: ") + aside;
    try {
        Open(path);
    } catch (const std::exception& e) {
        ReportOpenFailure(failure + "\n" + where + "\n" + e.what(), "");
        return;
    }
    ReportOpenFailure(failure, where);
}

void zxginfo::Open(const std::string& path)
{
    // A missing database is made where it belongs, so the first run's
    // trades are kept; the data folder may not exist yet at this point of
    // the start-up.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        CreateFolders(path.substr(0, slash + 1));
    m_Con.open(GbkToUtf8(path));
    m_Con.execute("PRAGMA synchronous = OFF;");
    CheckReadable();
    const auto missing = [this](const char* table) {
        return m_Con.execute_int(std::string("select count(*) from sqlite_master where name='") + table + "';") == 0;
    };
    if (!missing("spjgb") && !missing("gpsyb"))
        return;
    // Two copies started at once both found a table missing and both made
    // it, and the later one failed ("table spjgb already exists"): the
    // tables are looked for again and made in one write transaction, which
    // the other copy waits for through the busy handler. A store that has
    // both is only read, so one the user cannot write still opens.
    m_Con.execute("begin immediate;");
    try {
        if (missing("spjgb"))
            m_Con.execute(kCreateSpjgb);
        if (missing("gpsyb"))
            m_Con.execute(kCreateGpsyb);
        m_Con.execute("commit;");
    } catch (...) {
        try {
            m_Con.execute("rollback;");
        } catch (...) {
            // The connection ends the transaction when it closes.
        }
        throw;
    }
}

void zxginfo::CheckReadable()
{
    {
        // Damage beyond the first page (a file cut short) shows only here.
        sqlite3_command check(m_Con, "PRAGMA quick_check(1);");
        sqlite3_reader reader = check.execute_reader();
        if (!reader.read() || reader.get_string(0) != "ok")
            throw sqlite3x::database_error("database disk image is malformed", SQLITE_CORRUPT);
    }
    // Another program's database: the two tables, when there, must have the
    // columns the store reads and writes, and nothing else may be in it.
    std::vector<std::string> tables;
    {
        sqlite3_command list(m_Con, "select name from sqlite_master where type='table';");
        sqlite3_reader reader = list.execute_reader();
        while (reader.read())
            if (reader.get_string(0).rfind("sqlite_", 0) != 0)  // SQLite's own
                tables.push_back(reader.get_string(0));
    }
    for (const std::string& table : tables) {
        const std::vector<std::string>* wanted = table == "spjgb" ? &kSpjgbColumns
            : table == "gpsyb"                                    ? &kGpsybColumns
                                                                  : nullptr;
        if (wanted == nullptr)
            throw sqlite3x::database_error(("not a trade store: table " + table).c_str(), SQLITE_NOTADB);
        std::vector<std::string> columns;
        sqlite3_command info(m_Con, "PRAGMA table_info(" + table + ");");
        sqlite3_reader reader = info.execute_reader();
        while (reader.read())
            columns.push_back(reader.get_string(1));
        for (const std::string& column : *wanted)
            if (std::find(columns.begin(), columns.end(), column) == columns.end())
                throw sqlite3x::database_error(
                    ("not a trade store: table " + table + " without " + column).c_str(), SQLITE_NOTADB);
    }
}

std::string zxginfo::MoveAside(const std::string& path)
{
    for (int n = 0; n < 100; ++n) {
        const std::string aside = path + ".damaged" + (n == 0 ? std::string() : std::to_string(n));
        if (FileExists(aside) || FileExists(aside + "-journal"))
            continue;
        if (!MoveFileNoReplace(path, aside))
            return "";
        // SQLite would roll a leftover journal into the fresh file: it goes
        // with the file it belongs to.
        for (const char* companion : {"-journal", "-wal", "-shm"})
            if (FileExists(path + companion))
                MoveFileNoReplace(path + companion, aside + companion);
        return aside;
    }
    return "";
}

void zxginfo::ReportOpenFailure(const std::string& message, const std::string& where)
{
    std::string text = std::string("Exception Occured: <创建文件>") + message;
    if (!where.empty())
        text += "\n" + where;
    ConsoleWriteError(text + "\n");
    ShowMessage(text);
}

zxginfo::~zxginfo() = default;

class zxginfo::TPriceWriter {
public:
    explicit TPriceWriter(sqlite3x::sqlite3_connection& con)
        : m_Same(con, "select spj=? from spjgb where zqdm=? and jyrq=?;"),
          m_Update(con, "update spjgb set spj=? where zqdm=? and jyrq=?;"),
          m_Insert(con, "insert into spjgb (zqdm,jyrq,spj) values(?,?,?);")
    {
    }

    void Upsert(const std::string& code, const std::string& date, double price)
    {
        // The comparison is SQLite's own, under the column's affinity, so
        // "the same" means what an update would store: a close saved again
        // each time its chart arrives costs one look-up and no write.
        m_Same.bind(1, price);
        m_Same.bind(2, code);
        m_Same.bind(3, date);
        bool stored = false, same = false;
        {
            sqlite3_reader reader = m_Same.execute_reader();
            if (reader.read()) {
                stored = true;
                same = reader.get_int(0) == 1;
            }
        }
        if (same)
            return;
        sqlite3_command& write = stored ? m_Update : m_Insert;
        if (stored) {
            write.bind(1, price);
            write.bind(2, code);
            write.bind(3, date);
        } else {
            write.bind(1, code);
            write.bind(2, date);
            write.bind(3, price);
        }
        write.execute();
    }

private:
    sqlite3_command m_Same;
    sqlite3_command m_Update;
    sqlite3_command m_Insert;
};

void zxginfo::SaveClosePrices()
{
    const std::vector<AnsiString> codes = KSVar.GetCodes();
    CGlobalVar* model = GetGlobalVar();
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_transaction trans(m_Con);
    TPriceWriter writer(m_Con);
    for (const AnsiString& code : codes) {
        const uint32_t id = LeadingNumber(code.view());
        CGoods* goods = model != nullptr ? model->FindGoods(id) : nullptr;
        if (goods == nullptr)
            continue;
        const uint32_t date = model->TradeDate.load();
        double price;
        {
            TCriticalSectionHolder goodsHold(goods->m_Lock);
            price = ClosePriceOf(*goods);
        }
        writer.Upsert(std::to_string(id), std::to_string(int32_t(date)), price);
    }
    trans.commit();
}

void zxginfo::SaveDayClosePrices()
{
    StockDayListProvider provider;
    {
        std::lock_guard<std::mutex> hold(m_ProviderLock);
        provider = m_Provider;
    }
    SaveDayClosePrices(provider ? provider() : std::vector<CLSSYChartData::ChartData>());
}

void zxginfo::SaveDayClosePrices(const std::vector<CLSSYChartData::ChartData>& points)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_transaction trans(m_Con);
    TPriceWriter writer(m_Con);
    for (const CLSSYChartData::ChartData& p : points)
        writer.Upsert(std::to_string(p.first), std::to_string(int32_t(p.date)), p.value);
    trans.commit();
}

void zxginfo::UpsertClosePrice(uint32_t goodsId, int32_t date, double price)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    TPriceWriter(m_Con).Upsert(std::to_string(goodsId), std::to_string(date), price);
}

void zxginfo::GetDateRange(const AnsiString& code, AnsiString& maxDate, AnsiString& minDate)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_command cmd(m_Con, "select max(jyrq), min(jyrq) from spjgb where zqdm=?;");
    cmd.bind(1, code.str());
    sqlite3_reader reader = cmd.execute_reader();
    if (reader.read()) {
        maxDate = reader.get_string(0);
        minDate = reader.get_string(1);
    }
}

long double zxginfo::GetProfitAt(const AnsiString& code, double cost, uint32_t shares, const AnsiString& date)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    return ProfitLocked(code.str(), cost, shares, date.str());
}

long double zxginfo::ProfitLocked(const std::string& code, double cost, uint32_t shares, const std::string& date)
{
    // The latest price on or before the date in one look-up: dates are
    // yyyymmdd texts of one length, so their text order is their date order,
    // and the primary key (zqdm, jyrq) serves the search.
    const bool latest = date.empty();
    sqlite3_command cmd(m_Con, latest ? kLatestPrice : kPriceOnOrBefore);
    return ProfitOf(cmd, code, cost, shares, latest ? nullptr : &date);
}

long double zxginfo::ProfitOf(
    sqlite3_command& cmd, const std::string& code, double cost, uint32_t shares, const std::string* date)
{
    cmd.bind(1, code);
    if (date != nullptr)
        cmd.bind(2, *date);
    sqlite3_reader reader = cmd.execute_reader();
    if (!reader.read())
        return 0;
    return ProfitAtPrice(reader.get_double(0), cost, shares);
}

long double zxginfo::ProfitAtPrice(double price, double cost, uint32_t shares)
{
    if (!(price > 0.00001))
        return 0;
    return (static_cast<long double>(price) - cost) * shares;
}

int64_t zxginfo::AddTrade(const AnsiString& code, double price, int32_t shares, const AnsiString& date,
    const AnsiString& remark, int32_t kind)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_command cmd(m_Con, "insert into gpsyb (zqdm,mmlb,cbjg,cbsl,syje,jyrq,bz) values(?,?,?,?,?,?,?);");
    cmd.bind(1, code.str());
    cmd.bind(2, int(kind));
    cmd.bind(3, price);
    cmd.bind(4, int(shares));
    cmd.bind(5, 0.0);
    cmd.bind(6, date.str());
    cmd.bind(7, remark.str());
    cmd.execute();
    return m_Con.execute_int("select last_insert_rowid();");
}

void zxginfo::RemoveTrade(int64_t rowId)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_command cmd(m_Con, "delete from gpsyb where rowid=?;");
    cmd.bind(1, rowId);
    cmd.execute();
}

void zxginfo::DeleteStock(const AnsiString& code)
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    sqlite3_transaction trans(m_Con);
    if (code.IsEmpty()) {
        m_Con.execute("delete from gpsyb;");
        m_Con.execute("delete from spjgb;");
    } else {
        for (const char* sql : {"delete from gpsyb where zqdm=?;", "delete from spjgb where zqdm=?;"}) {
            sqlite3_command cmd(m_Con, sql);
            cmd.bind(1, code.str());
            cmd.execute();
        }
    }
    trans.commit();
}

AnsiString zxginfo::GetPortfolioValue(std::vector<gplist> trades, uint32_t date, double base, double& total,
    bool signedPercent, const std::map<std::string, double>* datePrices)
{
    const std::string dateText = std::to_string(date);
    long double sum = 0;
    // A quote push values the book at the prices it shows: with every price
    // given, nothing is read and the lock is never taken, so the main thread
    // does not wait for the curve worker's batch under way nor for another
    // process holding the file. A curve build asks this at every point for
    // every trade: its reads share one statement in one read transaction,
    // so that SQLite takes and checks the file's lock once, not per trade.
    std::unique_lock<CTurnMutex> hold(m_Lock, std::defer_lock);
    sqlite3_transaction reading(m_Con, false);
    std::optional<sqlite3_command> priceOn;
    for (const gplist& t : trades) {
        if (LeadingNumber(t.jyrq) > date)
            continue;
        // A price of the date itself is the latest on or before it.
        const double* given = GivenPrice(datePrices, t.zqdm);
        if (given == nullptr && !priceOn) {
            hold.lock();
            reading.begin();
            priceOn.emplace(m_Con, kPriceOnOrBefore);
        }
        const long double p = given != nullptr ? ProfitAtPrice(*given, t.cbjg, static_cast<uint32_t>(t.cbsl))
                                               : ProfitOf(*priceOn, t.zqdm, t.cbjg, static_cast<uint32_t>(t.cbsl), &dateText);
        if (t.mmlb == 1)
            sum -= p;
        else
            sum += p;
    }
    if (priceOn) {
        priceOn.reset();
        reading.commit();
    }
    const double value = static_cast<double>(sum);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    total = std::strtod(text, nullptr);
    // A book without capital has no ratio; the division would print inf or nan.
    const double ratio = base > 0 ? value / base * 100 : 0.0;
    std::snprintf(text, sizeof text, signedPercent ? "%+.4f%%" : "%.3f", ratio);
    return AnsiString(text);
}

std::vector<gplist> zxginfo::GetTrades()
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    std::vector<gplist> rows;
    sqlite3_command cmd(m_Con, "select zqdm, mmlb,cbjg,cbsl,syje,jyrq from gpsyb;");
    sqlite3_reader reader = cmd.execute_reader();
    while (reader.read()) {
        gplist row;
        row.zqdm = reader.get_string(0);
        row.mmlb = ToInt32(reader.get_double(1));
        row.cbjg = reader.get_double(2);
        row.cbsl = reader.get_int(3);
        row.syje = reader.get_double(4);
        row.jyrq = reader.get_string(5);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<uint32_t> zxginfo::GetStockCodes()
{
    std::lock_guard<CTurnMutex> hold(m_Lock);
    std::vector<uint32_t> codes;
    sqlite3_command cmd(m_Con, "select distinct zqdm from gpsyb;");
    sqlite3_reader reader = cmd.execute_reader();
    while (reader.read())
        codes.push_back(LeadingNumber(reader.get_string(0)));
    return codes;
}

void zxginfo::SetStockDayListProvider(StockDayListProvider provider)
{
    std::lock_guard<std::mutex> hold(m_ProviderLock);
    m_Provider = std::move(provider);
}

zxginfo* GetZxginfo() { return g_pZxginfo.load(); }

zxginfo* StartZxginfo()
{
    g_Owned = std::make_unique<zxginfo>(zxginfo::DefaultPath());
    g_pZxginfo.store(g_Owned.get());
    return g_Owned.get();
}

void StopZxginfo()
{
    g_pZxginfo.store(nullptr);
    g_Owned.reset();
}
