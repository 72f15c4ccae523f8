#pragma once
// The trade-record store: the user's own buys and sales and the closing
// prices that value them, in the SQLite database data/test.db beside the
// program. Two tables, created by exactly these statements when missing:
//   spjgb  closing prices, one per (zqdm goods id text, jyrq yyyymmdd text)
//   gpsyb  trades: zqdm, mmlb (0 buy, 1 sale), cbjg price, cbsl shares,
//          syje (always 0), jyrq date text, bz remark ("" buy, "S" sale)
// Codes are the decimal texts of goods ids and dates the decimal texts of
// yyyymmdd numbers, as the columns store them; every value is bound, never
// pasted into the SQL.
//
// Threads: the main thread and the curve service's worker use the one store.
// Every public operation takes m_Lock for its whole run (a non-recursive
// mutex: no operation calls another public one), in the order the threads
// asked for it: the worker's batches come back to back, and a caller that
// asked meanwhile goes before the next one. Lock order: m_Lock, then a
// goods' m_Lock (SaveClosePrices); SQLite is never called under a goods lock.
//
// Failure: every error of SQLite or of the wrapper reaches the caller as
// sqlite3x::database_error (std::out_of_range for a column index); a batch
// (SaveClosePrices, SaveDayClosePrices, DeleteStock) that fails part-way is
// rolled back whole, and a process killed during one leaves it undone.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/KSRecords.h"  // CLSSYChartData::ChartData
#include "pages/sqlite3x.h"
#include "platform/AnsiString.h"

// One trade row as GetTrades returns it and GetPortfolioValue takes it.
struct gplist {
    int32_t id = -1;  // not read from the table
    std::string zqdm;
    int32_t mmlb = -1;
    double cbjg = 0;
    int32_t cbsl = 0;
    double syje = 0;
    std::string jyrq;
};

// The held stocks' received day closes (goods id, yyyymmdd, close), copied
// for SaveDayClosePrices. Called on the thread that saves, without the
// store's lock held.
using StockDayListProvider = std::function<std::vector<CLSSYChartData::ChartData>()>;

// A mutex handed out in the order it was asked for. A thread that unlocks
// and at once locks again (a worker going from one batch to the next) waits
// behind every thread that asked meanwhile, so a waiter waits for the holds
// ahead of it and no more; a plain mutex lets the worker take it again before
// the woken waiter runs, batch after batch. Any thread; not recursive.
class CTurnMutex {
public:
    void lock()
    {
        std::unique_lock<std::mutex> hold(m_Guard);
        const uint64_t mine = m_Next++;
        m_Turn.wait(hold, [&] { return m_Serving == mine; });
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> hold(m_Guard);
            ++m_Serving;
        }
        m_Turn.notify_all();
    }
    // The holder and the threads waiting for their turn, now. Any thread.
    uint64_t Queued() const
    {
        std::lock_guard<std::mutex> hold(m_Guard);
        return m_Next - m_Serving;
    }

private:
    mutable std::mutex m_Guard;
    std::condition_variable m_Turn;
    uint64_t m_Next = 0;     // guarded by m_Guard: the next turn handed out
    uint64_t m_Serving = 0;  // guarded by m_Guard: the turn that may hold it
};

class zxginfo {
public:
    // data/test.db under the program's folder (GBK).
    static std::string DefaultPath();

    // Opens the database at path (a GBK path; SQLite is given its UTF-8
    // form), creating the file and its folder when missing, turns off the
    // sync on commit ("PRAGMA synchronous = OFF;") and creates each table
    // that is missing. Any failure is caught here: "Exception Occured:
    // <创建文件>" and the error's text go to standard error and into a
    // message box, and the store stays unusable (its operations throw).
    // A file that is not a readable trade store (not a database, damaged,
    // or another program's tables) is first kept beside as
    // "<path>.damaged" (then ".damaged1"...) with its journal, and a fresh
    // store is made: the box then says so on a second line, with the name
    // kept. A store another process holds is waited for about a second
    // (every operation waits so, on the program's clock) and then reported
    // as the other failures are, the file left alone. Main thread.
    explicit zxginfo(const std::string& path);
    // Closes the database.
    ~zxginfo();
    zxginfo(const zxginfo&) = delete;
    zxginfo& operator=(const zxginfo&) = delete;

    // In one transaction, for each held code of the data-centre store whose
    // goods is in the model: the goods' price of the model's trading date,
    // the first above 0.001 of previous close (GetPreClose / divisor), last
    // price, previous-close field and open (read under the goods' lock, all
    // four may be 0), upserted. Codes without a goods, and all codes without
    // a model, are skipped.
    void SaveClosePrices();
    // In one transaction, upserts every point of the provider's list in its
    // order; nothing when no provider is set. In these batches and in
    // UpsertClosePrice a price equal to the one stored is not written again:
    // a batch of prices already stored leaves the file untouched.
    void SaveDayClosePrices();
    // In one transaction, upserts every point {goods id, yyyymmdd, close} of
    // points in its order.
    void SaveDayClosePrices(const std::vector<CLSSYChartData::ChartData>& points);
    // The price of goodsId on date, replacing the one stored before.
    void UpsertClosePrice(uint32_t goodsId, int32_t date, double price);

    // The greatest and least stored date texts of code; "" and "" when it has
    // no price.
    void GetDateRange(const AnsiString& code, AnsiString& maxDate, AnsiString& minDate);
    // (price - cost) × shares, the price being code's latest stored price on
    // or before date (the latest of all when date is ""); 0 when there is no
    // such price or it is not above 0.00001.
    long double GetProfitAt(const AnsiString& code, double cost, uint32_t shares, const AnsiString& date);

    // Stores one trade: kind 0 buy (remark ""), 1 sale (remark "S").
    // Returns the stored row's id, for RemoveTrade.
    int64_t AddTrade(const AnsiString& code, double price, int32_t shares, const AnsiString& date,
        const AnsiString& remark, int32_t kind);
    // Takes back the trade AddTrade stored under rowId (a booking that could
    // not be completed); nothing when there is no such row.
    void RemoveTrade(int64_t rowId);
    // Removes the trades and prices of code, or of every code when it is "",
    // in one transaction.
    void DeleteStock(const AnsiString& code);

    // Sums GetProfitAt on date over the trades not dated after it (sales
    // subtracted). total receives the sum rounded to three decimals. Returns
    // sum ÷ base × 100 as "%.3f", or with signedPercent as "%+.4f%"
    // ("-0.0250%"); a base of 0 or less gives a ratio of 0.
    // datePrices (may be null): prices of date by code text, valued as if
    // each were stored on date before the call (prices handed over to be
    // saved elsewhere that may not be stored yet). The prices are read in
    // one read transaction: one state of the file, whatever another
    // process writes meanwhile. With a price given for every trade counted,
    // nothing is read and the store's lock is not taken.
    AnsiString GetPortfolioValue(std::vector<gplist> trades, uint32_t date, double base, double& total,
        bool signedPercent, const std::map<std::string, double>* datePrices = nullptr);
    // Every trade row, in the table's order.
    std::vector<gplist> GetTrades();
    // The distinct codes of the trades as numbers (0 for a text without
    // leading digits), in SQLite's order.
    std::vector<uint32_t> GetStockCodes();

    // Where SaveDayClosePrices reads the held stocks' day list; empty
    // function: none. Any thread.
    void SetStockDayListProvider(StockDayListProvider provider);

private:
    // The constructor's steps: open, check and complete the schema (throws
    // what SQLite throws; SQLITE_CORRUPT or SQLITE_NOTADB for a file that
    // is no readable trade store), move a file aside (its new name; "" when
    // it could not be moved), and the report.
    void Open(const std::string& path);
    void CheckReadable();
    static std::string MoveAside(const std::string& path);
    static void ReportOpenFailure(const std::string& message, const std::string& where);

    // One batch's price writes: its statements prepared once for the batch
    // (a batch of a stock's day closes is hundreds of rows, and the main
    // thread waits for a batch under way), and a price equal to the one
    // stored left as it is. Lives under m_Lock, on the caller's stack.
    class TPriceWriter;
    // The operations' bodies; the caller holds m_Lock.
    long double ProfitLocked(const std::string& code, double cost, uint32_t shares, const std::string& date);
    // The same with cmd, a price look-up prepared by the caller (the latest
    // of all when date is null).
    static long double ProfitOf(
        sqlite3x::sqlite3_command& cmd, const std::string& code, double cost, uint32_t shares, const std::string* date);
    // The profit of shares at cost valued at price (0 for a price not above
    // 0.00001). Any thread.
    static long double ProfitAtPrice(double price, double cost, uint32_t shares);

    CTurnMutex m_Lock;
    sqlite3x::sqlite3_connection m_Con;  // guarded by m_Lock

    std::mutex m_ProviderLock;
    StockDayListProvider m_Provider;  // guarded by m_ProviderLock
};

// The program's store: the one StartZxginfo built, until StopZxginfo; null
// otherwise. Any thread.
zxginfo* GetZxginfo();
// Builds the program's store on DefaultPath() (start-up, main thread, before
// the model makes its folders).
zxginfo* StartZxginfo();
// Destroys it (end of the program, main thread, after every thread that uses
// it has stopped).
void StopZxginfo();
