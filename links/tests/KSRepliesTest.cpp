// The reply parsers of the request API, each fed hand-made replies: what
// they store and post, what a failed reply changes, and that a reply cut
// short anywhere (or announcing more than it holds) changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KSTestKit.h"
#include "links/KSNews.h"
#include "links/KSStrategy.h"
#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/KSPack.h"
#include "tools/encoders/StoredZip.h"

namespace fs = std::filesystem;

namespace {

using namespace kstest;

// Everything the store holds that a reply could change, as one text.
std::string Dump(const CKSVar& s)
{
    // Tests compare this text from before and after a reply, so equal texts stand for an unchanged
    // store. The order of the entries is part of the text as well, and a list that was merely
    // reordered counts as changed.
    std::ostringstream o;
    for (uint32_t c : CKSVar::kNewsClasses)
        o << "v" << c << "=" << s.GetNewsVersion(c) << " ";
    // The titles are asked for class by class, so a title stored under a class missing from this
    // list would not show in the text. The four named here are the classes the tests' replies use.
    for (uint32_t c : {100u, 101u, 603u, 606u})
        for (const auto& t : s.GetNewsTitles(c, false))
            o << "\nT" << t.newsClass << "/" << t.id << "/" << t.flag << "/" << t.title.str() << "/" << t.content.str()
              << "/" << t.date.str() << "/" << int{t.hasArchive};
    for (const auto& n : s.GetStockNews())
        o << "\nS" << n.id << "/" << n.code.str() << "/" << n.title.str() << "/" << n.content.str() << "/"
          << n.date.str();
    for (const auto& r : s.GetDayRecommended())
        o << "\nD" << r.kind << "/" << r.code.str() << "/" << r.quantity << "/" << r.price << "/" << r.date;
    for (const auto& r : s.GetStockRecommended())
        o << "\nR" << r.kind << "/" << r.code.str() << "/" << r.quantity << "/" << r.price << "/" << r.date;
    // The "P" line is written even for an empty list, which keeps the current and the past
    // portfolios apart: one of 5/6 reads "P5/6" then "P" when it is current, and "P" then "P5/6"
    // when it is history.
    for (const auto& list : {s.GetPortfolios(), s.GetHisPortfolios()}) {
        o << "\nP";
        for (const auto& p : list) {
            o << p.initialCapital << "/" << p.cash;
            for (const auto& z : p.positions)
                o << "[" << z.code.str() << "/" << z.secondText.str() << "/" << z.quantity << "/" << z.costPrice << "/"
                  << z.value3 << "/" << z.value4 << "/" << z.listedNumber << "]";
        }
    }
    for (const auto& c : s.GetReturnCurve())
        for (const auto& p : c.points)
            o << "\nC" << p.first << "/" << p.date << "/" << p.value;
    for (uint32_t d : s.GetHisDates())
        o << "\nH" << d;
    return o.str();
}

// Gives the whole file byte for byte. A file that can't be opened gives an empty string rather
// than an error, so a comparison with non-empty contents also proves that the file exists.
std::string ReadFile(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own folder, store and link. Most tests hand a frame straight to a request's
// parser and then look at three things: the store, the messages posted through m_Link, and the
// files below Tmp().
class KSRepliesTest : public ::testing::Test {
protected:
    KSRepliesTest()
    {
        m_Store.m_nEdition = 3;
        // The program folder is a setting of the whole process. It has to name the test's folder
        // before a reply with an archive is parsed, because the archive path and the unpacked
        // pages are derived from it.
        SetProgramFolderForTests(m_Folder.Path());
    }
    // A destructor's body runs before the members are destroyed, so the process-wide setting lets
    // go of the folder while m_Folder still exists.
    ~KSRepliesTest() override { SetProgramFolderForTests(""); }

    // Feeds frame to req's parser; the object must be done afterwards.
    void Parse(CKSSockData& req, const Bytes& frame)
    {
        // This goes around the link's dispatch, so no sequence number is looked up and the frames
        // passed here can carry 0. The state must be done after a failed reply too, not just after
        // a good one.
        req.ParseReply(frame.data(), frame.size());
        EXPECT_EQ(req.state.load(), kKSDone);
    }
    // Taking the posts also clears them, so each call shows what was posted since the one before.
    // A test that wants to see just its own posts has to call this after its preparations.
    std::vector<Posted> Posts() { return m_Link.TakePosts(); }
    std::string Tmp() const { return m_Folder.Path() + "L2Data/html/tmp/"; }

    // Stores titles of class 100 and 603 through the parser itself.
    void HoldTitles()
    {
        // The tests rely on these exact entries: class 100 at version 1 with title 10, and class
        // 603 at version 2 with titles 30 ("B") and 31 ("C", with no date). Changing an id here
        // breaks the article tests.
        CKS_SDDNewsTitleData a(&m_Link);
        a.newsClass = 100;
        Parse(a, Reply(1, "").U32(1).U32(1).U32(10).U8(0).S("A").S("2024-01-02").FrameFor(0, 3101));
        CKS_SDDNewsTitleData b(&m_Link);
        b.newsClass = 603;
        Parse(b,
            Reply(1, "")
                .U32(2)
                .U32(2)
                .U32(30)
                .U8(0)
                .S("B")
                .S("2024-01-03")
                .U32(31)
                .U8(0)
                .S("C")
                .S("")
                .FrameFor(0, 3101));
        // Drops the two 3101 posts made by the preparation, so that they don't turn up in the
        // calling test's comparison.
        Posts();
    }

    // The order of these members matters: the link is built with a reference to the store, so
    // m_Store must be declared before m_Link, and is then destroyed after it.
    TestFolder m_Folder;
    CKSVar m_Store;
    ProbeLink m_Link{m_Store};
};

// ---- 3101 ----

TEST_F(KSRepliesTest, NewsTitlesFromAHandWorkedReply)
{
    // Written out byte by byte so that the layout is checked without the Reply helper the other
    // tests build on. The length adds up as 12 for the header, 4 skipped, 5 for result and text, 8
    // for version and count, then 30 and 21 for the two titles: 80.
    const Bytes frame = {
        0,
        0,
        0,
        0x50,
        0,
        0,
        0,
        0,
        0,
        0x65,
        0x0C,
        0x1D,  // total 80, seq 0, version 101, 3101
        0,
        0,
        0,
        0,  // skipped
        1,
        0,
        2,
        'o',
        'k',  // result 1, "ok"
        0,
        0,
        0,
        7,  // class version
        0,
        0,
        0,
        2,  // two titles
        0,
        0,
        0,
        0x0A,
        0x01,
        0,
        2,
        'T',
        '1',
        0,
        0x13,  // id 10, flag 1, "T1", a 19-byte date
        '2',
        '0',
        '1',
        '2',
        '-',
        '0',
        '3',
        '-',
        '0',
        '5',
        ' ',
        '1',
        '0',
        ':',
        '2',
        '0',
        ':',
        '3',
        '0',  //
        0,
        0,
        0,
        0x0B,
        0xFF,
        0,
        2,
        'T',
        '2',
        0,
        0x0A,  // id 11, flag -1, "T2", a 10-byte date
        '2',
        '0',
        '1',
        '2',
        '-',
        '0',
        '3',
        '-',
        '0',
        '6',
    };
    // Ties the array to the total in its first four bytes (0x50). A byte lost while editing the
    // array would otherwise look like a reply that was cut short.
    ASSERT_EQ(frame.size(), 80u);
    CKS_SDDNewsTitleData req(&m_Link);
    req.newsClass = 100;
    Parse(req, frame);
    const auto titles = m_Store.GetNewsTitles(100, false);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].id, 10u);
    EXPECT_EQ(titles[0].flag, 1);
    EXPECT_EQ(titles[0].title, "T1");
    // The reply holds 19 characters, "2012-03-05 10:20:30", and the first ten are kept. The second
    // title's date has exactly ten and stays as it is.
    EXPECT_EQ(titles[0].date, "2012-03-05");
    EXPECT_EQ(titles[0].newsClass, 100);
    EXPECT_EQ(titles[1].id, 11u);
    // The flag is one signed byte, so 0xFF reads as -1 and not as 255.
    EXPECT_EQ(titles[1].flag, -1);
    EXPECT_EQ(titles[1].date, "2012-03-06");
    EXPECT_EQ(m_Store.GetNewsVersion(100), 7u);
    // The post carries the message number and, as its text, the news class the request was made
    // for.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3101, "100"}}));
}

// A title list stands for its whole class: what the class held before is dropped, and the titles
// of other classes stay. An empty list is therefore a valid reply that clears the class.
TEST_F(KSRepliesTest, NewsTitlesReplaceOnlyTheirClass)
{
    HoldTitles();
    struct Case {
        const char* what;
        int32_t newsClass;
        Bytes frame;
        std::size_t titlesOfClass;
        uint32_t version;
    };
    // The first case takes 603 from two titles to none and its version from 2 to 4. The second
    // sends version 9 for class 606, which reads back as 0 because there is no slot to keep it,
    // while the title itself is stored.
    const Case cases[] = {
        {"no titles empties the class", 603, Reply(1, "").U32(4).U32(0).FrameFor(0, 3101), 0, 4},
        {"a class without a version slot", 606,
            Reply(1, "").U32(9).U32(1).U32(60).U8(0).S("X").S("2024").FrameFor(0, 3101), 1, 0},
    };
    for (const Case& c : cases) {
        CKS_SDDNewsTitleData req(&m_Link);
        req.newsClass = c.newsClass;
        Parse(req, c.frame);
        EXPECT_EQ(m_Store.GetNewsTitles(static_cast<uint32_t>(c.newsClass), false).size(), c.titlesOfClass) << c.what;
        EXPECT_EQ(m_Store.GetNewsVersion(static_cast<uint32_t>(c.newsClass)), c.version) << c.what;
        EXPECT_EQ(Texts(Posts()), (TextList{{3101, std::to_string(c.newsClass)}})) << c.what;
        // Class 100 is untouched by either.
        EXPECT_EQ(m_Store.GetNewsTitles(100, false).size(), 1u) << c.what;
    }
}

TEST_F(KSRepliesTest, FailedNewsTitlesChangeNothing)
{
    HoldTitles();
    const std::string before = Dump(m_Store);
    CKS_SDDNewsTitleData req(&m_Link);
    req.newsClass = 603;
    // The result here is the character '0' (48), not the number 0. Whatever its form, it is not 1,
    // so the reply counts as failed and its text is the reason.
    Parse(req, Reply('0', "busy").FrameFor(0, 3101));
    EXPECT_EQ(Dump(m_Store), before);
    // A failed reply posts "0" where a good one posts the class, which is how the receiver of the
    // message can tell them apart.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3101, "0"}}));
    // The result byte is printed as a character, so '0' appears as 0 and not as 48. The reply's
    // text follows without a separator.
    EXPECT_EQ(m_Link.TakeConsole(), (std::vector<std::string>{"ks中心端-获取新闻titles-返回:0busy"}));
}

TEST_F(KSRepliesTest, RecommendationDatesOfClass101GoToTheConsole)
{
    CKS_SDDNewsTitleData req(&m_Link);
    req.newsClass = 101;
    Parse(req, Reply(1, "").U32(1).U32(1).U32(5).U8(0).S("t").S("2024-01-02 09:00").FrameFor(0, 3101));
    // The console line shows the title's date without the time, cut to ten characters like the
    // stored one.
    EXPECT_EQ(m_Link.TakeConsole(), (std::vector<std::string>{"收到推荐的日期=====2024-01-02"}));
}

// ---- 3102 ----

Bytes ArticleReply(uint32_t id, uint8_t flag, uint32_t newsClass, const std::string& archive)
{
    // The title sent here differs from the ones HoldTitles stores, so a test can tell whether the
    // reply overwrote the held title. The date comes with a time so that the cut to ten characters
    // is exercised.
    return Reply(1, "")
        .U32(id)
        .U8(flag)
        .U32(newsClass)
        .S("title, not kept")
        .S4("<p>article</p>")
        .S("2024-01-03 15:00:00")
        .S4(archive)
        .FrameFor(0, 3102);
}

TEST_F(KSRepliesTest, ArticleWithItsArchive)
{
    HoldTitles();
    // One entry lies in a subfolder, so unpacking has to create img before it can write p.png.
    const std::string archive =
        storedzip::AsText(storedzip::Build({{"news30.htm", "<html>30</html>"}, {"img/p.png", "png"}}));
    CKS_SDDNewsData req(&m_Link);
    req.newsClass = 603;
    req.newsId = 30;
    // Flag 0x85 is 133 unsigned; as a signed byte it is 133 - 256 = -123, the value expected
    // below.
    Parse(req, ArticleReply(30, 0x85, 603, archive));
    const auto t = m_Store.FindNewsTitle(603, 30);
    ASSERT_TRUE(t);
    // The article fills in content, date, flag and the archive mark of a title that is already
    // held. The title text stays as the list gave it, "B".
    EXPECT_EQ(t->title, "B");
    EXPECT_EQ(t->content, "<p>article</p>");
    EXPECT_EQ(t->date, "2024-01-03");
    EXPECT_EQ(t->flag, -123);
    EXPECT_EQ(t->hasArchive, 1);
    EXPECT_EQ(ReadFile(Tmp() + "news30.htm"), "<html>30</html>");
    EXPECT_EQ(ReadFile(Tmp() + "img/p.png"), "png");
    // The zip is an intermediate file: its pages remain in the folder, while the zip itself must
    // be gone once the reply is done.
    EXPECT_FALSE(fs::exists(NewsArchivePath(30)));
    EXPECT_EQ(NewsArchivePath(30), Tmp() + "news30.zip");
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3102, "603"}}));
}

TEST_F(KSRepliesTest, AnArticlesArchiveReplacesALinkInTheTmpFolderRatherThanWritingThroughIt)
{
    HoldTitles();
    // tmp/30 a link to a folder outside the pages, as someone left it.
    const std::string outside = m_Folder.Path() + "outside/";
    fs::create_directories(outside);
    fs::create_directories(Tmp());
    ASSERT_TRUE(WriteFileAtomically(outside + "index.html", "not the program's"));
    // The link has the same name as the folder in the archive's entry "30/index.html". Unpacking
    // that simply opened the path would follow the link and overwrite outside/index.html.
    fs::create_symlink(outside, Tmp() + "30");
    const std::string archive = storedzip::AsText(storedzip::Build({{"30/index.html", "<html>30</html>"}}));
    CKS_SDDNewsData req(&m_Link);
    req.newsClass = 603;
    req.newsId = 30;
    Parse(req, ArticleReply(30, 0, 603, archive));
    // Three things together show the replacement: the file behind the link keeps its text, tmp/30
    // is no longer a link, and the new page lies in a real folder of that name.
    EXPECT_EQ(ReadFile(outside + "index.html"), "not the program's");
    EXPECT_FALSE(fs::is_symlink(Tmp() + "30"));
    EXPECT_EQ(ReadFile(Tmp() + "30/index.html"), "<html>30</html>");
    EXPECT_EQ(m_Store.FindNewsTitle(603, 30)->hasArchive, 1);
}

TEST_F(KSRepliesTest, ArticleCases)
{
    struct Case {
        const char* what;
        int32_t reqClass, reqId;
        uint32_t replyClass, replyId;
        std::string archive;
        bool stored;
        uint8_t hasArchive;
        std::set<std::string> tmp;  // what L2Data/html/tmp holds afterwards
    };
    // Three steps up from L2Data/html/tmp lead to the program folder, so escaped.htm would land
    // there. The harmless fine.htm comes first in the archive and must not be written either: the
    // entries are accepted or refused together.
    const std::string escaping =
        storedzip::AsText(storedzip::Build({{"fine.htm", "fine"}, {"../../../escaped.htm", "x"}}));
    const std::string damaged = storedzip::AsText(storedzip::Build({{"d.htm", "data", -1, 7}}));
    // A reply is stored only when both its class and its id match the request. A refused archive
    // doesn't stop the article itself: its content is kept and hasArchive is still 1, although tmp
    // stays empty.
    const Case cases[] = {
        {"no archive", 603, 31, 603, 31, "", true, 0, {}},
        {"another id", 603, 31, 603, 30, "", false, 0, {}},
        {"another class", 603, 31, 100, 31, "", false, 0, {}},
        // The pages look for the files once the archive was written; a
        // refused archive writes none of them, and nothing outside tmp.
        {"escaping entry", 603, 31, 603, 31, escaping, true, 1, {}},
        {"damaged entry", 603, 31, 603, 31, damaged, true, 1, {}},
        {"not an archive", 603, 31, 603, 31, "plain text", true, 1, {}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Clears what an earlier case or test step left in the folder, as the comparison below
        // wants its exact contents. The error code overload keeps a failure to remove from
        // throwing.
        fs::remove_all(Tmp(), ec);
        // Run again for each case, because the title list replaces class 603 and so puts titles 30
        // and 31 back in place before the state is recorded.
        HoldTitles();
        const std::string before = Dump(m_Store);
        CKS_SDDNewsData req(&m_Link);
        req.newsClass = c.reqClass;
        req.newsId = c.reqId;
        Parse(req, ArticleReply(c.replyId, 1, c.replyClass, c.archive));
        // The lookup uses the requested class and id, not those of the reply, so a reply for
        // another article is checked against the title it must leave alone.
        const auto t = m_Store.FindNewsTitle(603, 31);
        ASSERT_TRUE(t) << c.what;
        if (c.stored) {
            EXPECT_EQ(t->content, "<p>article</p>") << c.what;
            EXPECT_EQ(t->hasArchive, c.hasArchive) << c.what;
        } else {
            EXPECT_EQ(Dump(m_Store), before) << c.what;
        }
        // Collects files and folders at any depth as paths relative to tmp, so a stray empty
        // folder would fail the comparison just as a stray file would.
        std::set<std::string> tmp;
        if (fs::exists(Tmp()))
            for (const auto& e : fs::recursive_directory_iterator(Tmp()))
                tmp.insert(fs::relative(e.path(), Tmp()).string());
        EXPECT_EQ(tmp, c.tmp) << c.what;
        EXPECT_FALSE(fs::exists(m_Folder.Path() + "escaped.htm")) << c.what;
        EXPECT_FALSE(fs::exists(m_Folder.Path() + "L2Data/escaped.htm")) << c.what;
        // The post names the class found in the reply, whether or not anything was stored: the
        // "another class" case asked for 603 and posts "100".
        EXPECT_EQ(Texts(Posts()), (TextList{{3102, std::to_string(c.replyClass)}})) << c.what;
    }
}

TEST_F(KSRepliesTest, FailedArticleChangesNothing)
{
    HoldTitles();
    const std::string before = Dump(m_Store);
    CKS_SDDNewsData req(&m_Link);
    req.newsClass = 603;
    req.newsId = 30;
    Parse(req, Reply('2', "none").FrameFor(0, 3102));
    EXPECT_EQ(Dump(m_Store), before);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3102, "0"}}));
    // A failed reply holds no more than a result and a text, so the class and id on the console
    // line come from the request.
    EXPECT_EQ(m_Link.TakeConsole(), (std::vector<std::string>{"ks中心端-获取新闻详情-返回:2none(class=603,id=30)"}));
}

// ---- 3103, 3104 ----

TEST_F(KSRepliesTest, StockNewsListsAccumulateAndReplaceRepeats)
{
    // The second constructor argument picks the message: 0 for the list (3103), 1 for a single
    // item (3104). A new request is made for each reply, so what accumulates does so in the store
    // and not in the request.
    const auto list = [&](const Bytes& frame) {
        CKS_SDDStockNewsData req(&m_Link, 0);
        Parse(req, frame);
    };
    // The code arrives with blanks around it. The second list sends it without them and still hits
    // the same item, so list codes are stored trimmed.
    list(Reply(1, "")
             .U32(2)
             .U32(1)
             .S(" 600000 ")
             .S("a")
             .S("2024-01-02 10:00")
             .U32(2)
             .S("000001")
             .S("b")
             .S("d")
             .FrameFor(0, 3103));
    // The same (code, id) again, with another title: replaced, not added.
    list(Reply(1, "").U32(1).U32(1).S("600000").S("a2").S("2024-01-05").FrameFor(0, 3103));
    // Two items are left out of three received. The repeated one now stands last, behind 000001:
    // its old entry went away and the new one was added at the end.
    const auto items = m_Store.GetStockNews();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].code, "000001");
    EXPECT_EQ(items[1].title, "a2");
    EXPECT_EQ(items[1].date, "2024-01-05");
    EXPECT_EQ(
        Texts(Posts()), (TextList{{3103, "已收到 获取个股新闻详情 应答."}, {3103, "已收到 获取个股新闻详情 应答."}}));
}

TEST_F(KSRepliesTest, StockNewsItemMatchesTheRequestExactly)
{
    CKS_SDDStockNewsData list(&m_Link, 0);
    Parse(list, Reply(1, "").U32(1).U32(7).S("600000").S("t").S("d").FrameFor(0, 3103));
    Posts();
    struct Case {
        const char* what;
        const char* requested;
        const char* replied;
        uint32_t id;
        bool updates;
    };
    // Unlike in the list, the item's code is compared as it arrives, so " 600000" is not "600000".
    // The matching case has to come last: the store is shared, and once "body" is stored the other
    // cases could no longer expect empty content.
    const Case cases[] = {
        {"blank around the reply's code", "600000", " 600000", 7, false},
        {"other id", "600000", "600000", 8, false},
        {"same", "600000", "600000", 7, true},
    };
    for (const Case& c : cases) {
        CKS_SDDStockNewsData req(&m_Link, 1);
        req.newsId = 7;
        req.code = c.requested;
        Parse(req, Reply(1, "").U32(c.id).S(c.replied).S("t").S("2024-02-02 01:02").S4("body").FrameFor(0, 3104));
        const auto items = m_Store.GetStockNews();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].content, c.updates ? "body" : "") << c.what;
        // The message is the same whether the item was updated or ignored, so its receiver can't
        // tell from the post that the content changed.
        EXPECT_EQ(Texts(Posts()), (TextList{{3104, "已收到 获取个股新闻详情 应答."}})) << c.what;
    }
    CKS_SDDStockNewsData failed(&m_Link, 1);
    Parse(failed, Reply(0, "无").FrameFor(0, 3104));
    // Failure is posted under 7 instead of 3104, with the result and the reply's text at the end.
    EXPECT_EQ(Texts(Posts()), (TextList{{7, "获取个股新闻详情-返回:0无"}}));
}

// ---- 3109 ----

TEST_F(KSRepliesTest, SearchReportsOnTheConsoleAndStoresNothing)
{
    const std::string archive = storedzip::AsText(storedzip::Build({{"s.htm", "s"}}));
    CKS_SDDSearchNewsData req(&m_Link);
    req.newsClass = 100;
    req.keyword = "新闻";
    const std::string before = Dump(m_Store);
    Parse(req,
        Reply(1, "")
            .U32(42)
            .U8(1)
            .U32(100)
            .S("新闻")
            .S("t")
            .S4("content")
            .S("2024-01-02 03:04")
            .S4(archive)
            .FrameFor(0, 3109));
    // Although the store stays as it was, a search does leave something behind: its archive is
    // unpacked into the same folder as an article's, and the zip is removed afterwards.
    EXPECT_EQ(Dump(m_Store), before);
    EXPECT_EQ(ReadFile(Tmp() + "s.htm"), "s");
    EXPECT_FALSE(fs::exists(NewsArchivePath(42)));
    // The first line is class, id and the ten-character date, joined by colons, with a suffix for
    // the attached archive. The content follows as a line of its own.
    EXPECT_EQ(m_Link.TakeConsole(), (std::vector<std::string>{"100:42:2024-01-02有附件", "content"}));
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3109, "100"}}));

    CKS_SDDSearchNewsData failed(&m_Link);
    Parse(failed, Reply(3, "x").FrameFor(0, 3109));
    EXPECT_EQ(Texts(Posts()), (TextList{{7, "ks中心端-获取搜索详情-返回:3,x"}}));
}

// ---- 3105, 3108 ----

TEST_F(KSRepliesTest, DayRecommendationsFromHandWorkedNumbers)
{
    CKS_CPCLDayRecommendedData req(&m_Link);
    req.date = 20240102;
    // The numbers are given as raw bytes so that their byte order is checked independently of the
    // F64 and F32 helpers. For 10.0f, 0x41200000 has exponent 130 - 127 = 3 and mantissa 1.25, and
    // 8 * 1.25 = 10.
    Parse(req,
        Reply(1, "")
            .U32(2)
            .U16(0)
            .S("600000")
            .Raw({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})  // 1.0
            .Raw({0x41, 0x20, 0, 0})              // 10.0f
            .U16(1)
            .S("999999")
            .Raw({0x40, 0xF8, 0x6A, 0, 0, 0, 0, 0})  // 100000.0
            .Raw({0x41, 0x18, 0, 0})                 // 9.5f
            .FrameFor(0, 3105));
    const auto recs = m_Store.GetDayRecommended();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].kind, 0);
    EXPECT_EQ(recs[0].code, "600000");
    EXPECT_EQ(recs[0].quantity, 1.0);
    EXPECT_EQ(recs[0].price, 10.0f);
    // The entries of this message have no date, and the requested 20240102 is not filled in: the
    // stored date stays 0.
    EXPECT_EQ(recs[0].date, 0u);
    EXPECT_EQ(recs[1].kind, 1);
    // The code 999999 is stored as an empty code, while the entry's kind, quantity and price are
    // kept as sent.
    EXPECT_EQ(recs[1].code, "");
    EXPECT_EQ(recs[1].quantity, 100000.0);
    EXPECT_EQ(recs[1].price, 9.5f);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3105, "2"}}));

    CKS_CPCLDayRecommendedData failed(&m_Link);
    failed.date = 20240103;
    Parse(failed, Reply(0, "未开盘").FrameFor(0, 3105));
    // A failed reply empties this list, where failed titles, curves and portfolios leave theirs
    // alone. The two recommendations stored above must be gone.
    EXPECT_TRUE(m_Store.GetDayRecommended().empty());
    // The date in the text is the one requested, since the failed reply doesn't carry any.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3105, "0操盘策略-20240103返回:0未开盘"}}));
}

TEST_F(KSRepliesTest, StockRecommendationsCarryTheRequestedCode)
{
    CKS_StockRecommendedData req(&m_Link);
    req.code = "600000";
    // An entry holds kind, date, quantity and price but no code. The parser takes the code from
    // the request, so a request without one would store recommendations that belong to no stock.
    Parse(req, Reply(1, "").U32(1).U16(1).U32(20240102).F64(200).F32(5.5f).FrameFor(0, 3108));
    const auto recs = m_Store.GetStockRecommended();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code, "600000");
    EXPECT_EQ(recs[0].date, 20240102u);
    EXPECT_EQ(recs[0].quantity, 200.0);
    EXPECT_EQ(recs[0].price, 5.5f);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3108, "1"}}));

    CKS_StockRecommendedData failed(&m_Link);
    failed.code = "600000";
    Parse(failed, Reply(0, "no").FrameFor(0, 3108));
    // As with the day's recommendations, failure clears the list instead of keeping the last good
    // one.
    EXPECT_TRUE(m_Store.GetStockRecommended().empty());
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3108, "0"}}));
}

// ---- 3106, 3107, 3110, 3111 ----

TEST_F(KSRepliesTest, ReturnCurve)
{
    CKS_ChartLSSYData req(&m_Link);
    Parse(req, Reply(1, "").U32(2).U32(20240102).F64(0.5).U32(20240103).F64(-0.25).FrameFor(0, 3106));
    const auto curves = m_Store.GetReturnCurve();
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_EQ(curves[0].points.size(), 2u);
    // The reply has just a date and a value for each point, so first stays 0.
    EXPECT_EQ(curves[0].points[1].first, 0u);
    EXPECT_EQ(curves[0].points[1].date, 20240103u);
    EXPECT_EQ(curves[0].points[1].value, -0.25);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3106, "2"}}));

    const std::string before = Dump(m_Store);
    CKS_ChartLSSYData failed(&m_Link);
    Parse(failed, Reply(0, "err").FrameFor(0, 3106));
    EXPECT_EQ(Dump(m_Store), before);
    // Failure is reported under the message's own number here, not under 7, so the receiver has to
    // tell it from the text: a good reply posts the bare number of points.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3106, "ks中心端-资产曲线之收益-返回:0,err"}}));
}

TEST_F(KSRepliesTest, ModelPortfolioAndItsHistory)
{
    CKS_TzzhInfoData req(&m_Link);
    // A position is two texts followed by four doubles, in the order quantity, cost price, value3,
    // value4. The leading 1 of the code "1600000" is kept, and listedNumber stays 0 because this
    // message doesn't send it.
    Parse(req,
        Reply(1, "ok").F64(1000000).F64(250000).U32(1).S("1600000").S("浦发").F64(1000).F64(9.5).F64(1).F64(2).FrameFor(
            0, 3107));
    auto ps = m_Store.GetPortfolios();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].initialCapital, 1000000.0);
    EXPECT_EQ(ps[0].cash, 250000.0);
    ASSERT_EQ(ps[0].positions.size(), 1u);
    EXPECT_EQ(ps[0].positions[0].code, "1600000");
    EXPECT_EQ(ps[0].positions[0].secondText, "浦发");
    EXPECT_EQ(ps[0].positions[0].costPrice, 9.5);
    EXPECT_EQ(ps[0].positions[0].value4, 2.0);
    EXPECT_EQ(ps[0].positions[0].listedNumber, 0);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3107, "1-投资组合持仓-返回:1,ok"}}));

    CKS_TzzhInfoData empty(&m_Link);
    // An empty portfolio is a valid answer and replaces the held one: one portfolio remains,
    // without positions.
    Parse(empty, Reply(1, "ok").F64(1).F64(1).U32(0).FrameFor(0, 3107));
    ps = m_Store.GetPortfolios();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_TRUE(ps[0].positions.empty());
    // The numbers in the text are taken from the positions, not from the result: the reply's
    // result is 1, yet the text reads 0 in both places.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3107, "0-投资组合持仓-返回:0,ok"}}));

    CKS_TzzhInfoData failed(&m_Link);
    Parse(failed, Reply(0, "x").FrameFor(0, 3107));
    EXPECT_EQ(m_Store.GetPortfolios().size(), 1u);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3107, "0-投资组合持仓-返回:0:x"}}));

    CKS_TzzhHisInfoData his(&m_Link);
    his.date = 20240102;
    // A position of the history message starts with a u32 that the current portfolio lacks; it
    // ends up in listedNumber (88 here). The remaining fields follow in the same order.
    Parse(his,
        Reply(1, "").F64(5).F64(6).U32(1).U32(88).S("1600000").S("s").F64(1).F64(2).F64(3).F64(4).FrameFor(0, 3111));
    const auto hp = m_Store.GetHisPortfolios();
    ASSERT_EQ(hp.size(), 1u);
    ASSERT_EQ(hp[0].positions.size(), 1u);
    EXPECT_EQ(hp[0].positions[0].listedNumber, 88);
    EXPECT_EQ(hp[0].positions[0].value3, 3.0);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3111, "1-历史投资组合持仓-返回数量:1"}}));

    CKS_TzzhHisInfoData hisFailed(&m_Link);
    Parse(hisFailed, Reply(0, "y").FrameFor(0, 3111));
    // A failed history reply keeps the portfolio stored just before, as the current one does.
    EXPECT_EQ(m_Store.GetHisPortfolios().size(), 1u);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3111, "0-历史投资组合持仓-返回:(0:y)"}}));
}

TEST_F(KSRepliesTest, HistoryDatesKeptWhenNoneCome)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::vector<uint32_t> dates;
        const char* text;
    };
    // The cases form one sequence on a shared store, and each expects what the one before it left:
    // two dates, the same two, one, the same one. They can't be reordered or run alone.
    const Case cases[] = {
        {"two", Reply(1, "").U32(2).U32(20240102).U32(20240103).FrameFor(0, 3110), {20240102, 20240103},
            "1-历史投资组合RQ-返回数量:2"},
        {"none keeps them", Reply(1, "").U32(0).FrameFor(0, 3110), {20240102, 20240103}, "1-历史投资组合RQ-返回数量:0"},
        {"one replaces them", Reply(1, "").U32(1).U32(20240105).FrameFor(0, 3110), {20240105},
            "1-历史投资组合RQ-返回数量:1"},
        {"failed keeps them", Reply(0, "z").FrameFor(0, 3110), {20240105}, "0-历史投资组合RQ-返回:0z"},
    };
    // An empty list of dates counts as success, with a leading 1 in the text, but unlike an empty
    // portfolio it doesn't replace what is held.
    for (const Case& c : cases) {
        CKS_TzzhHisDateInfoData req(&m_Link);
        Parse(req, c.frame);
        EXPECT_EQ(m_Store.GetHisDates(), c.dates) << c.what;
        EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3110, c.text}})) << c.what;
    }
}

// ---- replies cut short ----

struct SoundReply {
    // The message number as text. RequestFor finds an entry by comparing with it, so it has to
    // match the number in the frame.
    const char* what;
    // Builds a new request on each call, with the fields its parser compares or reports already
    // set. A request is done after one reply, so the tests need a fresh one for each frame they
    // feed.
    std::function<std::unique_ptr<CKSSockData>(CKSReplyOwner*)> make;
    Bytes frame;
};

std::vector<SoundReply> SoundReplies()
{
    // A cut reply must not leave this file behind; its name is what the cutting test looks for in
    // tmp.
    const std::string archive = storedzip::AsText(storedzip::Build({{"cut.htm", "cut"}}));
    // One good reply for each message from 3101 to 3111. All of them use the one-byte text "m",
    // because the test that overwrites the counts computes their position from its length.
    return {
        {"3101",
            [](CKSReplyOwner* o) {
                auto r = std::make_unique<CKS_SDDNewsTitleData>(o);
                r->newsClass = 100;
                return r;
            },
            Reply(1, "m").U32(3).U32(2).U32(1).U8(0).S("a").S("d").U32(2).U8(0).S("b").S("e").FrameFor(0, 3101)},
        {"3102",
            [](CKSReplyOwner* o) {
                auto r = std::make_unique<CKS_SDDNewsData>(o);
                r->newsClass = 100;
                r->newsId = 10;
                return r;
            },
            Reply(1, "m").U32(10).U8(0).U32(100).S("t").S4("c").S("d").S4(archive).FrameFor(0, 3102)},
        {"3103", [](CKSReplyOwner* o) { return std::make_unique<CKS_SDDStockNewsData>(o, 0); },
            Reply(1, "m").U32(1).U32(1).S("600000").S("t").S("d").FrameFor(0, 3103)},
        {"3104",
            [](CKSReplyOwner* o) {
                // Id and code match the item in the 3103 reply just before. As the tests go
                // through the entries in order, that item is already held when this one arrives
                // whole.
                auto r = std::make_unique<CKS_SDDStockNewsData>(o, 1);
                r->newsId = 1;
                r->code = "600000";
                return r;
            },
            Reply(1, "m").U32(1).S("600000").S("t").S("d").S4("c").FrameFor(0, 3104)},
        {"3105", [](CKSReplyOwner* o) { return std::make_unique<CKS_CPCLDayRecommendedData>(o); },
            Reply(1, "m").U32(1).U16(0).S("600000").F64(1).F32(2).FrameFor(0, 3105)},
        {"3106", [](CKSReplyOwner* o) { return std::make_unique<CKS_ChartLSSYData>(o); },
            Reply(1, "m").U32(1).U32(20240102).F64(1).FrameFor(0, 3106)},
        {"3107", [](CKSReplyOwner* o) { return std::make_unique<CKS_TzzhInfoData>(o); },
            Reply(1, "m").F64(1).F64(2).U32(1).S("1").S("2").F64(3).F64(4).F64(5).F64(6).FrameFor(0, 3107)},
        {"3108",
            [](CKSReplyOwner* o) {
                auto r = std::make_unique<CKS_StockRecommendedData>(o);
                r->code = "600000";
                return r;
            },
            Reply(1, "m").U32(1).U16(0).U32(20240102).F64(1).F32(2).FrameFor(0, 3108)},
        {"3109",
            [](CKSReplyOwner* o) {
                auto r = std::make_unique<CKS_SDDSearchNewsData>(o);
                r->newsClass = 100;
                r->keyword = "k";
                return r;
            },
            Reply(1, "m").U32(1).U8(0).U32(100).S("k").S("t").S4("c").S("d").S4(archive).FrameFor(0, 3109)},
        {"3110", [](CKSReplyOwner* o) { return std::make_unique<CKS_TzzhHisDateInfoData>(o); },
            Reply(1, "m").U32(2).U32(20240102).U32(20240103).FrameFor(0, 3110)},
        {"3111", [](CKSReplyOwner* o) { return std::make_unique<CKS_TzzhHisInfoData>(o); },
            Reply(1, "m").F64(1).F64(2).U32(1).U32(9).S("1").S("2").F64(3).F64(4).F64(5).F64(6).FrameFor(0, 3111)},
    };
}

TEST_F(KSRepliesTest, ReplyCutShortAnywhereChangesNothing)
{
    for (const SoundReply& c : SoundReplies()) {
        // The message number is the big-endian pair at offset 10: 0x0C and 0x1D give 12 * 256 + 29
        // = 3101.
        const uint16_t type = static_cast<uint16_t>((c.frame[10] << 8) | c.frame[11]);
        const std::string text = "ks中心端-应答" + std::to_string(type) + "数据不完整.";
        // Starts at 12 because the bytes before that are the header, and stops one byte before the
        // full length. Every cut between two fields and inside a field is covered.
        for (std::size_t size = 12; size < c.frame.size(); ++size) {
            const std::string before = Dump(m_Store);
            auto req = c.make(&m_Link);
            req->ParseReply(c.frame.data(), size);
            EXPECT_EQ(req->state.load(), kKSDone) << c.what << " cut at " << size;
            EXPECT_EQ(Dump(m_Store), before) << c.what << " cut at " << size;
            EXPECT_EQ(Texts(Posts()), (TextList{{7, text}})) << c.what << " cut at " << size;
            // The archive is the last field of 3102 and 3109, so each cut damages at least that.
            // Nothing may be unpacked before the whole reply has been read.
            EXPECT_FALSE(fs::exists(Tmp() + "cut.htm")) << c.what << " cut at " << size;
        }
        // And whole, it is taken.
        auto req = c.make(&m_Link);
        // The return value is the number of bytes taken, here the complete frame. The store now
        // holds this reply's entries, so the cuts of the next messages run against a filled store.
        EXPECT_EQ(req->ParseReply(c.frame.data(), c.frame.size()), static_cast<int>(c.frame.size())) << c.what;
        const auto posts = Posts();
        ASSERT_EQ(posts.size(), 1u) << c.what;
        // 7 is the number the incomplete replies above were posted under, so any other means that
        // the frame was accepted.
        EXPECT_NE(posts[0].wParam, 7u) << c.what;
        std::error_code ec;
        // Removes the cut.htm that a whole 3102 reply unpacks; otherwise the cuts of 3109 would
        // find it and fail.
        fs::remove_all(Tmp(), ec);
    }
}

TEST_F(KSRepliesTest, CountsPastTheFrameAllocateNothing)
{
    // Every list announced as 0xFFFFFFFF entries with one entry's bytes.
    for (const SoundReply& c : SoundReplies()) {
        Bytes frame = c.frame;
        // The count follows the opening (4 + 1 + 3 bytes of "m") and, for
        // the portfolios, the two totals.
        const uint16_t type = static_cast<uint16_t>((frame[10] << 8) | frame[11]);
        // Offset 20 is where the opening ends. For 3101 the class version comes first, which puts
        // the count at 24; for 3107 and 3111 two doubles put it at 36. Messages without a list are
        // skipped.
        std::size_t at = 12 + 8;
        if (type == 3101)
            at += 4;
        else if (type == 3107 || type == 3111)
            at += 16;
        else if (type != 3103 && type != 3105 && type != 3106 && type != 3108 && type != 3110)
            continue;
        frame[at] = frame[at + 1] = frame[at + 2] = frame[at + 3] = 0xFF;
        const std::string before = Dump(m_Store);
        auto req = c.make(&m_Link);
        req->ParseReply(frame.data(), frame.size());
        EXPECT_EQ(Dump(m_Store), before) << c.what;
        EXPECT_EQ(Texts(Posts()), (TextList{{7, "ks中心端-应答" + std::to_string(type) + "数据不完整."}})) << c.what;
    }
}

// ---- lists beyond their bound ----

void Set32(Bytes& b, std::size_t at, uint32_t v)
{
    // Writes the highest byte first, as the frames do: the shifts are 24, 16, 8 and 0, so 80
    // becomes 0, 0, 0, 0x50.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A reply of the message with n entries of the smallest form; version 100
// leaves out the skipped u32 of the opening.
Bytes ListReply(uint16_t type, uint32_t n, uint16_t version = 101)
{
    // Empty texts keep the entries small, as each costs just its two length bytes: a title takes 9
    // bytes and a position 36. That is what lets so many fit into one frame.
    Reply r(1, "");
    if (type == 3101)
        r.U32(1);  // class version
    if (type == 3107 || type == 3111)
        r.F64(1).F64(2);
    r.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        switch (type) {
        case 3101:
            r.U32(i).U8(0).S("").S("");
            break;
        case 3103:
            // The ids must differ: a repeated pair of code and id replaces the earlier item, and
            // the store would then hold fewer entries than were sent.
            r.U32(i).S("600000").S("").S("");
            break;
        case 3105:
            r.U16(0).S("600000").F64(1).F32(1);
            break;
        case 3106:
            r.U32(20240102).F64(1);
            break;
        case 3108:
            r.U16(0).U32(20240102).F64(1).F32(1);
            break;
        case 3110:
            r.U32(20240102);
            break;
        case 3111:
            // A history position is a current one with a u32 in front, so this adds that field and
            // lets the next case write the rest.
            r.U32(i);
            [[fallthrough]];
        case 3107:
            r.S("").S("").F64(0).F64(0).F64(0).F64(0);
            break;
        }
    }
    if (version == 101)
        return r.FrameFor(0, type);
    // The builder's body begins with the u32 that version 100 doesn't have, so its first four
    // bytes are dropped and the header is put on again with the other version.
    return Frame(0, version, type, Bytes(r.Body().begin() + 4, r.Body().end()));
}

std::unique_ptr<CKSSockData> RequestFor(uint16_t type, CKSReplyOwner* o)
{
    // Gives nullptr for a number that SoundReplies doesn't list, and the callers don't check for
    // it. The request returned is independent of the temporary list it was found through.
    for (SoundReply& c : SoundReplies())
        if (c.what == std::to_string(type))
            return c.make(o);
    return nullptr;
}

// How many entries the store holds of the list a message fills.
std::size_t Held(const CKSVar& s, uint16_t type)
{
    // Class 100 is the one the 3101 request from SoundReplies asks for. The curve and portfolio
    // messages store one object, so the entries inside it are counted, with 0 when there is none.
    switch (type) {
    case 3101:
        return s.GetNewsTitles(100, false).size();
    case 3103:
        return s.GetStockNews().size();
    case 3105:
        return s.GetDayRecommended().size();
    case 3106:
        return s.GetReturnCurve().empty() ? 0 : s.GetReturnCurve()[0].points.size();
    case 3107:
        return s.GetPortfolios().empty() ? 0 : s.GetPortfolios()[0].positions.size();
    case 3108:
        return s.GetStockRecommended().size();
    case 3110:
        return s.GetHisDates().size();
    case 3111:
        return s.GetHisPortfolios().empty() ? 0 : s.GetHisPortfolios()[0].positions.size();
    }
    return 0;
}

TEST_F(KSRepliesTest, ListsBeyondTheirBoundAreRefusedWhole)
{
    struct Case {
        uint16_t type;
        uint32_t bound;
    };
    const Case cases[] = {
        {3101, 10000}, {3103, 10000}, {3105, 10000}, {3106, 100000},
        {3107, 10000}, {3108, 10000}, {3110, 100000}, {3111, 10000},
    };
    // A store holding something of every list first.
    for (const SoundReply& c : SoundReplies()) {
        auto req = c.make(&m_Link);
        Parse(*req, c.frame);
    }
    Posts();
    for (const Case& c : cases) {
        const std::string text = "ks中心端-应答" + std::to_string(c.type) + "数据不完整.";
        EXPECT_EQ(FindKSReplyRule(c.type).maxItems, c.bound) << c.type;
        EXPECT_EQ(std::string(FindKSReplyRule(c.type).shortText), text) << c.type;
        const std::string before = Dump(m_Store);
        auto req = RequestFor(c.type, &m_Link);
        // Apart from having one entry too many, the frame is complete and well formed, so its
        // count is the sole ground for refusing it. The post is the same as for a reply cut short.
        const Bytes frame = ListReply(c.type, c.bound + 1);
        // A refused reply still counts as taken in full, so the caller moves past all of its
        // bytes.
        EXPECT_EQ(req->ParseReply(frame.data(), frame.size()), static_cast<int>(frame.size())) << c.type;
        EXPECT_EQ(req->state.load(), kKSDone) << c.type;
        EXPECT_EQ(Dump(m_Store), before) << c.type;
        EXPECT_EQ(Texts(Posts()), (TextList{{7, text}})) << c.type;
    }
    // At the bound, every list is taken whole.
    for (const Case& c : cases) {
        auto req = RequestFor(c.type, &m_Link);
        Parse(*req, ListReply(c.type, c.bound));
        const auto posts = Posts();
        ASSERT_EQ(posts.size(), 1u) << c.type;
        EXPECT_EQ(posts[0].wParam, c.type) << c.type;
        // The count is exact although 3103 adds to what is held: the earlier item has code 600000
        // and id 1, which is among the ids 0 to 9999 sent here. It is replaced, giving 10000 and
        // not 10001.
        EXPECT_EQ(Held(m_Store, c.type), c.bound) << c.type;
    }
    // Messages without a list have no bound, and other numbers no rule.
    EXPECT_EQ(FindKSReplyRule(3102).maxItems, 0u);
    EXPECT_EQ(std::string(FindKSReplyRule(3109).shortText), "ks中心端-应答3109数据不完整.");
    EXPECT_EQ(FindKSReplyRule(3001).type, 0);
}

// Two replies that swell: a packed 3107 frame of under a kilobyte that
// unpacks to 142,221 positions, and a packed 3101 frame of a hundred or so
// kilobytes that unpacks to 568,886 titles. Both fill the receive block when
// unpacked.
TEST_F(KSRepliesTest, SwellingRepliesChangeNothing)
{
    // Sends need a link that is logged in and connected. Real requests are sent here because
    // Dispatch matches a reply to a waiting request by its sequence number.
    m_Link.LogIn();
    m_Link.SetConnected(true);
    ASSERT_EQ(m_Link.SendTzzhInfoData(), 1);
    ASSERT_EQ(m_Link.SendNewsTitleData(100, 0, 12, 0), 1);
    Bytes sent = m_Link.TakeSent();
    EnvelopeOpener opener;
    KSHeader portfolio, titles;
    Bytes body;
    // The sent bytes hold both envelopes in the order of sending, so the portfolio's header comes
    // out first and the titles' second. Just their sequence numbers are needed.
    ASSERT_TRUE(opener.Next(sent, &portfolio, &body));
    ASSERT_TRUE(opener.Next(sent, &titles, &body));
    Posts();
    const std::string before = Dump(m_Store);

    // 39 bytes precede the list and each position takes 36, so the frame is 39 + 142221 * 36 =
    // 5,119,995 bytes long.
    Bytes positions = ListReply(3107, 142221);
    // Offset 4 is the sequence number. ListReply leaves it at 0, which would not lead to the
    // portfolio request.
    Set32(positions, 4, portfolio.seq);
    ASSERT_LE(positions.size(), kKSMaxFrame);
    const Bytes packedPositions = PackKSReply(positions, 1);
    EXPECT_LT(packedPositions.size(), 1000u);
    // Not even unpacked: the plain body would be thousands of times the
    // packed one.
    m_Link.Dispatch(packedPositions.data(), packedPositions.size());
    EXPECT_EQ(Texts(Posts()), (TextList{{1, "数据包解压错误 -6"}}));
    EXPECT_EQ(Dump(m_Store), before);
    // The same reply sent plain is refused by the list's bound.
    m_Link.Dispatch(positions.data(), positions.size());
    EXPECT_EQ(Texts(Posts()), (TextList{{7, "ks中心端-应答3107数据不完整."}}));
    EXPECT_EQ(Dump(m_Store), before);

    // Version 100 saves four bytes in the opening: 23 bytes come before the list, and 23 + 568886
    // * 9 = 5,119,997.
    Bytes titleList = ListReply(3101, 568886, 100);
    Set32(titleList, 4, titles.seq);
    ASSERT_LE(titleList.size(), kKSMaxFrame);
    // Preset 1 packs it to about 160 KB (the data centre's 90 KB), well
    // within the ratio: it is unpacked, and refused by the list's bound.
    const Bytes packedTitles = PackKSReply(titleList, 1);
    EXPECT_LT(packedTitles.size(), 200000u);
    EXPECT_GT(packedTitles.size() * kKSMaxUnpackRatio, titleList.size()) << "within the ratio: unpacked";
    m_Link.Dispatch(packedTitles.data(), packedTitles.size());
    EXPECT_EQ(Texts(Posts()), (TextList{{7, "ks中心端-应答3101数据不完整."}}));
    EXPECT_EQ(Dump(m_Store), before);
    // Both requests are finished even though their replies were refused; a refused list must not
    // leave its request waiting.
    EXPECT_EQ(m_Link.PendingCount(), 0);
}

// ---- the link's key ----

TEST_F(KSRepliesTest, RequestsUseTheirLinksKey)
{
    const CRSACoderPub& key = m_Link.EnvelopeKey();
    EXPECT_TRUE(key.IsReady());
    CKS_SDDNewsTitleData titles(&m_Link);
    CKS_ChartLSSYData curve(&m_Link);
    CKS_AliveData alive(&m_Link);
    // Compares addresses, not contents: a request refers to the key of the link it was made for
    // instead of holding one of its own. The link therefore has to outlive its requests.
    EXPECT_EQ(&titles.rsa, &key);
    EXPECT_EQ(&curve.rsa, &key);
    EXPECT_EQ(&alive.rsa, &key);
    CKSVar otherStore;
    ProbeLink other(otherStore);
    // A second link has its own key object, ready for use without any further call.
    EXPECT_NE(&other.EnvelopeKey(), &key);
    EXPECT_TRUE(other.EnvelopeKey().IsReady());
}

// ---- through the link's dispatch ----

TEST_F(KSRepliesTest, RepliesFindTheirRequestBySequenceNumberPlainOrPacked)
{
    m_Link.LogIn();
    m_Link.SetConnected(true);
    ASSERT_EQ(m_Link.SendNewsTitleData(100, 0, 12, 0), 1);
    ASSERT_EQ(m_Link.SendChartLSSYData(), 1);
    Bytes sent = m_Link.TakeSent();
    EnvelopeOpener opener;
    KSHeader titles, curve;
    Bytes body;
    // Envelopes open in the order of sending, titles before curve. The replies below come in the
    // opposite order, so matching by position instead of by sequence number would fail.
    ASSERT_TRUE(opener.Next(sent, &titles, &body));
    ASSERT_TRUE(opener.Next(sent, &curve, &body));
    Posts();
    EXPECT_EQ(m_Link.PendingCount(), 2);

    // The curve's reply first, packed; then the titles' reply, plain.
    const Bytes curveReply = Reply(1, "").U32(1).U32(20240102).F64(1.5).FrameFor(curve.seq, 3106);
    m_Link.Dispatch(PackKSReply(curveReply).data(), PackKSReply(curveReply).size());
    const Bytes titlesReply = Reply(1, "").U32(1).U32(1).U32(5).U8(0).S("t").S("d").FrameFor(titles.seq, 3101);
    m_Link.Dispatch(titlesReply.data(), titlesReply.size());
    // A reply nobody asked for is dropped.
    m_Link.Dispatch(titlesReply.data(), titlesReply.size());

    // The posts follow the order of the replies, not of the requests. There are two for three
    // dispatched frames, as the repeated titles reply found its request already gone.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{WM_KS_MESSAGE, 3106, "1"}, {WM_KS_MESSAGE, 3101, "100"}}));
    EXPECT_EQ(m_Link.PendingCount(), 0);
    EXPECT_EQ(m_Store.GetNewsTitles(100, false).size(), 1u);
    EXPECT_EQ(m_Store.GetReturnCurve().size(), 1u);
}

// The data centre builds the plain frame in a zero-filled block of the inner
// total's length, so a packed reply may count on zeros after its body.
TEST_F(KSRepliesTest, PackedReplyShorterThanItsInnerTotalReadsZerosAfterIt)
{
    m_Link.LogIn();
    m_Link.SetConnected(true);
    ASSERT_EQ(m_Link.SendNewsTitleData(100, 0, 12, 0), 1);
    Bytes sent = m_Link.TakeSent();
    EnvelopeOpener opener;
    KSHeader titles;
    Bytes body;
    ASSERT_TRUE(opener.Next(sent, &titles, &body));
    Posts();

    // The frame is 47 bytes long: 12 for the header, 7 for the opening, 8 for version and count,
    // and 20 for the one title.
    const Bytes plain = Reply(1, "").U32(4).U32(1).U32(7).U8(0).S("T").S("2024-01-02").FrameFor(titles.seq, 3101);
    Bytes packed = PackKSReply(plain);
    // Inner total 7 bytes past the body.
    Set32(packed, 14, static_cast<uint32_t>(plain.size() + 7));
    m_Link.Dispatch(packed.data(), packed.size());
    // The surplus zeros come after the last title and are left unread, so the reply is accepted
    // and its title and version are stored as usual.
    EXPECT_EQ(Texts(Posts()), (TextList{{3101, "100"}}));
    const auto stored = m_Store.GetNewsTitles(100, false);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, 7u);
    EXPECT_EQ(stored[0].title, "T");
    EXPECT_EQ(m_Store.GetNewsVersion(100), 4u);
    EXPECT_EQ(m_Link.PendingCount(), 0);
}

}  // namespace
