/*
 * Exercises the SQLite wrapper against real databases, mostly a fresh one in memory for each test.
 * Commands are prepared on a connection and readers step through their rows, so the tests also pin
 * the order in which these objects may be closed. Failures are compared by their exact text, which
 * makes the wording part of what is checked. The last two tests manage their own connection,
 * because they are about opening and closing it.
 */
#include "pages/sqlite3x.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/tests/TestFolder.h"

using namespace sqlite3x;

namespace {

// The text of the database_error that f throws; "" when it throws none.
template <class F> std::string ErrorOf(F f)
{
    // Other exception types pass through and fail the test. The text is copied into the returned
    // string before the exception object goes away.
    try {
        f();
    } catch (const database_error& e) {
        return e.what();
    }
    return "";
}

struct Sqlite3xTest : ::testing::Test {
    void SetUp() override
    {
        con.open(":memory:");
        // The primary key makes k unique, which the constraint error further down relies on.
        con.execute("create table t(k integer primary key, v varchar);");
    }
    // count(*) yields one row even for an empty table, so there is always a value to read.
    int Count() { return con.execute_int("select count(*) from t;"); }
    sqlite3_connection con;
};

TEST_F(Sqlite3xTest, ACountOfNoRowsIsZeroButAQueryWithoutRowsHasNothingToRead)
{
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(ErrorOf([&] { con.execute_int("select k from t;"); }), "nothing to read");
}

TEST_F(Sqlite3xTest, ColumnsOutsideTheResultAreOutOfRange)
{
    con.execute("insert into t values(1, 'a');");
    sqlite3_command cmd(con, "select k from t;");
    sqlite3_reader reader = cmd.execute_reader();
    ASSERT_TRUE(reader.read());
    EXPECT_EQ(reader.get_int(0), 1);
    // The result has one column, so 0 is the only valid index; 1 is just past the end and -1 just
    // before the start.
    for (int index : {1, -1}) {
        try {
            reader.get_int(index);
            ADD_FAILURE() << index << " read";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "index out of range");
        }
    }
}

TEST_F(Sqlite3xTest, AClosedReaderRefusesToReadAndTheCommandReadsAgainFromTheStart)
{
    con.execute("insert into t values(1, 'a');");
    con.execute("insert into t values(2, 'b');");
    sqlite3_command cmd(con, "select v from t order by k;");
    {
        sqlite3_reader reader = cmd.execute_reader();
        ASSERT_TRUE(reader.read());
        // Closed with row 'a' current and 'b' unread, so the second reader must begin again at 'a'
        // rather than go on to 'b'.
        reader.close();
        EXPECT_EQ(ErrorOf([&] { reader.read(); }), "reader is closed");
        EXPECT_EQ(ErrorOf([&] { reader.get_string(0); }), "reader is closed");
    }
    // The last reader's close reset the statement.
    sqlite3_reader again = cmd.execute_reader();
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.get_string(0), "a");
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.get_string(0), "b");
    EXPECT_FALSE(again.read());
}

TEST_F(Sqlite3xTest, BoundTextIsStoredAsItIsNeverRunAsSql)
{
    // Pasted into the statement, the quote and bracket would end the literal. The last two bytes
    // are not valid UTF-8 and must still come back unchanged.
    const std::string text = "x'); drop table t; --\n\xD6\xD0";
    sqlite3_command insert(con, "insert into t values(?, ?);");
    // Parameters count from 1, while the reader's columns count from 0.
    insert.bind(1, 7);
    insert.bind(2, text);
    insert.execute();
    sqlite3_command select(con, "select v from t where k=?;");
    select.bind(1, int64_t(7));
    sqlite3_reader reader = select.execute_reader();
    ASSERT_TRUE(reader.read());
    EXPECT_EQ(reader.get_string(0), text);
    // The count also proves that the table was not dropped.
    EXPECT_EQ(Count(), 1);
}

TEST_F(Sqlite3xTest, ATransactionLeftWithoutCommitLeavesTheDatabaseAsItWas)
{
    {
        sqlite3_transaction trans(con);
        con.execute("insert into t values(1, 'kept');");
        trans.commit();
    }
    {
        // The scope ends without a commit, so the destructor takes back row 2 and only 'kept' is
        // counted.
        sqlite3_transaction trans(con);
        con.execute("insert into t values(2, 'dropped');");
    }
    EXPECT_EQ(Count(), 1);
    // The connection is out of the rolled-back transaction: a new one begins.
    sqlite3_transaction trans(con);
    trans.commit();
}

TEST_F(Sqlite3xTest, ErrorsCarrySQLitesOwnText)
{
    // Nothing is executed here: preparing the statement in the constructor already fails.
    EXPECT_EQ(ErrorOf([&] { sqlite3_command(con, "select * from nothere;"); }), "no such table: nothere");
    con.execute("insert into t values(1, 'a');");
    // A failed step names the constraint, not a bare "SQL logic error".
    EXPECT_EQ(ErrorOf([&] { con.execute("insert into t values(1, 'b');"); }), "UNIQUE constraint failed: t.k");
    sqlite3_command cmd(con, "select ?;");
    EXPECT_EQ(ErrorOf([&] { cmd.bind(2, 1); }), "column index out of range");
}

TEST(Sqlite3xOpen, AFailedOpenLeavesNoHalfOpenHandle)
{
    TestFolder folder;
    sqlite3_connection con;
    // SQLite creates a missing database file but not missing folders.
    EXPECT_EQ(ErrorOf([&] { con.open(folder.Path() + "missing/folder/x.db"); }), "unable to open database");
    EXPECT_EQ(ErrorOf([&] { con.execute("select 1;"); }), "database is not open");
    EXPECT_EQ(ErrorOf([&] { con.execute_int("select 1;"); }), "database is not open");
    EXPECT_EQ(ErrorOf([&] { sqlite3_command(con, "select 1;"); }), "database is not open");
    con.close();  // nothing to close
    con.open(folder.Path() + "x.db");
    EXPECT_EQ(con.execute_int("select 41 + 1;"), 42);
}

TEST(Sqlite3xOpen, ACloseRefusedWhileAStatementIsOpenKeepsTheHandle)
{
    sqlite3_connection con;
    con.open(":memory:");
    {
        // The command holds a prepared statement until this scope ends; only then can the close
        // below succeed.
        sqlite3_command cmd(con, "select 1;");
        EXPECT_EQ(ErrorOf([&] { con.close(); }), "unable to close due to unfinalized statements or unfinished backups");
        EXPECT_EQ(cmd.execute_int(), 1);
    }
    con.close();
    EXPECT_EQ(ErrorOf([&] { con.execute("select 1;"); }), "database is not open");
}

}  // namespace
