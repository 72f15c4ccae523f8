// A process killed while it writes batches of closing prices: the file must
// show each batch whole or not at all.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <string>
#include <vector>

#include "pages/Zxginfo.h"
#include "platform/testing/ChildTest.h"
#include "platform/tests/TestFolder.h"

using sqlite3x::sqlite3_command;
using sqlite3x::sqlite3_connection;
using sqlite3x::sqlite3_reader;

namespace {

// Batch b stores kCodes prices at kCommonDate (all b, replacing batch b-1's)
// and kCodes new rows at kCommonDate + b.
constexpr uint32_t kCodes = 400;
constexpr uint32_t kCommonDate = 20200000;

std::vector<CLSSYChartData::ChartData> Batch(uint32_t b)
{
    std::vector<CLSSYChartData::ChartData> points;
    for (uint32_t code = 1; code <= kCodes; ++code) {
        points.push_back({code, kCommonDate, double(b)});
        points.push_back({code, kCommonDate + b, double(b)});
    }
    return points;
}

// Every connection of the child, the store's included, gets an SQL function
// that kills the process on the spot.
int AddKillFunction(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function(
        db, "kill_this_process", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context*, int, sqlite3_value**) { std::raise(SIGKILL); }, nullptr, nullptr);
}

// The child: batch after batch until a trigger kills it halfway through the
// third, between two of the store's own statements.
TEST(ZxginfoCrash, DISABLED_SaveBatchesUntilKilled)
{
    TParentChannel* parent = ParentChannel();
    if (parent == nullptr)
        GTEST_SKIP() << "run by AWriterKilledInABatchLeavesEveryBatchWholeOrUndone";
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&AddKillFunction));
    zxginfo store(parent->Argument());
    {
        sqlite3_connection con;
        con.open(parent->Argument());
        con.execute("create trigger kill_mid_batch after insert on spjgb when new.jyrq='20200003' and new.zqdm='200' "
                    "begin select kill_this_process(); end;");
    }
    uint32_t batch = 0;
    store.SetStockDayListProvider([&] { return Batch(batch); });
    for (batch = 1; batch < 10; ++batch)
        store.SaveDayClosePrices();
    FAIL() << "still alive after batch 3";
}

TEST(ZxginfoCrash, AWriterKilledInABatchLeavesEveryBatchWholeOrUndone)
{
    TestFolder folder;
    const std::string path = folder.Path() + "data/test.db";
    auto child = TChildTest::Start("ZxginfoCrash.DISABLED_SaveBatchesUntilKilled", path);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->Wait(), -1) << "the child ends by the signal";

    // Opening the file rolls back the batch the kill interrupted.
    sqlite3_connection con;
    con.open(path);
    {
        sqlite3_command check(con, "pragma integrity_check;");
        sqlite3_reader result = check.execute_reader();
        ASSERT_TRUE(result.read());
        EXPECT_EQ(result.get_string(0), "ok");
    }
    EXPECT_EQ(con.execute_int("select count(*) from spjgb where jyrq='20200000';"), int(kCodes));
    EXPECT_EQ(con.execute_int("select min(spj) from spjgb where jyrq='20200000';"), 2);
    EXPECT_EQ(con.execute_int("select max(spj) from spjgb where jyrq='20200000';"), 2);
    // The first two batches whole, nothing of the third.
    sqlite3_command cmd(con, "select jyrq, count(*) from spjgb where jyrq<>'20200000' group by jyrq order by jyrq;");
    sqlite3_reader reader = cmd.execute_reader();
    int batches = 0;
    while (reader.read()) {
        ++batches;
        EXPECT_EQ(reader.get_string(0), std::to_string(kCommonDate + batches));
        EXPECT_EQ(reader.get_int(1), int(kCodes)) << "batch " << batches;
    }
    EXPECT_EQ(batches, 2);
}

}  // namespace
