/*
 * Exercises the program's central model: start-up folders and settings, the goods and group
 * tables, index statistics, data paths, the change of trading day, holdings carried through
 * dividends, and the named mutex that keeps two copies of the program out of the goods files.
 * Tests build a model on a temporary folder of their own, and the model saves its goods files as
 * it is destroyed, so the folder has to outlive it. Tests with a second process talk to it in
 * single letters, and each side waits for the other's letter, so the order of steps does not
 * depend on timing. Those about waiting use a clock that moves only on request.
 */
#include "marketdata/Globalvar.h"
#include "platform/testing/ChildTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "marketdata/CData.h"
#include "marketdata/Dividends.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// A fresh program folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the unique name over the X's, so the pattern must be a writable array.
        // The slash is added because paths are made by plain joining.
        char pattern[] = "/tmp/velmora-model-XXXXXX";
        m_path = std::string(mkdtemp(pattern)) + "/";
    }
    ~TempFolder()
    {
        // The overload with an error code reports a failure instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        // Binary mode keeps the CR LF pairs and GBK bytes as given, and the temporary stream
        // closes at the end of the statement, so the file is complete before a model reads it.
        std::ofstream(m_path + name, std::ios::binary) << bytes;
    }

private:
    std::string m_path;
};

// Declare the folder before the model made from this setup: locals are destroyed in reverse order,
// and the model still writes into the folder on its way out. The edition becomes part of the mutex
// name, so tests that hold the mutex elsewhere pass a number of their own.
CGlobalVarSetup ModelSetup(const TempFolder& dir, int edition = -1)
{
    CGlobalVarSetup s;
    s.programFolder = dir.Path();
    s.workingFolder = dir.Path();
    s.edition = edition;
    return s;
}

CGoods* AddNamed(CGlobalVar& m, uint32_t id, const char* name = "")
{
    CGoods* g = m.GetOrAddGoods(id);
    // Copies at most 8 bytes and no terminator. An empty name copies nothing and leaves the name
    // as it was. The id must be one the model accepts, since the pointer is used unchecked.
    std::memcpy(g->m_ShortName.data(), name, std::min<size_t>(8, std::strlen(name)));
    return g;
}

TEST(GlobalvarStart, MakesTheWorkingFolders)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    EXPECT_EQ(GetGlobalVar(), &m);
    for (const char* f :
        {"log", "data", "skin", "tmp", "data/day", "data/week", "data/month", "data/quarter", "data/half", "data/year",
            "data/minute", "data/min1", "data/min5", "data/min15", "data/min30", "data/min60"}) {
        EXPECT_TRUE(fs::is_directory(dir.Path() + f)) << f;
    }
    EXPECT_EQ(m.TradeDate.load(), 0u);
    EXPECT_EQ(m.m_CurChart.m_nType, 2);
    EXPECT_EQ(m.m_CurChart.m_pData, nullptr);
}

TEST(GlobalvarStart, AFolderThatCannotBeMadeStopsTheStart)
{
    TempFolder dir;
    // A plain file already called tmp makes it impossible to create a folder of that name.
    dir.Write("tmp", "a file where the folder belongs");
    const std::string want = "./tmp目录创建失败.";
    std::string got;
    try {
        CGlobalVar m(ModelSetup(dir));
    } catch (const CModelStartupError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, want);
    // No destructor runs for an object whose constructor threw, so the constructor itself must not
    // leave the global pointer on the failed model.
    EXPECT_EQ(GetGlobalVar(), nullptr);
}

TEST(GlobalvarStart, CharacterListAndPinyinTable)
{
    TempFolder dir;
    dir.Write("HZNew.txt", "Q\xF6\xCE\r\nX\xD0\xD0\r\n");
    dir.Write("conf.dat", "[SYSTEM]\r\nSkin=1\r\n[PY]\r\nNum=3\r\nPY1=H\xD0\xD0\r\nPY2=\r\nPY3=Z\xD6\xD8\r\n");
    CGlobalVar m(ModelSetup(dir));
    std::vector<AnsiString> hanzi, table;
    m.GetPinyinSources(hanzi, table);
    ASSERT_EQ(hanzi.size(), 2u);
    EXPECT_EQ(hanzi[1].str(), "X\xD0\xD0");
    // PY2 is empty and left out, so PY3 becomes the second entry.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].str(), "Z\xD6\xD8");
    // This character is in both sources: the character list gives X and the numbered table gives
    // H. Both readings are kept, with the list's first.
    CGoods* g = AddNamed(m, 600000, "\xD0\xD0");
    g->MakePinyin();
    ASSERT_EQ(g->m_Pinyin.size(), 2u);
    EXPECT_EQ(g->m_Pinyin[0], "X");
    EXPECT_EQ(g->m_Pinyin[1], "H");
    EXPECT_EQ(m.ReadConfInt("SYSTEM", "Skin", 0), 1);
    m.WriteConfInt("SYSTEM", "Skin", 3);
    // Section and key are matched without regard to case, and a value just written is seen by the
    // next read.
    EXPECT_EQ(m.ReadConfInt("system", "skin", 0), 3);
    EXPECT_EQ(m.ReadConfInt("SYSTEM", "Missing", -7), -7);
}

// The pinyin table is PY1..PYNum as the settings file holds them, whatever
// number Num claims: one the file cannot back (the largest int) must cost
// what the file holds, not a read of the file per claimed key.
TEST(GlobalvarStart, PinyinTableIsTheNumberedKeysUpToNum)
{
    // Rows in order: sorting by number; the cut at Num; the first line of a key winning over a
    // later one in another case, with quotes stripped; keys that are not PY plus a plain number
    // from 1 up; a negative Num, which gives an empty table; and the largest int, where
    // PY2147483647 still counts and PY99999999999 lies beyond Num.
    struct Case {
        const char* py;
        std::vector<std::string> table;
    } cases[] = {
        {"Num=3\r\nPY3=c\r\nPY1=a\r\nPY2=b\r\n", {"a", "b", "c"}},       // number order, not file order
        {"Num=2\r\nPY1=a\r\nPY2=b\r\nPY3=c\r\n", {"a", "b"}},            // none past Num
        {"Num=3\r\npy1=a\r\nPY1=x\r\nPY2=\r\nPY3='c'\r\n", {"a", "c"}},  // first line of a key; empty left out
        {"Num=3\r\nPY01=a\r\nPY+2=b\r\nPY=c\r\nPY0=d\r\nPYX3=e\r\n", {}},
        {"Num=-1\r\nPY1=a\r\n", {}},
        {"Num=2147483647\r\nPY2147483647=z\r\nPY1=a\r\nPY99999999999=y\r\n", {"a", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.py);
        TempFolder dir;
        // The same key in a following section must not leak into the table.
        dir.Write("conf.dat", std::string("[PY]\r\n") + c.py + "[OTHER]\r\nPY1=other\r\n");
        CGlobalVar m(ModelSetup(dir));
        std::vector<AnsiString> hanzi, table;
        m.GetPinyinSources(hanzi, table);
        std::vector<std::string> got;
        for (const AnsiString& t : table)
            got.push_back(t.str());
        EXPECT_EQ(got, c.table);
    }
}

TEST(GlobalvarStart, ProgramFolderWithABlankAndChineseCharacters)
{
    // Everything the model reads or makes goes through the platform's file
    // calls, which take the GBK path: what the model makes, the platform finds.
    TempFolder dir;
    const std::string folder = dir.Path() + "行情 数据/";
    ASSERT_TRUE(CreateFolders(folder));
    ASSERT_TRUE(WriteFileAtomically(folder + "HZNew.txt", "Q\xF6\xCE\r\nX\xD0\xD0"));
    CGlobalVarSetup setup;
    setup.programFolder = setup.workingFolder = folder;
    CGlobalVar m(setup);
    std::vector<AnsiString> hanzi, table;
    m.GetPinyinSources(hanzi, table);
    ASSERT_EQ(hanzi.size(), 2u);
    EXPECT_EQ(hanzi[0].str(), "Q\xF6\xCE");
    EXPECT_EQ(hanzi[1].str(), "X\xD0\xD0");  // the last line needs no line end
    // Writing a probe through the platform's call works only if the model made the folder under
    // the very name the platform resolves.
    for (const char* name : {"log", "tmp", "data/day", "data/min60"})
        EXPECT_TRUE(WriteFileAtomically(folder + name + "/probe", "1")) << name;
    // The minute path holds a folder named after the trading date, so the date must be set before
    // the path is asked for.
    m.TradeDate = 20240102;
    const std::string minutes = m.GetDataPath(2, 1, true).str();
    EXPECT_EQ(minutes, folder + "data/minute/20240102/");
    EXPECT_TRUE(WriteFileAtomically(minutes + "probe", "1"));
    // With false the path comes back relative, ../../data/..., without the program folder in
    // front.
    EXPECT_EQ(m.GetDataPath(2, 1, false).str(), "../../data/minute/20240102/");
}

TEST(GlobalvarStart, TheModelMutexIsNamedAfterTheEdition)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    ASSERT_NE(m.GetMutex(), nullptr);
    // The setup's default edition is -1 and the name is "ls" followed by the edition. The model is
    // still alive here, so its mutex can be found by name.
    EXPECT_NE(TNamedMutex::Open("ls-1"), nullptr);
}

TEST(GlobalvarStart, TrySaveWritesNothingWhileAnotherThreadHoldsTheFiles)
{
    TempFolder dir;
    // The process id goes into the edition so that test processes running side by side are
    // unlikely to share a mutex: process 4242 uses "ls714242".
    CGlobalVar m(ModelSetup(dir, 710000 + CurrentTestProcessId() % 100000));
    AddNamed(m, 600000, "X");
    const std::string goodsFile = dir.Path() + "L2Data/Goods5.dat";
    // Two signals run the exchange: held says that the other thread has the mutex, release tells
    // it to let go. Without waiting for held, the try below could come first and succeed.
    std::promise<void> held, release;
    std::thread holder([&] {
        CNamedMutexHolder hold(m.GetMutex());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    {
        // A timeout of 0 tries once and does not wait. The block ends this holder before the model
        // makes its own attempt.
        CNamedMutexHolder tried(m.GetMutex(), 0);
        EXPECT_FALSE(tried.Held());
    }
    EXPECT_FALSE(m.TrySaveGoodsFiles());
    EXPECT_FALSE(FileIsReadWritable(goodsFile));
    release.set_value();
    // The join makes sure the holder object is destroyed, and the mutex free, before the second
    // attempt, which must succeed.
    holder.join();
    EXPECT_TRUE(m.TrySaveGoodsFiles());
    EXPECT_TRUE(FileIsReadWritable(goodsFile));
    // A mutex that could not be made is not waited for.
    EXPECT_TRUE(CNamedMutexHolder(nullptr, 0).Held());
}

// The other copy of the program: holds the model's mutex of the edition
// given as its argument and says 'h'; lets it go when told 'r' and says
// 'x'; ends when the parent closes its end. Does nothing in ordinary runs.
TEST(GoodsFilesOtherCopy, DISABLED_ChildSide)
{
    // The DISABLED_ prefix keeps the test out of ordinary runs; the parent starts it by its full
    // name. Without a parent there is no channel and nothing happens.
    if (TParentChannel* parent = ParentChannel()) {
        EXPECT_TRUE(HoldNamedMutexForParent(*parent, "ls" + parent->Argument()));
    }
}

// Loading and saving the goods files while another copy of the program holds
// the model's mutex, on a clock that moves only when the test moves it.
class GoodsFilesHeldByAnotherCopy : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&m_Clock); }
    void TearDown() override
    {
        // The other copy goes first, then the clock is taken out of use, because m_Clock is
        // destroyed with the fixture right after this and must not be reachable by then.
        m_Other.reset();
        SetClock(nullptr);
    }

    // Call this after the first model is built, as loading would otherwise wait for the mutex as
    // well. A failed ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. Once 'h' has arrived the mutex is certainly taken.
    void StartOtherCopy()
    {
        m_Other = TChildTest::Start("GoodsFilesOtherCopy.DISABLED_ChildSide", std::to_string(m_Edition));
        ASSERT_NE(m_Other, nullptr);
        ASSERT_EQ(m_Other->Receive(), 'h');
    }

    // Runs work on a thread of its own until it sleeps on the clock, waiting.
    std::future<void> StartWaiting(std::function<void()> work)
    {
        // The async policy forces a new thread. Without it the work might be deferred until the
        // future is asked for, and nothing would ever sleep on the clock.
        std::future<void> done = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(m_Clock.AwaitSleepers(1)) << m_Clock.DescribeSleepers();
        return done;
    }

    // Ends a broken run only; a sound wait ends within milliseconds.
    static constexpr std::chrono::seconds kBrokenRunLimit{60};
    // In ticks of the test clock. The second test below shows the edge: after 2999 the save still
    // waits, after 3000 it goes ahead.
    static constexpr uint64_t kBeyondTheWait = 3000;
    TTestClock m_Clock{TSystemTime{2024, 6, 1, 3, 12, 0, 0, 0}};
    const int m_Edition = 720000 + CurrentTestProcessId() % 100000;
    TempFolder m_Dir;
    // Built from m_Dir, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const std::string m_GoodsFile = m_Dir.Path() + "L2Data/Goods5.dat";
    std::unique_ptr<TChildTest> m_Other;
};

TEST_F(GoodsFilesHeldByAnotherCopy, TheSaveWaitsUntilTheOtherLetsGoThoughTheClockStandsStill)
{
    CGlobalVar m(ModelSetup(m_Dir, m_Edition));
    AddNamed(m, 600000, "X");
    ASSERT_NO_FATAL_FAILURE(StartOtherCopy());
    std::future<void> saved = StartWaiting([&] { m.SaveGoodsFiles(); });
    EXPECT_FALSE(FileIsReadWritable(m_GoodsFile)) << "written under a mutex another holds";
    ASSERT_TRUE(m_Other->Send('r'));
    ASSERT_EQ(m_Other->Receive(), 'x');
    // This limit runs on real time while the test clock stands still, so a save that finishes
    // within it was woken by the release and not by a timeout.
    if (saved.wait_for(kBrokenRunLimit) != std::future_status::ready) {
        ADD_FAILURE() << "the save tries again only when the clock moves";
        // Moves the clock past the limit so that the waiting thread can end. Otherwise get, or the
        // future's destructor, would block for good.
        m_Clock.Advance(kBeyondTheWait);
    }
    saved.get();
    EXPECT_TRUE(FileIsReadWritable(m_GoodsFile));
    // Proves that the save got through without the clock having moved at all.
    EXPECT_EQ(m_Clock.TickCount(), 0u);
}

TEST_F(GoodsFilesHeldByAnotherCopy, SaveAndLoadGoOnWithoutTheMutexOnceTheClockPassesTheLimit)
{
    // Held by pointer so that the model can be destroyed on a worker thread further down, where
    // its last save has to wait.
    auto m = std::make_unique<CGlobalVar>(ModelSetup(m_Dir, m_Edition));
    AddNamed(*m, 600000, "X");
    ASSERT_NO_FATAL_FAILURE(StartOtherCopy());
    std::future<void> saved = StartWaiting([&] { m->SaveGoodsFiles(); });
    m_Clock.Advance(kBeyondTheWait - 1);
    // The save wakes at 2999 and goes back to sleep. Waiting for that sleeper first means the file
    // is looked at after the save has made its decision.
    ASSERT_TRUE(m_Clock.AwaitSleepers(1)) << m_Clock.DescribeSleepers();
    EXPECT_FALSE(FileIsReadWritable(m_GoodsFile)) << "still within the limit";
    m_Clock.Advance(1);
    ASSERT_EQ(saved.wait_for(kBrokenRunLimit), std::future_status::ready);
    saved.get();
    EXPECT_TRUE(FileIsReadWritable(m_GoodsFile)) << "the goods are not lost";
    // The model saves once more as it goes.
    std::future<void> gone = StartWaiting([&] { m.reset(); });
    m_Clock.Advance(kBeyondTheWait);
    ASSERT_EQ(gone.wait_for(kBrokenRunLimit), std::future_status::ready);

    std::unique_ptr<CGlobalVar> second;
    // Loading waits for the mutex in the same way, so the constructor runs on a worker too. The
    // get below must come before second is used on this thread.
    std::future<void> started =
        StartWaiting([&] { second = std::make_unique<CGlobalVar>(ModelSetup(m_Dir, m_Edition)); });
    m_Clock.Advance(kBeyondTheWait);
    ASSERT_EQ(started.wait_for(kBrokenRunLimit), std::future_status::ready);
    started.get();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->FindGoods(600000), nullptr) << "loaded regardless";
    // second is a local and is destroyed before TearDown, which would be too late to end the other
    // copy: its last save would wait on a clock that nobody moves.
    m_Other.reset();  // gone, so the last save takes the mutex at once
}

// ---- goods table ----

TEST(GlobalvarGoods, TableStaysSortedAndUnique)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // A fixed seed gives the same ids in each run. The set drops repeated draws, so its size is
    // the expected number of goods.
    std::mt19937 rng(7);
    std::set<uint32_t> ids;
    for (int i = 0; i < 500; ++i) {
        const uint32_t id = rng() % 6000000;
        ids.insert(id);
        CGoods* g = m.GetOrAddGoods(id);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetGoodsID(), id);
        EXPECT_EQ(m.GetOrAddGoods(id), g);
    }
    EXPECT_EQ(m.GetGoodsCount(), static_cast<int>(ids.size()));
    uint32_t previous = 0;
    bool first = true;
    m.ForEachGoods([&](CGoods& g) {
        // The first goods has no predecessor; comparing it with the initial 0 would fail if id 0
        // had been drawn.
        if (!first) {
            EXPECT_LT(previous, g.GetGoodsID());
        }
        first = false;
        previous = g.GetGoodsID();
    });
    for (uint32_t id : ids)
        EXPECT_NE(m.FindGoods(id), nullptr);
    // Above the range drawn from, so it cannot be in the table; looking for it must not add it.
    EXPECT_EQ(m.FindGoods(6000001), nullptr);

    const int count = m.GetGoodsCount();
    EXPECT_EQ(m.GetOrAddGoods(*ids.begin()), m.FindGoods(*ids.begin()));
    EXPECT_EQ(m.GetGoodsCount(), count);
    // The market is the id divided by 1000000 and has to fit a byte: 256000000 gives 256 and is
    // refused with null, 255999999 gives 255 and is accepted.
    EXPECT_EQ(m.GetOrAddGoods(256000000), nullptr);
    EXPECT_NE(m.GetOrAddGoods(255999999), nullptr);
}

TEST(GlobalvarGoods, ManyIdsAtOnceInAnyOrderJoinTheTableOnce)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // Both goods exist before the bulk call. Their pointers must stay good and their contents
    // untouched when hundreds of others are sorted in around them.
    CGoods* kept = AddNamed(m, 1000005, "KEPT");
    CGoods* last = AddNamed(m, 9000000);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 300; ++i)
        ids.push_back(1000000u + i * 3);  // 1000005 is not among them; 1000006 is
    ids.push_back(9000000);
    ids.push_back(256000000);  // a market that does not fit a byte
    ids.push_back(1000006);    // twice
    ids.push_back(5);          // before every goods in the table
    std::shuffle(ids.begin(), ids.end(), std::mt19937(11));

    // The answer has one entry per id asked for, in the order asked: a repeated id gets the same
    // pointer twice and a refused one gets null.
    const std::vector<CGoods*> got = m.GetOrAddGoods(ids);
    ASSERT_EQ(got.size(), ids.size());
    std::set<uint32_t> distinct;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (ids[k] == 256000000u) {
            EXPECT_EQ(got[k], nullptr);
            continue;
        }
        distinct.insert(ids[k]);
        ASSERT_NE(got[k], nullptr) << ids[k];
        EXPECT_EQ(got[k]->GetGoodsID(), ids[k]);
        EXPECT_EQ(got[k], m.FindGoods(ids[k])) << ids[k];
    }
    // This goods was in the table but not asked for. The total is 303: the 300 in steps of three,
    // 9000000, 5 and 1000005.
    distinct.insert(1000005);
    EXPECT_EQ(m.GetGoodsCount(), static_cast<int>(distinct.size()));
    EXPECT_EQ(m.FindGoods(1000005), kept);
    EXPECT_EQ(kept->GetNameText().str(), "KEPT");
    EXPECT_EQ(m.FindGoods(9000000), last);
    std::vector<uint32_t> walked;
    m.ForEachGoods([&](CGoods& g) { walked.push_back(g.GetGoodsID()); });
    // The set iterates in ascending order, so this checks the table's sorting, its uniqueness and
    // its contents in one comparison.
    EXPECT_EQ(walked, std::vector<uint32_t>(distinct.begin(), distinct.end()));

    // Asking again adds nothing and hands out the same goods.
    EXPECT_EQ(m.GetOrAddGoods(ids), got);
    EXPECT_EQ(m.GetGoodsCount(), static_cast<int>(distinct.size()));
    EXPECT_TRUE(m.GetOrAddGoods(std::vector<uint32_t>{}).empty());
}

TEST(GlobalvarGoods, ThreadsAddingManyAndSingleIdsGetOneGoodsEach)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    constexpr int kThreads = 4, kIds = 300;
    std::vector<uint32_t> ids;
    for (int i = 0; i < kIds; ++i)
        ids.push_back(1000000u + static_cast<uint32_t>(i * 7));
    // Sized in full before the threads start, and each thread writes only to its own row, so the
    // results need no lock.
    std::vector<std::vector<CGoods*>> seen(kThreads, std::vector<CGoods*>(kIds));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads ask for all ids at once in reverse, odd ones ask singly in ascending
            // order, so the two ways of adding meet from opposite ends. The index kIds - 1 - i
            // turns the reversed answers back, so that column i means the same id in each row.
            if (t % 2 == 0) {
                std::vector<uint32_t> mine = ids;
                std::reverse(mine.begin(), mine.end());
                const std::vector<CGoods*> got = m.GetOrAddGoods(mine);
                for (int i = 0; i < kIds; ++i)
                    seen[t][static_cast<size_t>(kIds - 1 - i)] = got[static_cast<size_t>(i)];
            } else {
                for (int i = 0; i < kIds; ++i)
                    seen[t][static_cast<size_t>(i)] = m.GetOrAddGoods(ids[static_cast<size_t>(i)]);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(m.GetGoodsCount(), kIds);
    for (int i = 0; i < kIds; ++i) {
        EXPECT_EQ(seen[0][static_cast<size_t>(i)], m.FindGoods(ids[static_cast<size_t>(i)]));
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][static_cast<size_t>(i)], seen[0][static_cast<size_t>(i)]);
    }
}

// Here all threads add singly and in the same order, so they compete for the same new id at about
// the same moment. Only one goods may come of it, and each thread must receive that one.
TEST(GlobalvarGoods, ThreadsAddingTheSameIdsGetOneGoodsEach)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    constexpr int kThreads = 4, kIds = 300;
    std::vector<std::vector<CGoods*>> seen(kThreads, std::vector<CGoods*>(kIds));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIds; ++i)
                seen[t][i] = m.GetOrAddGoods(1000000u + static_cast<uint32_t>(i * 7));
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(m.GetGoodsCount(), kIds);
    for (int i = 0; i < kIds; ++i) {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], seen[0][i]);
    }
}

TEST(GlobalvarGoods, CodeTextsPreferShanghaiUnlessIndex)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    AddNamed(m, 1);        // Shanghai 000001, an index
    AddNamed(m, 1000001);  // Shenzhen 000001
    AddNamed(m, 600000);
    AddNamed(m, 1000002);
    AddNamed(m, 2);  // Shanghai 000002 is an index too, with no Shenzhen twin... but 1000002 exists
    // A six digit code can belong to two markets, with Shenzhen ids starting at 1000000. 600000
    // stays with Shanghai, while 000001 and 000002 are indexes there and go to Shenzhen. A full id
    // such as 1000001 is accepted too and shown as its six digits; an unknown or empty code gives
    // an empty text.
    struct Case {
        const char* code;
        const char* id;
        const char* shown;
    } cases[] = {
        {"000001", "1000001", "000001"},
        {"600000", "600000", "600000"},
        {"000002", "1000002", "000002"},
        {"600001", "", ""},
        {"", "", ""},
        {"1000001", "1000001", "000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.GetGoodsIDText(c.code).str(), c.id) << c.code;
        EXPECT_EQ(m.GetCodeText(c.code).str(), c.shown) << c.code;
    }
}

// A goods carries a fundamentals record only while the model's table has
// one for it; one without reads as all zero, and one whose record left the
// table reads as all zero again rather than keeping the old figures.
TEST(GlobalvarGoods, FundamentalsAreCarriedOnlyByGoodsThatHaveThem)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    CGoodsJBM rec;
    rec.goodsId = 600000;
    rec.reportDate = 20120630;
    rec.values[0] = MakePacked(777);
    m.GetJBMAll().Add(rec);
    CGoodsJBM other;
    other.goodsId = 600001;
    other.values[0] = MakePacked(1);
    m.GetJBMAll().Add(other);

    CGoods* with = AddNamed(m, 600000);
    CGoods* without = AddNamed(m, 600002);
    CGoods* fund = AddNamed(m, 2000001);  // markets beyond 0 and 1 are never linked
    for (CGoods* g : {with, without}) {
        // LinkJBM is called with the goods' lock held, whereas RefreshJBM and SetJBM below are
        // called without it.
        TCriticalSectionHolder hold(g->m_Lock);
        g->LinkJBM();
    }
    struct Case {
        const char* name;
        CGoods* goods;
        bool carried;
        int64_t total;
        uint32_t reportDate;
    } cases[] = {
        {"with a record", with, true, 777, 20120630},
        {"without a record", without, false, 0, 0},
        {"another market", fund, false, 0, 0},
    };
    for (const Case& c : cases) {
        TCriticalSectionHolder hold(c.goods->m_Lock);
        EXPECT_EQ(c.goods->HasJBM(), c.carried) << c.name;
        // Field 1000 is the record's first value: raw here, and scaled by that value's factor in
        // GetFieldValue.
        EXPECT_EQ(c.goods->GetFieldRaw(1000), c.total) << c.name;
        EXPECT_EQ(c.goods->GetJBM().reportDate, c.reportDate) << c.name;
        EXPECT_EQ(c.goods->GetFieldValue(1000), static_cast<double>(GetJBMValue(c.goods->GetJBM(), 0))) << c.name;
    }

    // The record leaves the table: the goods' copy is cleared.
    m.GetJBMAll().Clear();
    // Keeps the table from being empty. A look-up in a table with records clears the output on a
    // miss, while an empty table leaves the output alone.
    m.GetJBMAll().Add(other);
    with->RefreshJBM();
    {
        TCriticalSectionHolder hold(with->m_Lock);
        EXPECT_EQ(with->GetFieldRaw(1000), 0);
        EXPECT_TRUE(with->GetJBM() == CGoodsJBM());
    }
    // An all-zero download makes no record; a real one does.
    without->SetJBM(CGoodsJBM());
    without->SetJBM(other);
    {
        TCriticalSectionHolder hold(without->m_Lock);
        EXPECT_EQ(without->GetFieldRaw(1000), 1);
    }
    fund->SetJBM(CGoodsJBM());
    // An all-zero record must not make this goods start to carry one, so HasJBM stays false.
    TCriticalSectionHolder hold(fund->m_Lock);
    EXPECT_FALSE(fund->HasJBM());
}

// The goods of a model see its own tables and names, not a process-wide copy:
// two models side by side answer differently.
TEST(GlobalvarGoods, GoodsAskTheirOwnModel)
{
    TempFolder dirA, dirB;
    CGlobalVar a(ModelSetup(dirA)), b(ModelSetup(dirB));
    CGoodsJBM rec;
    rec.goodsId = 600000;
    rec.values[0] = MakePacked(777);
    // Only a's table gets the record, the trading date and the industry block, and the record is
    // in place before a's goods is made. Each difference checked below comes from the model a
    // goods belongs to.
    a.GetJBMAll().Add(rec);
    a.TradeDate.store(20120316);
    AddNamed(a, 2002005, "YH");
    CGoods* ga = AddNamed(a, 600000);
    CGoods* gb = AddNamed(b, 600000);
    {
        TCriticalSectionHolder hold(ga->m_Lock);
        // An industry number names the block goods 2002000 + number, so 5 leads to 2002005, which
        // exists in a only.
        ga->m_nIndustry = 5;
        ga->m_nLast = 1000;
    }
    gb->m_nIndustry = 5;
    gb->m_nLast = 1000;
    EXPECT_EQ(ga->GetJBM().goodsId, 600000u);
    EXPECT_EQ(PackedToInt64(ga->m_TotalShares), 777);
    EXPECT_EQ(gb->GetJBM().goodsId, 0u);
    EXPECT_EQ(ga->GetIndustryName().str(), "YH");
    EXPECT_EQ(gb->GetIndustryName().str(), "");
    CDay day;
    ASSERT_TRUE(ga->ToDay(day));
    EXPECT_EQ(day.key, 20120316u);
    ASSERT_TRUE(gb->ToDay(day));
    // b has no trading date yet. The day record is still made, with a key of 0.
    EXPECT_EQ(day.key, 0u);
}

TEST(GlobalvarGoods, IndexStatisticsSlots)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // Each of the eight ids has a block of its own; other ids have none.
    for (size_t i = 0; i < kIndexStatIds.size(); ++i) {
        CIndex s;
        s.m_nRising = static_cast<uint16_t>(100 + i);
        m.SetIndexStat(kIndexStatIds[i], s);
    }
    // Read back in a second loop, after all blocks are set: had two ids shared a block, the later
    // figure would show up under the earlier id.
    for (size_t i = 0; i < kIndexStatIds.size(); ++i) {
        EXPECT_EQ(m.CopyIndexStat(kIndexStatIds[i]).m_nRising, 100 + i) << kIndexStatIds[i];
    }
    CIndex other;
    other.m_nRising = 9;
    // This id is not among those with a block, so the call has no effect and the copy read back is
    // all zero.
    m.SetIndexStat(1399006, other);
    EXPECT_EQ(m.CopyIndexStat(1399006).m_nRising, 0);
    CGoods* index = AddNamed(m, 1399001);
    CIndex stat;
    stat.m_nRising = 12;
    stat.m_nFalling = 3;
    stat.m_nUnchanged = 5;
    m.SetIndexStat(1399001, stat);
    EXPECT_EQ(index->GetFieldRaw(-201), 12);
    EXPECT_EQ(index->GetFieldRaw(-202), 3);
    EXPECT_EQ(index->GetFieldRaw(-203), 5);
    // Field -204 packs two counts into one number, falling in the upper part and rising in the
    // lower 16 bits: 3 * 65536 + 12 = 196620.
    EXPECT_EQ(index->GetFieldRaw(-204), 3 * 65536 + 12);
    EXPECT_EQ(AddNamed(m, 600000)->GetFieldRaw(-201), 0);
}

// The quote push replaces a statistics block while a page reads the member
// counts: the reader must see whole blocks (rising and falling set together)
// and, under the thread checker, no unguarded access.
TEST(GlobalvarGoods, MemberCountsReadWhileTheBlockIsReplaced)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    CGoods* index = AddNamed(m, 1);
    constexpr int kRounds = 2000;
    std::thread writer([&m] {
        for (int i = 1; i <= kRounds; ++i) {
            CIndex stat;
            // Both counts carry the round number, so a mixed block is easy to see: round 5 reads
            // as 5 * 65536 + 5, and both halves must agree. Before the first write both are 0,
            // which passes as well.
            stat.m_nRising = static_cast<uint16_t>(i);
            stat.m_nFalling = static_cast<uint16_t>(i);
            m.SetIndexStat(1, stat);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        TCriticalSectionHolder hold(index->m_Lock);
        const int64_t both = index->GetFieldRaw(-204);
        ASSERT_EQ(both / 65536, both % 65536) << both;
    }
    writer.join();
    EXPECT_EQ(index->GetFieldRaw(-201), kRounds);
}

TEST(GlobalvarGoods, IndustryNameComesFromTheBlockGoods)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    AddNamed(m, 2002017, "BANKS");
    CGoods* g = AddNamed(m, 600000);
    // The number is added to 2002000 to find the goods whose name is shown: 17 leads to 2002017.
    // For 18 there is no such goods and the name is empty.
    g->m_nIndustry = 17;
    EXPECT_EQ(g->GetIndustryName(), "BANKS");
    EXPECT_EQ(m.GetFieldText("600000", -704), "BANKS");
    g->m_nIndustry = 18;
    EXPECT_EQ(g->GetIndustryName(), "");
}

TEST(GlobalvarGoods, DisplayTextsAndColours)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    CGoods* g = AddNamed(m, 600000, "PFYH");
    g->m_nPreClose = 10000;
    struct Case {
        uint32_t last;
        const char* colour;
        int trend;
    } cases[] = {
        {10100, "red", 1},
        {9900, "green", -1},
        {10000, "blue", 0},
        {0, "blue", 0},
    };
    for (const Case& c : cases) {
        g->m_nLast = c.last;
        EXPECT_EQ(m.GetPriceColor("600000").str(), c.colour);
        EXPECT_EQ(m.GetPriceTrend("600000"), c.trend);
    }
    // An unknown goods has a colour and a placeholder text of its own, which keeps it apart from
    // one whose price stands still.
    EXPECT_EQ(m.GetPriceColor("600001").str(), "black");
    EXPECT_EQ(m.GetFieldText("600001", 4).str(), "--");
    EXPECT_EQ(m.GetFieldText("600000", -1).str(), "PFYH");
    const std::string row = m.GetQuoteRow("600000").str();
    // 41 commas separate 42 columns. The row opens with an empty column, so code and name are the
    // second and third.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 41);
    EXPECT_EQ(row.substr(0, 13), ",600000,PFYH,");
}

// ---- groups ----

TEST(GlobalvarGroups, CategoryFromTheId)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // The category comes from id / 1000 in eight bits: 3 is a region, 2 an industry, 1 and 4 a
    // concept. 259005 gives 259, which is cut to 3 and so counts as a region.
    struct Case {
        uint32_t id;
        const char* category;
    } cases[] = {
        {3012, "地区板块"}, {2005, "行业板块"}, {1005, "概念板块"}, {4001, "概念板块"},
        {259005, "地区板块"},  // the category byte is id / 1000 cut to 8 bits
    };
    for (const Case& c : cases) {
        CGroup* g = m.GetOrAddGroup(c.id);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->m_strCategory.str(), std::string(c.category)) << c.id;
        EXPECT_EQ(m.GetOrAddGroup(c.id), g);
        EXPECT_EQ(m.FindGroup(static_cast<int32_t>(c.id)), g);
    }
    // FindGroup does not create, so the count stays at the five groups made above.
    EXPECT_EQ(m.FindGroup(7), nullptr);
    EXPECT_EQ(m.GetGroupCount(), 5);
}

// ---- names and folders ----

TEST(GlobalvarNames, PeriodNamesAndFileNames)
{
    // An unknown minute length falls back to Min1 and an unknown type 4 period to Day. A type
    // without a name gives an empty text, which leaves just the code as the file name.
    struct Case {
        int16_t type, period;
        const char* name;
        const char* file;
    } cases[] = {
        {2, 0, "Minute", "x/minute600000.xml"},
        {3, 5, "Min5", "x/min5600000.xml"},
        {3, 15, "Min15", "x/min15600000.xml"},
        {3, 30, "Min30", "x/min30600000.xml"},
        {3, 60, "Min60", "x/min60600000.xml"},
        {3, 7, "Min1", "x/min1600000.xml"},
        {4, 1, "Day", "x/day600000.xml"},
        {4, 2, "Week", "x/week600000.xml"},
        {4, 3, "Month", "x/month600000.xml"},
        {4, 4, "Quarter", "x/quarter600000.xml"},
        {4, 5, "Half", "x/half600000.xml"},
        {4, 6, "Year", "x/year600000.xml"},
        {4, 9, "Day", "x/day600000.xml"},
        {5, 1, "", "x/600000.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGlobalVar::GetPeriodName(c.type, c.period).str(), c.name);
        // The two functions take their last arguments in opposite order: type then period for the
        // name, period then type for the file name. Both are plain 16 bit numbers, so the compiler
        // will not notice a swap.
        EXPECT_EQ(CGlobalVar::GetPeriodFileName("x/", "600000", c.period, c.type).str(), c.file);
    }
}

TEST(GlobalvarNames, DataPathsNeedATradingDate)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // Takes away the folders made at start-up, to show that without a trading date the call
    // returns an empty path and creates nothing.
    fs::remove_all(dir.Path() + "data");
    EXPECT_EQ(m.GetDataPath(4, 1, true).str(), "");
    EXPECT_FALSE(fs::exists(dir.Path() + "data"));

    m.TradeDate.store(20120315);
    // Day and longer periods share one folder each, while minute data gets a folder per trading
    // date. A combination without a folder of its own, such as type 2 with period 0, ends at
    // data/.
    struct Case {
        int16_t type, period;
        const char* tail;
    } cases[] = {
        {4, 1, "data/day/"},
        {4, 6, "data/year/"},
        {3, 5, "data/min5/20120315/"},
        {3, 2, "data/min1/20120315/"},
        {2, 1, "data/minute/20120315/"},
        {2, 0, "data/"},
        {0, 5, "data/"},
    };
    for (const Case& c : cases) {
        const std::string abs = m.GetDataPath(c.type, c.period, true).str();
        EXPECT_EQ(abs, dir.Path() + c.tail);
        // Asking for the absolute path also creates the folder, which was removed above.
        EXPECT_TRUE(fs::is_directory(abs)) << abs;
        EXPECT_EQ(m.GetDataPath(c.type, c.period, false).str(), std::string("../../") + c.tail);
    }
    EXPECT_EQ(m.MakeDataPath(5, 1).str(), "");
}

// ---- trading day ----

TEST(GlobalvarDay, NewTradingDayResetsEveryGoods)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    CGoods* g = AddNamed(m, 600000, "PFYH");
    g->m_nLast = 5;
    g->m_nTime = 150000;
    g->m_nPreClose = 7;
    CIndex stat;
    stat.m_nRising = 4;
    m.SetIndexStat(1, stat);
    // Starting a new day sets the clock to 92500, gives each goods the new date and clears its
    // time, prices and the index statistics. The previous close goes too, so it has to be supplied
    // again for the new day.
    m.SetTradeDate(20120316);
    EXPECT_EQ(m.TradeDate.load(), 20120316u);
    EXPECT_EQ(m.TradeTime.load(), 92500u);
    EXPECT_EQ(g->m_nDate, 20120316u);
    EXPECT_EQ(g->m_nTime, 0u);
    EXPECT_EQ(g->m_nLast, 0u);
    EXPECT_EQ(g->m_nPreClose, 0u);
    EXPECT_EQ(m.CopyIndexStat(1).m_nRising, 0);
    EXPECT_TRUE(fs::exists(dir.Path() + "L2Data/Goods5.dat") || !fs::exists(dir.Path() + "L2Data"));
}

// ---- holdings ----

class GlobalvarHolding : public ::testing::Test {
protected:
    static constexpr uint32_t kId = 600977;
    void SetUp() override
    {
        m_model = std::make_unique<CGlobalVar>(ModelSetup(m_dir));
        AddNamed(*m_model, kId);
        // The trading date is the end of the window in which events count. Storing it directly
        // avoids the reset that SetTradeDate performs.
        m_model->TradeDate.store(20120701);
    }
    void AddEvent(uint32_t id, uint32_t date, int64_t cash, int64_t bonus = 0, int64_t transfer = 0)
    {
        CFHSP e;
        e.goodsId = id;
        e.date = date;
        e.cash = cash;
        e.bonusShares = bonus;
        e.transferShares = transfer;
        m_model->GetFHSPAll().Add(e);
    }
    // Declared before the model, so that it is destroyed after it and the model's last save still
    // finds its folder.
    TempFolder m_dir;
    std::unique_ptr<CGlobalVar> m_model;
};

TEST_F(GlobalvarHolding, CashDividendWithAndWithoutSequentialPrice)
{
    AddEvent(kId, 20120615, 1500000);
    double price = 0, quantity = 0;
    double r = m_model->AdjustHoldingByFHSP(20120101, "600977", 10.0, 1000, price, quantity, false, true);
    // Cash of 0.15 lowers the price from 10 to 9.85. The result of 15 is a tenth of the 150 paid
    // on 1000 shares. With the sequential price the tax goes into the price instead, 10 - 0.15 +
    // 0.015 = 9.865, and the result is 0.
    EXPECT_NEAR(price, 9.85, 1e-9);
    EXPECT_NEAR(quantity, 1000, 1e-9);
    EXPECT_NEAR(r, 15.0, 1e-9);
    r = m_model->AdjustHoldingByFHSP(20120101, "600977", 10.0, 1000, price, quantity, true, true);
    EXPECT_NEAR(price, 9.865, 1e-9);
    EXPECT_NEAR(r, 0.0, 1e-9);
    // Events on or before the start, or after the trading date, do not count.
    r = m_model->AdjustHoldingByFHSP(20120615, "600977", 10.0, 1000, price, quantity, false, true);
    EXPECT_DOUBLE_EQ(price, 10.0);
    EXPECT_DOUBLE_EQ(r, 0.0);
    // Moves the end of the window to the day before the event, which then no longer counts.
    m_model->TradeDate.store(20120614);
    m_model->AdjustHoldingByFHSP(20120101, "600977", 10.0, 1000, price, quantity, false, true);
    EXPECT_DOUBLE_EQ(price, 10.0);
}

// An event whose share factor comes out at 0 would divide by zero; it is
// skipped and the holding is carried unchanged.
TEST_F(GlobalvarHolding, EventWithoutAPositiveFactorIsSkipped)
{
    // The share factor is 1 + 1 - 2 = 0. The event belongs to the goods after kId, which is why
    // the code asked for is 600978.
    AddEvent(kId + 1, 20120615, 0, 10000000, -20000000);
    AddNamed(*m_model, kId + 1);
    double price = 0, quantity = 0;
    const double r = m_model->AdjustHoldingByFHSP(20120101, "600978", 10.0, 1000, price, quantity, false, false);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_DOUBLE_EQ(price, 10.0);
    EXPECT_DOUBLE_EQ(quantity, 1000.0);
    EXPECT_DOUBLE_EQ(r, 0.0);
}

TEST_F(GlobalvarHolding, FallsBackToTheDividendFile)
{
    // A separate table, saved into the model's folder: the model's own table has no event for this
    // goods, so the answer can come only from the file. One bonus share per share doubles 1000 to
    // 2000 and halves the price to 5.
    CFHSPAll own;
    CFHSP e;
    e.goodsId = kId + 2;
    e.date = 20120615;
    e.bonusShares = 10000000;  // one bonus share per share
    own.Add(e);
    fs::create_directories(m_dir.Path() + "L2Data");
    ASSERT_TRUE(own.Save(m_dir.Path()));
    AddNamed(*m_model, kId + 2);
    double price = 0, quantity = 0;
    m_model->AdjustHoldingByFHSP(20120101, "600979", 10.0, 1000, price, quantity, false, false);
    EXPECT_NEAR(quantity, 2000, 1e-9);
    EXPECT_NEAR(price, 5.0, 1e-9);
}

// A page of fifty holdings without events in the model's table reads the
// dividend file once, and each holding is carried as the file says. A change
// of the model's table is seen at the next look-up even where the file's
// stamp looks unchanged (rewritten in place at the same size and time).
TEST_F(GlobalvarHolding, TheDividendFileIsReadOncePerVersion)
{
    const auto bonusFile = [](const TempFolder& folder, int64_t bonus) {
        fs::create_directories(folder.Path() + "L2Data");
        CFHSPAll own;
        for (uint32_t i = 0; i < 50; ++i) {
            CFHSP e;
            e.goodsId = 600100 + i;
            e.date = 20120615;
            e.bonusShares = bonus;
            own.Add(e);
        }
        EXPECT_TRUE(own.Save(folder.Path()));
        return folder.Path() + CFHSPAll::kFileName;
    };
    const auto carried = [&](uint32_t id) {
        double price = 0, quantity = 0;
        // The quantity alone shows which file version was used: 2000 for one bonus share per
        // share, 3000 for two.
        m_model->AdjustHoldingByFHSP(20120101, std::to_string(id).c_str(), 10.0, 1000, price, quantity, false, false);
        return quantity;
    };
    const std::string path = bonusFile(m_dir, 10000000);  // one bonus share per share
    for (uint32_t i = 0; i < 50; ++i)
        AddNamed(*m_model, 600100 + i);
    for (uint32_t i = 0; i < 50; ++i)
        EXPECT_NEAR(carried(600100 + i), 2000, 1e-9) << i;
    EXPECT_EQ(m_model->GetHoldingFHSPFileReads(), 1);

    // The second version is made elsewhere and copied over by hand. It has the same fifty events
    // and so the same size, and with the old time put back the file's stamp gives no sign of the
    // change.
    TempFolder scratch;
    std::string twoShares;
    ASSERT_TRUE(ReadWholeFile(bonusFile(scratch, 20000000), twoShares));
    const auto written = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << twoShares;
    fs::last_write_time(path, written);
    EXPECT_NEAR(carried(600100), 2000, 1e-9) << "the version already read";
    EXPECT_EQ(m_model->GetHoldingFHSPFileReads(), 1);

    // An event for a different goods is enough: any change to the model's table moves its edition
    // and makes the next look-up read the file again.
    AddEvent(kId, 20120620, 100000);
    EXPECT_NEAR(carried(600100), 3000, 1e-9) << "the file read again after the model's table changed";
    EXPECT_EQ(m_model->GetHoldingFHSPFileReads(), 2);
}

// ---- multi-day list ----

struct Released {
    int count = 0;
} g_released;

class CountedData : public CData {
public:
    // Counts destroyed data objects, so a test can tell that removing an entry really frees its
    // data.
    ~CountedData() override { ++g_released.count; }
};
std::unique_ptr<CData> MakeCounted(int16_t) { return std::make_unique<CountedData>(); }

TEST(GlobalvarMultiDay, AddReplacesFindRemoveClear)
{
    TempFolder dir;
    CGlobalVar m(ModelSetup(dir));
    // The factory is shared by the whole process, so it is put back at the end of the test. The
    // counter is global too and starts again from zero here.
    SetDataObjectFactory(&MakeCounted);
    g_released = Released();
    CGoods* g = AddNamed(m, 600000);
    m.AddMulitDayData(600000, 4, 1);
    m.AddMulitDayData(600000, 4, 1);
    m.AddMulitDayData(600000, 4, 2);
    // Goods, type and period together are the key: the second call replaces the first entry, and
    // period 2 makes another.
    EXPECT_EQ(m.GetMulitDayCount(), 2);
    MulitDayData* e = m.FindMulitDayData(600000, 4, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pData, nullptr);
    {
        TCriticalSectionHolder hold(g->m_Lock);
        // The goods makes and counts the data object; the entry only points at it. Removing the
        // entry must therefore release it from the goods, leaving no data objects behind. The
        // pointer e must not be used after the removal.
        e->m_pData = g->GetDataObject(4, 1, 0, 1);
    }
    EXPECT_EQ(m.FindMulitDayData(600000, 3, 1), nullptr);
    m.RemoveMulitDayData(600000, 4, 1);
    EXPECT_EQ(g_released.count, 1);
    EXPECT_EQ(g->GetDataObjectCount(), 0);
    EXPECT_EQ(m.GetMulitDayCount(), 1);
    m.ClearMulitDayData();
    EXPECT_EQ(m.GetMulitDayCount(), 0);
    SetDataObjectFactory(nullptr);
}

// ---- the named mutex across two processes ----

// The second process: started by the test below with the edition and its own
// folder as the argument; does nothing in ordinary runs.
TEST(GlobalvarProcess, DISABLED_ChildSide)
{
    TParentChannel* parent = ParentChannel();
    if (!parent)
        return;  // only the second process of MutexSerialisesTwoProcesses does anything here
    int edition = 0;
    char folder[512] = {};
    // 511 characters leave room for the terminator in 512. %s stops at a blank, so the folder
    // handed over must not contain one.
    ASSERT_EQ(std::sscanf(parent->Argument().c_str(), "%d:%511s", &edition, folder), 2);
    auto say = [parent](char c) { ASSERT_TRUE(parent->Send(c)); };
    auto mutex = TNamedMutex::Create("ls" + std::to_string(edition));
    ASSERT_NE(mutex, nullptr);
    // Tries once without waiting and reports 'b' for busy or 'f' for free. The parent holds the
    // mutex until it has this answer, so 'b' is expected.
    say(mutex->Wait(0) ? 'f' : 'b');
    CGlobalVarSetup setup;
    setup.programFolder = setup.workingFolder = folder;
    setup.edition = edition;
    {
        CGlobalVar model(setup);  // loading waits for the first process
        say('c');
        ASSERT_TRUE(mutex->Wait());
        say('h');
        ASSERT_EQ(parent->Receive(), 'g');
        // Released before the block ends, because the model's destructor saves the goods files
        // under the same mutex. 'd' is sent only after that save.
        ASSERT_TRUE(mutex->Release());
    }
    say('d');
}

TEST(GlobalvarProcess, MutexSerialisesTwoProcesses)
{
    const int edition = 700000 + CurrentTestProcessId() % 100000;
    // Each process works in a folder of its own, so the mutex is all they share.
    TempFolder parentDir, childDir;
    auto mutex = TNamedMutex::Create("ls" + std::to_string(edition));
    ASSERT_NE(mutex, nullptr);
    // Taken before the child starts, so that its first try is certain to fail.
    ASSERT_TRUE(mutex->Wait());

    auto child =
        TChildTest::Start("GlobalvarProcess.DISABLED_ChildSide", std::to_string(edition) + ":" + childDir.Path());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Receive(), 'b');  // the child found the mutex taken
    ASSERT_TRUE(mutex->Release());     // now its model can load
    EXPECT_EQ(child->Receive(), 'c');
    EXPECT_EQ(child->Receive(), 'h');  // the child holds it
    // The child keeps the mutex until it receives 'g', so this try fails whatever the timing.
    EXPECT_FALSE(mutex->Wait(0));
    EXPECT_TRUE(child->Send('g'));
    EXPECT_EQ(child->Receive(), 'd');
    // The child's exit code carries its own test result, so a failed check over there fails this
    // test as well.
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_TRUE(mutex->Wait(0));  // released by the child on its way out
    mutex->Release();
}

}  // namespace
