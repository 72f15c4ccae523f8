/*
 * Checks the asset book by writing through CAssetBook and then reading the XML file back from disk
 * with a separate parser, so a wrong value in a kept copy cannot hide. The fixture starts with a
 * missing book in an existing data folder, a goods table for prices and a window that collects log
 * notices. Later tests open the book into a CStockXml, change that copy and commit it together
 * with a trade, watching the numbered writes through a hook. Recovery works from the journal that
 * sits beside the book during a commit, so the tests also look at when it exists.
 */
#include "pages/AssetBook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/Zxginfo.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"

namespace {

// A model with two goods, a data-centre store of its own, a book path in a
// data folder and a main window that collects the log notices.
struct AssetBookTest : ::testing::Test {
    // The event loop comes before the message window, and the window is registered before the
    // model and book exist, so notices they log have somewhere to go. The book file itself is not
    // created here: a test that needs one calls CreateAssetBook or WriteFile, and the rest start
    // from a missing book.
    void SetUp() override
    {
        InitEventLoop();
        mainWindow = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM lParam) {
            if (msg == WM_LOG_MESSAGE)
                logs.push_back(ParseLogRecord(TakeStrCopy(lParam).get()).text.str());
        });
        SetMainWindowHandle(mainWindow);
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = 20240105;
        ASSERT_TRUE(CreateFolders(folder.Path() + "data"));
        path = folder.Path() + "data/grzcglq.xml";
        book = std::make_unique<CAssetBook>(path, ksvar, *model);
    }
    void TearDown() override
    {
        // The handle is cleared before its window is destroyed, because the model and the book
        // live on until after TearDown and must not log to a dead window.
        SetMainWindowHandle(0);
        DestroyMessageWindow(mainWindow);
    }
    // Sets a goods' previous close and last price, in 0.001 yuan.
    void Price(uint32_t id, uint32_t preClose, uint32_t last)
    {
        CGoods* g = model->GetOrAddGoods(id);
        ASSERT_NE(g, nullptr);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_nPreClose = preClose;
        g->m_nLast = last;
    }
    std::string FileBytes() const
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes));
        return bytes;
    }
    void WriteFile(const std::string& bytes) { ASSERT_TRUE(WriteFileAtomically(path, bytes)); }
    // The book as a reader sees it; fails the test when it does not load.
    std::unique_ptr<CStockXml> Reread() const
    {
        // A new parser per call reads the disk afresh, independent of the copy CAssetBook keeps.
        auto doc = std::make_unique<CStockXml>();
        EXPECT_TRUE(doc->LoadXML(path.c_str()));
        return doc;
    }
    // A row comes back as its date attribute and its value attribute joined by a comma, and the
    // date attribute itself begins with one. So date=',1000003' value='ST,100,2,20240102' gives
    // ",1000003,ST,100,2,20240102", six fields with an empty first one.
    std::vector<std::string> Rows() const { return Reread()->GetDataSet("", true, "set"); }
    std::string Chart(const char* name) const { return Reread()->GetChartAttribute(name); }

    // Members are destroyed in reverse order: the book goes before the model and ksvar it was
    // built with, and the folder holding their files goes last.
    TestFolder folder;
    CKSVar ksvar;
    std::unique_ptr<CGlobalVar> model;
    std::string path;
    std::unique_ptr<CAssetBook> book;
    HWND mainWindow = 0;
    std::vector<std::string> logs;
};

TEST_F(AssetBookTest, NewBookHasTheFourMoneyAttributesAndNoRowsInUtf16)
{
    ASSERT_TRUE(book->CreateAssetBook("1000000"));
    const std::string bytes = FileBytes();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));

    auto doc = Reread();
    EXPECT_EQ(doc->GetChartAttribute("caption"), "个人资产管理器");
    EXPECT_EQ(doc->GetChartAttribute("m_dblInitMoney"), "1000000");
    EXPECT_EQ(doc->GetChartAttribute("m_dbZSY"), "0");
    EXPECT_EQ(doc->GetChartAttribute("m_zzc"), "1000000");
    EXPECT_EQ(doc->GetDataSetAttribute("INUM"), "0");
    EXPECT_EQ(doc->GetDataSetHead(true, false), "<dataset INUM='0' IMINDATE=''>\n");
    EXPECT_TRUE(doc->GetDataSet("", true, "set").empty());

    EXPECT_FALSE(book->CreateAssetBook("5")) << "an existing book is kept";
    EXPECT_EQ(Chart("m_dblInitMoney"), "1000000");
}

TEST_F(AssetBookTest, FailedSavesAreLoggedAndCreateAnswersFalse)
{
    CAssetBook nowhere(folder.Path() + "missing/grzcglq.xml", ksvar, *model);
    EXPECT_FALSE(nowhere.CreateAssetBook("1000000"));
    nowhere.PutPositionRow("20240102", "", "600000", "浦发银行", "100", "10.00", false);
    // The notices travel to the window as messages, so they have to be pumped before they are
    // counted: one from the failed create, one from the failed row.
    ProcessMessages();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("missing/grzcglq.xml"), std::string::npos) << logs[0];
}

TEST_F(AssetBookTest, ARowIsReplacedNotAdded)
{
    ASSERT_TRUE(book->CreateAssetBook("1000000"));
    book->PutPositionRow("20240102", "20240102", "600000", "浦发银行", "100", "10.00", false);
    book->PutPositionRow("20240103", "", "1000002", "万科A", "200", "8.50", false);
    // The row is matched by code, taken out and put at the end, which is why 600000 comes back
    // behind 1000002. The last argument marks an adjusted row: its date becomes the model's
    // TradeDate, 20240105, instead of the 20240104 passed in.
    book->PutPositionRow("20240104", "", "600000", "浦发银行", "300", "10.3333", true);

    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(
        rows, (std::vector<std::string>{",1000002,万科A,200,8.50,20240103", ",600000,浦发银行,300,10.3333,20240105"}))
        << "the adjusted row is based on the trading date";
    auto doc = Reread();
    EXPECT_EQ(doc->GetDataSetAttribute("IMINDATE"), "20240102") << "an empty start date leaves it";
    EXPECT_EQ(doc->GetChartAttribute("m_zzc"), "1000000");

    book->RemovePositionRow(",600000");
    EXPECT_EQ(Rows(), (std::vector<std::string>{",1000002,万科A,200,8.50,20240103"}));
}

TEST_F(AssetBookTest, CashMovesByOneTradeAndNeverGoesNegative)
{
    struct Case {
        const char* start;
        char kind;
        uint32_t quantity;
        double price;
        double salePrice;
        uint32_t saleQuantity;
        const char* cash;
    };
    // What is left is rounded to whole yuan: 100000 - 100 × 10.554 = 98944.6 becomes 98945. A buy
    // that costs the whole cash or more gives "0.00" instead. In the last case 1.25 × 4294967295 =
    // 5368709118.75 shows the quantity is not taken as a signed number.
    const Case cases[] = {
        {"100000", 'B', 100, 10.554, 0, 0, "98945"}, {"100000", 'B', 100000, 10, 0, 0, "0.00"},
        {"100000", 'B', 10000, 10, 0, 0, "0.00"},  // exactly spent
        {"100000", 'S', 100, 10, 12.5, 200, "102500"},
        {"0", 'S', 0, 0, 1.25, 4294967295u, "5368709119"},  // unsigned quantity
    };
    for (const Case& c : cases) {
        // CreateAssetBook keeps an existing book, so the file of the case before has to go first.
        std::filesystem::remove(path);
        ASSERT_TRUE(book->CreateAssetBook(c.start));
        book->UpdateCash(c.kind, c.quantity, c.price, c.salePrice, c.saleQuantity);
        EXPECT_EQ(Chart("m_zzc"), c.cash) << c.start << " " << c.kind << c.quantity;
    }
}

TEST_F(AssetBookTest, TotalsValueHoldingsAtLastPriceOrPreviousClose)
{
    Price(600000, 10000, 12000);  // last 12.00
    Price(1000002, 9000, 0);      // no last price: previous close 9.00
    ASSERT_TRUE(book->CreateAssetBook("100000"));
    book->PutPositionRow("20240102", "20240102", "600000", "浦发银行", "100", "10.00", false);
    book->PutPositionRow("20240102", "", "1000002", "万科A", "200", "8.50", false);
    book->PutPositionRow("20240102", "", "9999999", "无此股", "10", "1", false);  // not in the model: "--"

    // The first argument is a change of cash, the second a new capital; "0.00" leaves both amounts
    // as they are. The profit counts a holding without a last price at 0, not at its previous
    // close: 200 - 1700 - 10 = -1510.
    book->UpdateTotals("0.00", "0.00");
    EXPECT_EQ(Chart("m_dblInitMoney"), "100000");
    // 100 × (12 - 10) + 200 × (0 - 8.5) + 10 × (0 - 1)
    EXPECT_EQ(Chart("m_dbZSY"), "-1510.00");
    EXPECT_EQ(Chart("m_zzc"), "100000.00");

    book->UpdateTotals("", "250000");
    EXPECT_EQ(Chart("m_dblInitMoney"), "250000");
    EXPECT_EQ(Chart("m_zzc"), "100000.00");
    book->UpdateTotals("-2500.5", "0.5");
    // Compared as text, "0.5" is above "0.001" because '5' is above '0' in the third place, so it
    // is taken as a capital, while "0.00" is a prefix of "0.001" and sorts below it.
    EXPECT_EQ(Chart("m_dblInitMoney"), "0.5") << "a byte-wise comparison with 0.001";
    EXPECT_EQ(Chart("m_zzc"), "97499.50");

    double marketValue = 0, initial = 0, cash = 0;
    // Unlike the profit, the market value falls back to the previous close: 1200 + 200 × 9.00 =
    // 3000. The stock the model does not know adds its cost of 10 but no value.
    const long double cost = book->ReadTotals(marketValue, initial, cash);
    EXPECT_DOUBLE_EQ(static_cast<double>(cost), 100 * 10.0 + 200 * 8.5 + 10 * 1.0);
    EXPECT_DOUBLE_EQ(marketValue, 100 * 12.0 + 200 * 9.0);
    EXPECT_DOUBLE_EQ(initial, 0.5);
    EXPECT_DOUBLE_EQ(cash, 97499.5);
}

TEST_F(AssetBookTest, RowsOfAnotherFieldCountAreIgnored)
{
    // A row counts when it splits into six fields. The comma in the first name makes seven, the
    // missing cost in the second leaves five, and the third has six: cost 100 × 2 = 200, value 100
    // × 1.50 = 150.
    WriteFile("<chart m_dblInitMoney='0' m_zzc=''><dataset INUM='0' IMINDATE=''>"
              "<set date=',600000' value='浦发,银行,100,10,20240102'/>"
              "<set date=',1000002' value='万科A,200,20240102'/>"
              "<set date=',1000003' value='ST,100,2,20240102'/>"
              "</dataset></chart>");
    Price(1000003, 1000, 1500);
    double marketValue = 0, initial = 7, cash = 7;
    EXPECT_DOUBLE_EQ(static_cast<double>(book->ReadTotals(marketValue, initial, cash)), 200.0);
    EXPECT_DOUBLE_EQ(marketValue, 150.0);
    EXPECT_EQ(initial, 0.0) << "\"0\" and \"\" read as 0.00";
    EXPECT_EQ(cash, 0.0);
}

TEST_F(AssetBookTest, AKeptBookIsReadAgainWhenAnotherWriterChangesItAndAfterItsOwnWrites)
{
    const std::string head = "<chart m_dblInitMoney='1000' m_zzc='";
    const std::string tail = "'><dataset INUM='0' IMINDATE='20240102'>"
                             "<set date=',600000' value='浦发银行,100,10,20240102'/></dataset></chart>";
    WriteFile(head + "100" + tail);
    Price(600000, 11000, 12000);
    double marketValue = 0, initial = 0, cash = 0;
    EXPECT_DOUBLE_EQ(static_cast<double>(book->ReadTotals(marketValue, initial, cash)), 1000.0);
    EXPECT_DOUBLE_EQ(cash, 100.0);

    // Changed in place behind the stamp's back: the same size, the same
    // inode and the modification time put back. The kept book answers, so
    // the file was not parsed again.
    const auto modified = std::filesystem::last_write_time(path);
    {
        // Opened for reading and writing without truncation, the file keeps its size and inode.
        // The byte at head.size() is the first digit of the cash, so 100 becomes 900.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(head.size()));
        file.write("9", 1);
    }
    std::filesystem::last_write_time(path, modified);
    ASSERT_EQ(FileBytes(), head + "900" + tail);
    EXPECT_EQ(book->ReadTotals(marketValue, initial, cash), 1000.0);
    EXPECT_DOUBLE_EQ(cash, 100.0) << "not parsed again while the stamp is the same";

    // The same change with its own modification time is read.
    std::filesystem::last_write_time(path, modified + std::filesystem::file_time_type::duration(1));
    book->ReadTotals(marketValue, initial, cash);
    EXPECT_DOUBLE_EQ(cash, 900.0);

    // Another writer replaces the book; then this object writes it.
    WriteFile(head + "200" + tail);
    book->ReadTotals(marketValue, initial, cash);
    EXPECT_DOUBLE_EQ(cash, 200.0);
    ASSERT_NE(book->View(), nullptr);
    EXPECT_EQ(book->View()->cash, "200");
    // 10 × 5.0 leaves 150 of 200. The object's own write must make its kept copy stale too, or the
    // next ReadTotals would still answer 200.
    ASSERT_TRUE(book->UpdateCash('B', 10, 5.0, 0, 0));
    book->ReadTotals(marketValue, initial, cash);
    EXPECT_DOUBLE_EQ(cash, 150.0);
    EXPECT_EQ(book->View()->rows, (std::vector<std::string>{",600000,浦发银行,100,10,20240102"}));

    // And takes it away: a missing book again.
    ASSERT_TRUE(DeleteFile(path));
    cash = -1;
    EXPECT_EQ(book->ReadTotals(marketValue, initial, cash), 0);
    EXPECT_EQ(cash, -1);
    EXPECT_EQ(book->View(), nullptr);
}

TEST_F(AssetBookTest, MissingOrMalformedBookReadsAsEmpty)
{
    double marketValue = -1, initial = -1, cash = -1;
    EXPECT_EQ(book->ReadTotals(marketValue, initial, cash), 0);
    EXPECT_EQ(marketValue, -1) << "a missing book leaves the outputs";
    EXPECT_TRUE(book->RemovePositionRow(",600000"));
    EXPECT_TRUE(book->UpdateTotals("0.00", "0.00"));
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::string damaged[] = {
        "<chart m_zzc='5'><dataset><set date=',600000' value='a,1,2,3'/></chart>",
        std::string("\xFF\xFE<\0c\0\x00\xD8", 8),  // a lone surrogate
        "<chart m_zzc='5'",
    };
    for (const std::string& bytes : damaged) {
        WriteFile(bytes);
        marketValue = initial = cash = -1;
        EXPECT_EQ(book->ReadTotals(marketValue, initial, cash), 0);
        EXPECT_EQ(cash, 0);
        EXPECT_FALSE(book->RemovePositionRow(",600000")) << "a change not made is no success";
        EXPECT_FALSE(book->UpdateTotals("1.00", "0.00"));
        EXPECT_EQ(FileBytes(), bytes) << "writers that change a book leave a damaged one alone";
        CStockXml next;
        EXPECT_EQ(book->Open(next), CAssetBook::kBookUnreadable);
        EXPECT_FALSE(book->CreateAssetBook("1000000"));

        // These one-step calls do start again from an empty book: the damaged bytes are replaced
        // by a book with the new row, and the buy below ends at "0.00" since there was no cash to
        // take it from.
        book->PutPositionRow("20240102", "20240102", "600000", "浦发银行", "100", "10.00", false);
        EXPECT_EQ(Rows(), (std::vector<std::string>{",600000,浦发银行,100,10.00,20240102"}));
        WriteFile(bytes);
        book->UpdateCash('B', 1, 1, 0, 0);
        EXPECT_EQ(Chart("m_zzc"), "0.00") << "a buy from an empty book";
    }
}

TEST_F(AssetBookTest, StartDateKeepsTheEarliestTrade)
{
    struct Case {
        const char* date;
        const char* result;
        uint32_t kept;
    };
    // The steps run on one book and one shared word, so their order matters: 20240110 is turned
    // down because 20240105 was kept two steps before. The answer and m_nMinDate have to agree at
    // each step.
    const Case steps[] = {
        {"", "0", 0}, {"20240105", "20240105", 20240105},                        // any date while none is kept
        {"", "20240105", 20240105}, {"20240110", "20240105", 20240105},          // later: kept
        {"20240105", "20240105", 20240105}, {"20231229", "20231229", 20231229},  // earlier: replaces
        {"0", "0", 0},                                                           // not above 0
    };
    for (const Case& s : steps) {
        EXPECT_EQ(book->UpdateStartDate(s.date).str(), s.result) << s.date;
        EXPECT_EQ(ksvar.m_nMinDate.load(), s.kept) << s.date;
    }
}

TEST_F(AssetBookTest, TheStartDateIsTheBooksOwnNotTheSharedWord)
{
    ASSERT_TRUE(book->CreateAssetBook("100000"));
    book->PutPositionRow("20240102", book->UpdateStartDate("20240102"), "600000", "浦发银行", "100", "10.00", false);
    // A curve build on its worker stores into the shared word what it read.
    ksvar.m_nMinDate = 0;
    // The shared word is 0 here, so the answer has to come from the start date stored in the file;
    // the call also puts that date back into the word.
    EXPECT_EQ(book->UpdateStartDate("20240104").str(), "20240102");
    EXPECT_EQ(ksvar.m_nMinDate.load(), 20240102u);
    CStockXml next;
    ASSERT_EQ(book->Open(next), CAssetBook::kBookLoaded);
    ksvar.m_nMinDate = 20240104;
    EXPECT_EQ(book->UpdateStartDate(next, "20231229").str(), "20231229") << "earlier than the book's own start";
    ksvar.m_nMinDate = 0;
    // Still 20240102: the call before answered 20231229 but did not store it in next. A caller has
    // to pass the answer on to PutPositionRow, which writes it.
    EXPECT_EQ(book->UpdateStartDate(next, "20240104").str(), "20240102");
}

TEST_F(AssetBookTest, ACommandsChangesAreOneWriteAfterTheStoreStep)
{
    ASSERT_TRUE(book->CreateAssetBook("100000"));
    zxginfo store(folder.Path() + "data/test.db");
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> writes;
    seen = &writes;
    static std::string bookPath;
    bookPath = path;
    // Before each write: whether the journal is there, and whether the book
    // holds the new row already.
    SetBookWriteHookForTests([](int write) {
        CStockXml now;
        now.LoadXML(bookPath.c_str());
        seen->push_back(std::to_string(write) + (FileExists(bookPath + ".journal") ? " journal" : "") +
            (now.GetDataSet("", true, "set").empty() ? "" : " row"));
    });
    // The overloads that take next change the copy in memory; the file stays as it was until
    // Commit.
    CStockXml next;
    ASSERT_EQ(book->Open(next), CAssetBook::kBookLoaded);
    book->PutPositionRow(
        next, "20240102", book->UpdateStartDate(next, "20240102"), "600000", "浦发银行", "100", "10.00", false);
    book->UpdateCash(next, 'B', 100, 10.0, 0, 0);
    book->UpdateTotals(next, "0.00", "0.00");
    EXPECT_TRUE(Rows().empty()) << "nothing written yet";
    const TBookStoreStep step = TBookStoreStep::Trade("600000", 10, 100, "20240102");
    ASSERT_TRUE(book->Commit(next, step, &store));
    SetBookWriteHookForTests(nullptr);
    // The strings give the order of a commit: write 1 puts the journal down, 2 changes the store,
    // 3 replaces the book, 4 removes the journal. The row first shows before write 4, so the
    // journal outlasts the book's replacement.
    EXPECT_EQ(writes, (std::vector<std::string>{"1", "2 journal", "3 journal", "4 journal row"}));
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,100,10.00,20240102"});
    EXPECT_EQ(Chart("m_zzc"), "99000.00");
    EXPECT_EQ(Reread()->GetDataSetAttribute("IMINDATE"), "20240102");
    EXPECT_EQ(store.GetTrades().size(), 1u);
    EXPECT_FALSE(FileExists(path + ".journal"));
    EXPECT_EQ(RecoverAssetBook(path, store), "") << "nothing to finish";
}

TEST_F(AssetBookTest, ABookThatCannotBeReplacedTakesTheTradeBack)
{
    ASSERT_TRUE(book->CreateAssetBook("100000"));
    zxginfo store(folder.Path() + "data/test.db");
    store.AddTrade("600036", 30, 100, "20240102", "", 0);
    static std::string bookPath;
    bookPath = path;
    // Just before the book's write a folder takes its place, which no
    // rename can replace.
    SetBookWriteHookForTests([](int write) {
        if (write != 3)
            return;
        DeleteFile(bookPath);
        CreateFolders(bookPath + "/in-the-way");
    });
    CStockXml next;
    ASSERT_EQ(book->Open(next), CAssetBook::kBookLoaded);
    book->PutPositionRow(next, "20240102", "", "600000", "浦发银行", "100", "10.00", false);
    const TBookStoreStep step = TBookStoreStep::Trade("600000", 10, 100, "20240102");
    EXPECT_FALSE(book->Commit(next, step, &store));
    SetBookWriteHookForTests(nullptr);
    ASSERT_EQ(store.GetTrades().size(), 1u) << "the trade went back out, the one before it stays";
    EXPECT_EQ(store.GetTrades()[0].zqdm, "600036");
    // Were the journal left behind, the next start would finish a trade that was reported as
    // failed.
    EXPECT_FALSE(FileExists(path + ".journal"));
    ProcessMessages();
    EXPECT_FALSE(logs.empty());
}

TEST_F(AssetBookTest, AJournalThatCannotBeReadIsDroppedAndTheBookKept)
{
    ASSERT_TRUE(book->CreateAssetBook("100000"));
    const std::string bytes = FileBytes();
    zxginfo store(folder.Path() + "data/test.db");
    // The first journal does not parse; the second does, but holds no rows and no store step. Both
    // are reported with a text, removed and not applied.
    for (const std::string& journal : {std::string("<chart m_zzc='1'"), std::string("<chart m_zzc='1'/>")}) {
        WriteFileAtomically(path + ".journal", journal);
        EXPECT_NE(RecoverAssetBook(path, store), "") << journal;
        EXPECT_FALSE(FileExists(path + ".journal"));
        EXPECT_EQ(FileBytes(), bytes);
        EXPECT_TRUE(store.GetTrades().empty());
    }
}

TEST_F(AssetBookTest, ANameIsWrittenWithoutTheFieldSeparator)
{
    // No CreateAssetBook before it: the call makes the book. A plain comma in the name would add
    // fields to the row, and ReadTotals passes over a row that does not have six, so commas become
    // full-width ones.
    book->PutPositionRow("20240102", "", "600000", "浦发,银行,", "100", "10.00", false);
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发，银行，,100,10.00,20240102"});
}

}  // namespace
