/*
 * Checks a SQLite-backed store of trades and closing prices by driving it through its public calls
 * and then reading the same file through a separate connection. The fixture opens the store
 * lazily, so a test can first put a file, a folder or a lock in its way, and dropping the store
 * and asking again plays a restart. Lock tests start a second process that takes the file
 * exclusively and trade single bytes with it, so each side moves only when the other has reached a
 * known point. Where waiting matters, a test clock replaces the real one and is advanced only
 * after the lock is gone. Global state (desktop backend, clock, held codes) is put back by the
 * tests that change it.
 */
#include "pages/Zxginfo.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/testing/ChildTest.h"
#include "platform/tests/TestFolder.h"

using sqlite3x::sqlite3_command;
using sqlite3x::sqlite3_connection;
using sqlite3x::sqlite3_reader;

namespace {

// SQLite keeps the text of a CREATE TABLE statement in sqlite_master, inner spacing included. The
// schemas are compared as whole strings, so even the double blanks here matter.
const char* const kSpjgbSql =
    "CREATE TABLE spjgb(zqdm varchar default '' ,jyrq varchar default '' ,spj  numeric default 0.00 , "
    "CONSTRAINT users_pkey primary key (zqdm,jyrq))";
const char* const kGpsybSql =
    "CREATE TABLE gpsyb(id   integer PRIMARY KEY ,zqdm varchar default '' ,mmlb smallint   default 0 ,cbjg "
    "numeric default 0.00 ,cbsl int     default 0 ,sybl numeric default 0.00 ,syje numeric default 0.00 ,jyrq "
    "varchar default '' ,fhsl int     default 0 ,fhje numeric default 0.00 ,jrye numeric default 0.00 ,bz   "
    "varchar default '' )";

// A store on <temp>/data/test.db, and a second connection that looks at the
// file behind the store's back.
struct StoreTest : ::testing::Test {
    // The data folder does not exist when a test begins; the store makes it when it opens the
    // file.
    std::string Path() const { return folder.Path() + "data/test.db"; }
    // Opens the store on first use, so a test can prepare the path beforehand. After store.reset()
    // the next call opens the file anew. Creation has no lock around it: tests with threads call
    // this once on the main thread before they start any.
    zxginfo& Store()
    {
        if (!store)
            store = std::make_unique<zxginfo>(Path());
        return *store;
    }
    // Returns the first column of every row as text, so a price stored as 10.0 comes back as "10".
    // The connection lives only for the call and holds no lock on the file afterwards.
    std::vector<std::string> Column(const std::string& sql)
    {
        sqlite3_connection con;
        con.open(Path());
        sqlite3_command cmd(con, sql);
        sqlite3_reader reader = cmd.execute_reader();
        std::vector<std::string> values;
        while (reader.read())
            values.push_back(reader.get_string(0));
        return values;
    }
    int Count(const std::string& sql)
    {
        sqlite3_connection con;
        con.open(Path());
        return con.execute_int(sql);
    }

    // Declared before the store, so it is destroyed after it: the store has closed its file by the
    // time the folder object goes.
    TestFolder folder;
    std::unique_ptr<zxginfo> store;
};

TEST_F(StoreTest, TheFirstStartMakesTheFileWithItsFolderAndTheSecondKeepsWhatTheFirstStored)
{
    // Shows that the folder is the store's work and not the fixture's.
    ASSERT_FALSE(std::filesystem::exists(folder.Path() + "data"));
    Store().AddTrade("600000", 10.5, 100, "20240102", "", 0);
    store.reset();
    ASSERT_TRUE(std::filesystem::exists(Path()));
    // In name order, gpsyb before spjgb, as the query returns them. The index SQLite makes for the
    // primary key of spjgb has type 'index' and so is not in the result.
    const std::vector<std::string> schemas = {kGpsybSql, kSpjgbSql};
    EXPECT_EQ(Column("select sql from sqlite_master where type='table' order by name;"), schemas);

    // This opens the existing file; the one trade proves that the tables were not made afresh.
    EXPECT_EQ(Store().GetTrades().size(), 1u);
    store.reset();
    EXPECT_EQ(Column("select sql from sqlite_master where type='table' order by name;"), schemas);
}

TEST_F(StoreTest, ADatabaseThatCannotBeOpenedIsReportedAndEveryOperationThenFails)
{
    auto owned = std::make_unique<THeadlessBackend>();
    // Taken before the pointer is moved away, so the test can still read the boxes. It is valid
    // only while the backend stays installed.
    THeadlessBackend& backend = *owned;
    SetDesktopBackend(std::move(owned));
    std::filesystem::create_directories(Path());  // a folder where the file should be

    testing::internal::CaptureStderr();
    Store();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(backend.Boxes().size(), 1u);
    const std::string shown = backend.Boxes()[0].text;
    // rfind with position 0 can match only at the start, so this is a "begins with" check. The
    // next line asks for more text after the prefix, that is, the reason for the failure.
    EXPECT_EQ(shown.rfind("Exception Occured: <创建文件>", 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("Exception Occured: <创建文件>").size());
    // The box gets GBK text, while stderr gets the same message in UTF-8 with a newline.
    EXPECT_EQ(err, GbkToUtf8(shown) + "\n");

    // The failed opening does not throw from the constructor; the store object exists, and the
    // error comes out of each operation instead.
    EXPECT_THROW(Store().GetTrades(), sqlite3x::database_error);
    EXPECT_THROW(Store().UpsertClosePrice(600000, 20240102, 1.0), sqlite3x::database_error);
    store.reset();
    SetDesktopBackend(nullptr);
}

namespace {

// Reads the file unchanged, in binary mode. A file that cannot be opened gives an empty string,
// not an error.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content and makes its folder if needed. The stream is a temporary, so it is
// flushed and closed before the function returns.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// Each case puts other bytes where the store belongs and expects the same outcome: one message,
// the old bytes under a new name, and a working empty store at the path.
TEST_F(StoreTest, AFileThatIsNoReadableTradeStoreIsKeptBesideAndAFreshStoreTakesItsPlace)
{
    // A store with enough rows to fill many pages, to cut short.
    std::string whole;
    {
        Store();
        // 400 codes with one trade and six closes each (20240102 to 20240107) make 2800 rows.
        for (uint32_t code = 600000; code < 600400; ++code) {
            Store().AddTrade(std::to_string(code), 10.5, 100, "20240102", "", 0);
            for (int32_t date = 20240102; date < 20240108; ++date)
                Store().UpsertClosePrice(code, date, 10.25);
        }
        // Closes the store before its bytes are read, and before the file is removed under it.
        store.reset();
        whole = FileBytes(Path());
        // More than 49152 bytes, so a third is still over 16384: the cut copy keeps a valid header
        // and first page but lacks pages that the header counts on.
        ASSERT_GT(whole.size(), 12u * 4096);
        std::filesystem::remove(Path());
    }
    std::string foreign;
    {
        sqlite3_connection con;
        // SQLite does not create folders, so this makes the data folder. An empty file is a valid
        // empty database to it.
        WriteBytes(Path(), "");
        con.open(Path());
        con.execute("create table users(name text, password text);");
        con.execute("insert into users values('a','b');");
        con.close();
        foreign = FileBytes(Path());
        std::filesystem::remove(Path());
    }
    std::string alien;
    {
        sqlite3_connection con;
        // The folder is still there from the block above, so opening can create the file itself.
        con.open(Path());
        // The table has the store's own name but other columns, so a check by name alone would
        // accept it.
        con.execute("create table spjgb(code text, price real);");
        con.close();
        alien = FileBytes(Path());
        std::filesystem::remove(Path());
    }
    // 200 lines of 32 bytes make 6400 bytes, well past SQLite's 100-byte header, whose opening
    // text does not match.
    std::string notes;
    for (int i = 0; i < 200; ++i)
        notes += "these are notes, not a database\n";

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a database", notes},
        {"cut to a third", whole.substr(0, whole.size() / 3)},
        {"another program's tables", foreign},
        {"a price table of another shape", alien},
    };
    for (const auto& c : cases) {
        WriteBytes(Path(), c.bytes);
        // Takes the first choice of name, so the unreadable file has to go to ".damaged1" and this
        // one must survive.
        WriteBytes(Path() + ".damaged", "an earlier one");
        auto owned = std::make_unique<THeadlessBackend>();
        THeadlessBackend& backend = *owned;
        SetDesktopBackend(std::move(owned));
        testing::internal::CaptureStderr();
        Store();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(backend.Boxes().size(), 1u) << c.name;
        const std::string shown = backend.Boxes()[0].text;
        EXPECT_EQ(shown.rfind("Exception Occured: <创建文件>", 0), 0u) << c.name << ": " << shown;
        // The message ends by telling the user the full new name; the reason from SQLite stands
        // between the prefix and this tail, so only both ends are compared.
        const std::string where = "\n无法读取的交易记录库已改名保存为: " + Path() + ".damaged1";
        ASSERT_GT(shown.size(), where.size()) << c.name;
        EXPECT_EQ(shown.substr(shown.size() - where.size()), where) << c.name << ": " << shown;
        EXPECT_EQ(err, GbkToUtf8(shown) + "\n") << c.name;
        EXPECT_EQ(FileBytes(Path() + ".damaged1"), c.bytes) << c.name << ": kept as it was";
        EXPECT_EQ(FileBytes(Path() + ".damaged"), "an earlier one") << c.name;

        // The fresh store works, and keeps what it stores over a restart.
        Store().AddTrade("600000", 10.5, 100, "20240102", "", 0);
        store.reset();
        EXPECT_EQ(Store().GetTrades().size(), 1u) << c.name;
        // Still the one box from the first opening: the restart found a store it could read.
        EXPECT_EQ(backend.Boxes().size(), 1u) << c.name << ": the next start is quiet";
        store.reset();
        SetDesktopBackend(nullptr);
        // With all three names free again, the next case also ends at ".damaged1".
        for (const char* suffix : {"", ".damaged", ".damaged1"})
            std::filesystem::remove(Path() + suffix);
    }
}

// The child: holds the store's file locked until the parent says.
TEST(StoreLock, DISABLED_HoldTheFileLocked)
{
    // There is a channel only when a parent test started this process; in a run of its own the
    // test skips.
    TParentChannel* parent = ParentChannel();
    if (parent == nullptr)
        GTEST_SKIP() << "run by AStoreAnotherProcessHoldsIsWaitedForReportedAndLeftAlone";
    sqlite3_connection con;
    con.open(parent->Argument());
    // An exclusive transaction keeps other connections from reading as well as writing. The insert
    // below is rolled back, so code 999999 must never show up in a parent's results.
    con.execute("BEGIN EXCLUSIVE;");
    con.execute("insert into gpsyb (zqdm) values('999999');");
    // 'L' tells the parent that the lock is held. The byte received next only means "go on"; its
    // value is not looked at. 'R' is sent after the rollback, so a parent that has read it knows
    // the file is free.
    parent->Send('L');
    parent->Receive();
    con.execute("ROLLBACK;");
    parent->Send('R');
    // Keeps the process and its connection alive until the parent has finished its steps with the
    // released file.
    parent->Receive();
}

TEST_F(StoreTest, AStoreAnotherProcessHoldsIsWaitedForReportedAndLeftAlone)
{
    Store().AddTrade("600000", 10.5, 100, "20240102", "", 0);
    store.reset();
    const std::string before = FileBytes(Path());
    auto child = TChildTest::Start("StoreLock.DISABLED_HoldTheFileLocked", Path());
    ASSERT_NE(child, nullptr);
    // Without this wait the store could open the file before the child has locked it.
    ASSERT_EQ(child->Receive(), 'L');

    auto owned = std::make_unique<THeadlessBackend>();
    THeadlessBackend& backend = *owned;
    SetDesktopBackend(std::move(owned));
    testing::internal::CaptureStderr();
    Store();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(backend.Boxes().size(), 1u);
    // The whole text is compared: there is no tail about a renamed file, which an unreadable store
    // would get.
    EXPECT_EQ(backend.Boxes()[0].text, "Exception Occured: <创建文件>database is locked");
    EXPECT_FALSE(std::filesystem::exists(Path() + ".damaged")) << "a locked store is no damaged one";
    // While the other holds it, a command fails after its wait and leaves
    // nothing behind.
    try {
        Store().AddTrade("600036", 9.5, 100, "20240103", "", 0);
        ADD_FAILURE() << "stored into a locked file";
    } catch (const sqlite3x::database_error& e) {
        // The code tells a busy file from other database errors, which would also land in this
        // handler.
        EXPECT_EQ(e.code(), SQLITE_BUSY) << e.what();
    }
    // The first byte makes the child roll back and answer 'R'; the second one, below, lets it
    // exit. Wait() then gives 0 for a normal end.
    ASSERT_TRUE(child->Send('x'));
    ASSERT_EQ(child->Receive(), 'R');
    ASSERT_TRUE(child->Send('x'));
    EXPECT_EQ(child->Wait(), 0);
    // The same store object, opened while the file was locked, works once the lock is gone. One
    // trade means that neither the refused 600036 nor the child's 999999 was kept.
    const std::vector<gplist> trades = Store().GetTrades();
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0].zqdm, "600000");
    store.reset();
    SetDesktopBackend(nullptr);
}

TEST_F(StoreTest, AStoreHeldForAMomentIsWaitedForOnTheClockAndTheCommandGoesThrough)
{
    // Creates the store and its file before the lock is taken and before the buyer thread uses it.
    Store().AddTrade("600000", 10.5, 100, "20240102", "", 0);
    auto child = TChildTest::Start("StoreLock.DISABLED_HoldTheFileLocked", Path());
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->Receive(), 'L');
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 10, 0, 0, 0});
    // Has to be in place before the buyer starts, so that its wait is a sleep on this clock, which
    // moves only when told to.
    SetClock(&clock);
    int64_t row = 0;
    std::string failed;
    // The error is caught inside the thread, since an exception leaving a thread function ends the
    // process; it is checked after the join.
    std::thread buyer([&] {
        try {
            row = Store().AddTrade("600036", 9.5, 100, "20240103", "", 0);
        } catch (const sqlite3x::database_error& e) {
            failed = e.what();
        }
    });
    // The buy waits on the clock; the other process lets go meanwhile.
    EXPECT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();
    ASSERT_TRUE(child->Send('x'));
    ASSERT_EQ(child->Receive(), 'R');
    // Comes after 'R', so the woken buyer finds the file free when it tries again. Advancing
    // earlier would let it run into the lock once more.
    clock.Advance(1000);
    buyer.join();
    // Only after the join: the clock is a local object and the buyer sleeps on it.
    SetClock(nullptr);
    ASSERT_TRUE(child->Send('x'));
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(failed, "");
    EXPECT_GT(row, 0);
    EXPECT_EQ(Store().GetTrades().size(), 2u);
}

// A quote push values the book at the prices it shows. With all of them
// given it does not wait for the store's lock, which a writer holds here while
// it waits on the clock for the file another process holds; with one missing
// it reads the store once the writer is done.
TEST_F(StoreTest, APortfolioValuedAtGivenPricesWaitsForTheStoreOnlyWhenOneIsMissing)
{
    Store().AddTrade("600000", 10.0, 100, "20240102", "", 0);
    Store().AddTrade("600036", 20.0, 100, "20240103", "", 0);
    Store().AddTrade("600519", 30.0, 100, "20240109", "", 0);  // after the date: not counted
    Store().UpsertClosePrice(600036, 20240105, 22.0);
    // Read before the child takes the lock, so the valuations below work on a list in memory.
    const std::vector<gplist> trades = Store().GetTrades();
    auto child = TChildTest::Start("StoreLock.DISABLED_HoldTheFileLocked", Path());
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->Receive(), 'L');
    TTestClock clock(TSystemTime{2024, 1, 5, 5, 10, 0, 0, 0});
    SetClock(&clock);
    std::thread writer([&] {
        try {
            // This price is for the 4th, before the 22.00 stored for the 5th. Whether or not the
            // write succeeds, the latest close up to the 5th stays 22.00, and so the error can be
            // ignored.
            Store().UpsertClosePrice(600036, 20240104, 23.0);
        } catch (const sqlite3x::database_error&) {
        }
    });
    // From here on the writer is inside the store and waiting, which is the state both valuations
    // must meet.
    ASSERT_TRUE(clock.AwaitSleepers(1)) << clock.DescribeSleepers();

    const std::map<std::string, double> all{{"600000", 11.0}, {"600036", 21.0}};
    const std::map<std::string, double> one{{"600000", 11.0}};
    double totalAll = 0, totalOne = 0;
    // A future can be waited on with a time limit, which a thread's join cannot.
    std::promise<std::string> allValued;
    std::future<std::string> allText = allValued.get_future();
    std::thread valuer([&] {
        allValued.set_value(Store().GetPortfolioValue(trades, 20240105, 1000, totalAll, true, &all).str());
    });
    // The bound only ends a broken run, in which the valuation waits for the
    // writer until the clock below moves.
    const bool valuedAtOnce =
        allText.wait_for(std::chrono::seconds(TTestClock::kAwaitLimitSeconds)) == std::future_status::ready;
    EXPECT_TRUE(valuedAtOnce) << "the valuation at given prices waited for the store's lock";
    std::string oneText;
    // Started while the file is still locked. 600036 has no given price here, so this call needs
    // the store and ends only after the release below.
    std::thread reader([&] { oneText = Store().GetPortfolioValue(trades, 20240105, 1000, totalOne, true, &one).str(); });

    ASSERT_TRUE(child->Send('x'));
    ASSERT_EQ(child->Receive(), 'R');
    clock.Advance(1000);
    writer.join();
    valuer.join();
    reader.join();
    SetClock(nullptr);
    ASSERT_TRUE(child->Send('x'));
    EXPECT_EQ(child->Wait(), 0);
    // (11 - 10) * 100 + (21 - 20) * 100 = 200, which is 20% of the base 1000. With the stored
    // 22.00 for 600036 the sum is 100 + 200 = 300, or 30%. 600519, bought on the 9th, adds nothing
    // to either.
    EXPECT_EQ(allText.get(), "+20.0000%");
    EXPECT_EQ(totalAll, 200.0);
    EXPECT_EQ(oneText, "+30.0000%") << "600036 at its latest stored close, 22.00";
    EXPECT_EQ(totalOne, 300.0);
}

// Code and date together form the primary key, so the second save for the 2nd replaces the first,
// while the 3rd gets its own row.
TEST_F(StoreTest, APriceSavedTwiceLeavesOneRowWithTheLaterPrice)
{
    Store().UpsertClosePrice(600000, 20240102, 10.0);
    Store().UpsertClosePrice(600000, 20240102, 11.25);
    Store().UpsertClosePrice(600000, 20240103, 12.0);
    EXPECT_EQ(Column("select zqdm || '|' || jyrq || '|' || spj from spjgb order by jyrq;"),
        (std::vector<std::string>{"600000|20240102|11.25", "600000|20240103|12"}));
    // Codes and dates are stored as the texts the columns hold; the numeric
    // column keeps a whole price as an integer.
    EXPECT_EQ(Count("select count(*) from spjgb where typeof(zqdm)='text' and typeof(jyrq)='text';"), 2);
}

namespace {

// The file's change counter (bytes 24-27 of its header, big-endian), which
// every write transaction moves on when it commits.
uint32_t ChangeCounter(const std::string& path)
{
    // Shorter than 28 bytes means there is no full header, also when the file does not exist; 0
    // stands for that.
    const std::string header = FileBytes(path).substr(0, 28);
    if (header.size() < 28)
        return 0;
    uint32_t n = 0;
    // Highest byte first: 0, 0, 1, 2 gives 1 * 256 + 2 = 258. The cast keeps bytes above 127 from
    // being sign-extended into the higher bits.
    for (int i = 24; i < 28; ++i)
        n = (n << 8) | static_cast<unsigned char>(header[i]);
    return n;
}

}  // namespace

TEST_F(StoreTest, ClosesSavedAgainUnchangedLeaveTheFileAsItWasAndAChangedOneIsWritten)
{
    // A whole price (kept as an integer), a fraction, and a zero.
    const std::vector<CLSSYChartData::ChartData> closes = {
        {600000, 20240102, 10.0}, {600000, 20240103, 10.55}, {600000, 20240104, 0.0}};
    Store().SaveDayClosePrices(closes);
    const uint32_t stored = ChangeCounter(Path());
    // 0 is the answer for a file without a header, and two such answers would make the comparison
    // below pass without proof.
    ASSERT_NE(stored, 0u);

    Store().SaveDayClosePrices(closes);
    Store().UpsertClosePrice(600000, 20240103, 10.55);
    EXPECT_EQ(ChangeCounter(Path()), stored) << "prices already stored were written again";

    // One price as stored, one changed and one new. The 4th is not in this batch, and its row
    // stays.
    Store().SaveDayClosePrices({{600000, 20240102, 10.0}, {600000, 20240103, 10.56}, {600000, 20240105, 10.6}});
    EXPECT_NE(ChangeCounter(Path()), stored);
    EXPECT_EQ(Column("select jyrq || '|' || spj from spjgb order by jyrq;"),
        (std::vector<std::string>{"20240102|10", "20240103|10.56", "20240104|0", "20240105|10.6"}));
}

TEST_F(StoreTest, TextsWithQuotesAreStoredAsTheyAre)
{
    // Pasted into a statement between quotes, this would read zqdm='600000' or '1'='1' and match
    // every row. The delete must take only the trade stored under this odd code and leave 000001.
    const AnsiString code = "600000' or '1'='1";
    Store().AddTrade(code, 1.0, 1, "20240102", "S'); drop table gpsyb; --", 1);
    Store().AddTrade("000001", 1.0, 1, "20240102", "", 0);
    Store().DeleteStock(code);
    const std::vector<gplist> rows = Store().GetTrades();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].zqdm, "000001");
}

TEST_F(StoreTest, TradesComeBackAsStoredAndEachCodeOnce)
{
    EXPECT_TRUE(Store().GetTrades().empty());
    EXPECT_TRUE(Store().GetStockCodes().empty());
    Store().AddTrade("600000", 10.5, 300, "20240102", "", 0);
    Store().AddTrade("600000", 11.0, 100, "20240105", "S", 1);
    Store().AddTrade("1000001", 8.0, 200, "20240103", "", 0);

    const std::vector<gplist> rows = Store().GetTrades();
    ASSERT_EQ(rows.size(), 3u);
    // The second trade added comes back second.
    EXPECT_EQ(rows[1].zqdm, "600000");
    EXPECT_EQ(rows[1].mmlb, 1);
    EXPECT_DOUBLE_EQ(rows[1].cbjg, 11.0);
    EXPECT_EQ(rows[1].cbsl, 100);
    EXPECT_EQ(rows[1].syje, 0.0);
    EXPECT_EQ(rows[1].jyrq, "20240105");
    // The id stays at -1 in what GetTrades returns, although the table has one; callers cannot use
    // it to find the row.
    EXPECT_EQ(rows[1].id, -1);
    EXPECT_EQ(Column("select bz from gpsyb order by id;"), (std::vector<std::string>{"", "S", ""}));
    // 600000 has two trades but is listed once, and the codes come back as numbers.
    EXPECT_EQ(Store().GetStockCodes(), (std::vector<uint32_t>{600000, 1000001}));
}

TEST_F(StoreTest, DeletingOneCodeTakesItsTradesAndPricesAndAnEmptyCodeTakesAll)
{
    for (const char* code : {"600000", "1000001"}) {
        Store().AddTrade(code, 10, 100, "20240102", "", 0);
        Store().UpsertClosePrice(uint32_t(std::stoul(code)), 20240102, 10);
    }
    Store().DeleteStock("600000");
    EXPECT_EQ(Column("select zqdm from gpsyb;"), std::vector<std::string>{"1000001"});
    EXPECT_EQ(Column("select zqdm from spjgb;"), std::vector<std::string>{"1000001"});
    // An empty code is no "match nothing": it empties both tables.
    Store().DeleteStock("");
    EXPECT_EQ(Count("select count(*) from gpsyb;") + Count("select count(*) from spjgb;"), 0);
}

// Prices of 600000: 10.00 on the 2nd, 12.00 on the 5th, 0 on the 10th.
TEST_F(StoreTest, AProfitIsValuedAtTheLatestStoredPriceOnOrBeforeTheDate)
{
    Store().UpsertClosePrice(600000, 20240102, 10.0);
    Store().UpsertClosePrice(600000, 20240105, 12.0);
    Store().UpsertClosePrice(600000, 20240110, 0.0);
    // Profit is (price - cost) * 100 shares. For the 8th the newest price not after it is the
    // 5th's 12.00, so (12 - 10) * 100 = 200. An empty date takes the newest price stored.
    const struct {
        const char* code;
        double cost;
        const char* date;
        long double profit;
    } cases[] = {
        {"600000", 10.0, "20240105", 200},                                // its own price
        {"600000", 10.0, "20240108", 200},                                // the 5th's
        {"600000", 9.0, "20240102", 100},                                 // the first price
        {"600000", 9.0, "20240101", 0},                                   // before the first price
        {"600000", 9.0, "20240110", 0},                                   // a price of 0 is no value
        {"600000", 9.0, "", 0},                                           // the latest price is the 10th's 0
        {"600000", 9.0, "20991231", 0}, {"1000001", 9.0, "20240105", 0},  // no price at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(Store().GetProfitAt(c.code, c.cost, 100, c.date), c.profit) << c.code << " " << c.date;
    // Replaces the 0 on the newest date, so the empty date now finds 11.00: (11 - 9) * 100 = 200.
    Store().UpsertClosePrice(600000, 20240110, 11.0);
    EXPECT_EQ(Store().GetProfitAt("600000", 9.0, 100, ""), 200);

    // Filled with "x" so that the empty results for the unknown code can only come from the call.
    // The later date is the first output argument.
    AnsiString maxDate = "x", minDate = "x";
    Store().GetDateRange("600000", maxDate, minDate);
    EXPECT_EQ(maxDate, "20240110");
    EXPECT_EQ(minDate, "20240102");
    Store().GetDateRange("1000001", maxDate, minDate);
    EXPECT_EQ(maxDate, "");
    EXPECT_EQ(minDate, "");
}

// Builds a trade in memory only. The valuation takes its trades as an argument, so nothing has to
// be stored for it except prices.
gplist Trade(const char* code, int kind, double price, int shares, const char* date)
{
    gplist t;
    t.zqdm = code;
    t.mmlb = kind;
    t.cbjg = price;
    t.cbsl = shares;
    t.jyrq = date;
    return t;
}

// 600000 closes at 10.00 on the 5th; 1000001 at 20.00.
TEST_F(StoreTest, ThePortfolioIsValuedAsAProfitOverTheBase)
{
    Store().UpsertClosePrice(600000, 20240105, 10.0);
    Store().UpsertClosePrice(1000001, 20240105, 20.0);
    const gplist loss = Trade("600000", 0, 12.5, 100, "20240102");   // -250
    const gplist sale = Trade("600000", 1, 12.0, 100, "20240103");   // -(-200)
    const gplist gain = Trade("1000001", 0, 5.0, 1000, "20240104");  // +15000
    const gplist later = Trade("1000001", 0, 1.0, 1000, "20240106");
    // The loss is (10 - 12.5) * 100 = -250, or -0.025% of a million. Kind 1 turns the sign: (10 -
    // 12) * 100 = -200 counts as +200, leaving -50. The gain is (20 - 5) * 1000 = 15000, and the
    // trade of the 6th is past the valuation date. A base of zero or less gives a percentage of 0
    // but keeps the total.
    const struct {
        std::vector<gplist> trades;
        double base;
        bool signedPercent;
        const char* text;
        double total;
    } cases[] = {
        {{loss}, 1000000, true, "-0.0250%", -250.0},
        {{loss}, 1000000, false, "-0.025", -250.0},
        {{loss, sale}, 1000000, false, "-0.005", -50.0},
        {{gain, later}, 1000000, true, "+1.5000%", 15000.0},
        {{loss}, 0, true, "+0.0000%", -250.0},
        {{loss}, -5, false, "0.000", -250.0},
        {{}, 1000000, true, "+0.0000%", 0.0},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so an empty list must be seen to write 0 too.
        double total = 99;
        EXPECT_EQ(Store().GetPortfolioValue(c.trades, 20240105, c.base, total, c.signedPercent), c.text);
        EXPECT_EQ(total, c.total);
    }
    double total = 0;
    // (10 - 10.0004) * 1 = -0.0004, which becomes zero at three decimals. The comparison below
    // accepts a zero of either sign.
    Store().GetPortfolioValue({Trade("600000", 0, 10.0004, 1, "20240102")}, 20240105, 1, total, false);
    EXPECT_EQ(total, -0.0) << "rounded to three decimals";
}

// A model with three goods and the data-centre store's held codes.
struct ClosePricesTest : StoreTest {
    void SetUp() override
    {
        CGlobalVarSetup setup;
        setup.programFolder = modelFolder.Path();
        setup.workingFolder = modelFolder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        ASSERT_EQ(GetGlobalVar(), model.get());
        // The date under which SaveClosePrices is expected to store its rows.
        model->TradeDate = 20240105;
        // KSVar is shared by the whole process, so the codes are cleared here and again in
        // TearDown to keep one test's codes out of the next.
        KSVar.ClearCodes();
    }
    void TearDown() override { KSVar.ClearCodes(); }
    // Prices are whole numbers in thousandths: 10500 is stored as 10.5. The goods is also entered
    // as a held code, which is what gets it saved.
    void Add(uint32_t id, uint32_t preClose, uint32_t last, uint32_t open)
    {
        CGoods* g = model->GetOrAddGoods(id);
        g->m_nPreClose = preClose;
        g->m_nLast = last;
        g->m_nOpen = open;
        KSVar.AddCode(id);
    }
    TestFolder modelFolder;
    std::unique_ptr<CGlobalVar> model;
};

TEST_F(ClosePricesTest, EachHeldGoodsGetsItsFirstPriceAboveZeroOfTheTradingDate)
{
    Add(600000, 10000, 10500, 9000);  // previous close
    Add(600001, 0, 10500, 9000);      // last
    Add(600002, 0, 0, 9000);          // open
    Add(600003, 0, 0, 0);             // nothing above 0: 0
    KSVar.AddCode(600009);            // no goods
    Store().SaveClosePrices();
    // 600009 gets no row at all, while 600003, which exists but has no price above zero, gets one
    // with 0.
    EXPECT_EQ(Column("select zqdm || '|' || jyrq || '|' || spj from spjgb order by zqdm;"),
        (std::vector<std::string>{
            "600000|20240105|10", "600001|20240105|10.5", "600002|20240105|9", "600003|20240105|0"}));
}

TEST_F(StoreTest, DayClosesComeFromTheProviderAndABatchThatFailsLeavesNothing)
{
    Store().SaveDayClosePrices();  // no provider yet
    EXPECT_EQ(Count("select count(*) from spjgb;"), 0);

    std::vector<CLSSYChartData::ChartData> list = {{600000, 20240102, 10.0}, {600000, 20240103, 10.5}};
    // The provider captures the list by reference, so assigning to it later changes what the next
    // save receives.
    Store().SetStockDayListProvider([&] { return list; });
    Store().SaveDayClosePrices();
    EXPECT_EQ(Count("select count(*) from spjgb;"), 2);

    {
        sqlite3_connection con;
        con.open(Path());
        // raise(abort) undoes only the statement that fired the trigger. Rows written earlier in
        // the batch go away only if the store rolls back its transaction.
        con.execute("create trigger refuse before insert on spjgb when new.zqdm='666' "
                    "begin select raise(abort, 'refused'); end;");
    }
    // The refused row is third: by then 600000 has been set to 99 and 600001 inserted, so there is
    // work to undo.
    list = {{600000, 20240102, 99.0}, {600001, 20240102, 5.0}, {666, 20240102, 1.0}, {600002, 20240102, 5.0}};
    EXPECT_THROW(Store().SaveDayClosePrices(), sqlite3x::database_error);
    EXPECT_EQ(Column("select spj from spjgb order by jyrq;"), (std::vector<std::string>{"10", "10.5"}));
    // The store goes on after the rolled-back batch.
    list = {{600001, 20240102, 5.0}};
    // The trigger is still there but does not fire for this code; the two old rows and this one
    // make three.
    Store().SaveDayClosePrices();
    EXPECT_EQ(Count("select count(*) from spjgb;"), 3);
}

// The return-curve worker reads trades and values them while the main thread
// records trades and saves batches of prices: every read sees whole batches.
TEST_F(StoreTest, AWorkerReadsWhileTheMainThreadWrites)
{
    constexpr int kRounds = 40;
    // Used by the main thread alone, also inside the provider, which SaveDayClosePrices calls; the
    // worker never touches it.
    uint32_t round = 0;
    Store().SetStockDayListProvider([&] {
        // Each round has a new date, so its two rows are added and replace nothing. The last is
        // 20240140, no calendar day but still below the 20240201 the worker values at.
        return std::vector<CLSSYChartData::ChartData>{
            {600000, 20240101 + round, 10.0 + round}, {600001, 20240101 + round, 5.0}};
    });
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::vector<gplist> trades = Store().GetTrades();
            for (const gplist& t : trades)
                EXPECT_EQ(t.cbsl, 100);
            double total = 0;
            Store().GetPortfolioValue(trades, 20240201, 1000, total, true);
            // The cost is 10 and the stored prices start at 10 and rise, so no trade can lose;
            // before the first price is stored the value is 0.
            EXPECT_GE(total, 0.0);
        }
    });
    for (round = 0; round < kRounds; ++round) {
        Store().AddTrade("600000", 10.0, 100, "20240101", "", 0);
        Store().SaveDayClosePrices();
    }
    worker.join();
    EXPECT_EQ(Count("select count(*) from gpsyb;"), kRounds);
    EXPECT_EQ(Count("select count(*) from spjgb;"), 2 * kRounds);
}

// The store's lock between a worker's batches: a thread that asked while the
// worker held it goes first, however soon the worker asks again.
TEST(StoreTurnMutex, AWaiterGoesBeforeTheHolderThatAsksAgain)
{
    CTurnMutex lock;
    // Needs no guard of its own: both threads add to it only while holding the lock under test.
    std::vector<std::string> order;
    lock.lock();
    std::thread waiter([&] {
        std::lock_guard<CTurnMutex> hold(lock);
        order.push_back("waiter");
    });
    // The waiter has asked: the holder and one turn behind it.
    while (lock.Queued() < 2)
        std::this_thread::yield();
    // The same thread asks again at once, which is where a plain mutex could let it in ahead of
    // the waiter.
    lock.unlock();
    {
        std::lock_guard<CTurnMutex> hold(lock);
        order.push_back("holder again");
    }
    // Joined before the order is read, so the waiter has released the lock and the count can be 0.
    waiter.join();
    EXPECT_EQ(order, (std::vector<std::string>{"waiter", "holder again"}));
    EXPECT_EQ(lock.Queued(), 0u);
}

}  // namespace
