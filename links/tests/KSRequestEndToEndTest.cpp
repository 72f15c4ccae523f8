// The request API end to end over loopback: every Send... call of the
// data-centre link against the loopback data centre, directly and through a
// fake proxy, and the store compared with what the data centre's seeded
// content says it sent. Then the same requests against a data centre that
// damages every content reply: the client must neither crash, nor write
// outside its archive folder, nor let a reply it refused change the store.
//
// Every wait is on the link's posted WM_KS_MESSAGE texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "links/tests/LinkTestKit.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/proxies/FakeProxy.h"

namespace fs = std::filesystem;

namespace {

// The link posts this text with wParam 3001 once a login is accepted. StartLoggedIn waits for it,
// and the damage test counts it to tell a new login from the first one.
const std::string kAccepted = "1欢迎使用";
// Requests 3103 and 3104 are both answered with this same text, so a wait on it must also match
// the wParam.
const std::string kStockNewsAnswered = "已收到 获取个股新闻详情 应答.";

// The store keeps only the day of a date, so expected dates are cut to match: "2024-01-02
// 09:30:00" becomes "2024-01-02". A text of ten bytes or fewer passes unchanged.
std::string Cut10(const std::string& date) { return date.size() > 10 ? date.substr(0, 10) : date; }

// A file that is missing or cannot be opened gives an empty text, so a search for page content
// fails its expectation instead of throwing.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything a content reply may change in the store, as one text.
std::string StoreText(const CKSVar& s)
{
    std::ostringstream o;
    // Seventeen significant digits let any two different doubles print differently. With the
    // default six, a small change to a price or a curve value would leave the text equal.
    o.precision(17);
    for (uint32_t c : CKSVar::kNewsClasses)
        o << "v" << c << "=" << s.GetNewsVersion(c) << " ";
    // Versions are read by the store's own class list and titles by the data centre's.
    for (uint32_t c : CKSContent::NewsClasses())
        for (const auto& t : s.GetNewsTitles(c, false))
            o << "\nT" << t.newsClass << "/" << t.id << "/" << t.flag << "/" << t.number << "/" << t.title.str() << "/"
              << t.content.str() << "/" << t.secondText.str() << "/" << t.date.str() << "/" << int{t.hasArchive};
    for (const auto& n : s.GetStockNews())
        o << "\nS" << n.id << "/" << n.code.str() << "/" << n.title.str() << "/" << n.content.str() << "/"
          << n.date.str();
    // Both getters must yield the same type to share one braced list. That list owns its elements
    // until the loop ends, so results returned by value stay valid inside it.
    for (const auto& list : {s.GetDayRecommended(), s.GetStockRecommended()})
        for (const auto& r : list)
            o << "\nR" << r.kind << "/" << r.code.str() << "/" << r.quantity << "/" << r.price << "/" << r.date;
    // Current portfolios come first and historical ones second. Each list opens its own P line
    // even when it is empty, so a portfolio that moved from one list to the other changes the
    // text.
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
            o << "\nC" << p.date << "/" << p.value;
    for (uint32_t d : s.GetHisDates())
        o << "\nH" << d;
    return o.str();
}

// Every regular file under root with its size, by path relative to root.
std::map<std::string, uintmax_t> FileTree(const std::string& root)
{
    // The walk uses the error_code overloads and does not throw: a root that cannot be opened
    // gives an empty map, and an error while stepping ends the walk with what was found so far.
    std::map<std::string, uintmax_t> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // generic_string writes forward slashes on every platform, which the archive folder prefix
        // test in the damage test depends on.
        if (it->is_regular_file(ec))
            files[fs::relative(it->path(), root, ec).generic_string()] = it->file_size(ec);
    }
    return files;
}

// Holds both ends of the connection and the recorder between them. A test calls StartLoggedIn,
// sends requests through m_Link, waits on m_Posts and then compares m_Store with m_Server's
// content.
class KSRequestEndToEndTest : public ClockedTest {
protected:
    KSRequestEndToEndTest() { SetProgramFolderForTests(m_Folder.Path()); }
    ~KSRequestEndToEndTest() override { SetProgramFolderForTests(""); }

    // The order is fixed by the ports: the server must listen before the proxy can be given its
    // target, and the proxy must listen before the link's settings can name its port. The link
    // starts last.
    void StartLoggedIn(DataCentreServerOptions options, bool throughProxy)
    {
        m_Server = std::make_unique<CDataCentreServer>(std::move(options));
        ASSERT_TRUE(m_Server->Start());
        ProxySettings ps;
        if (throughProxy) {
            // The user and password here must equal those put in ps below, or the proxy login
            // cannot match. The password holds a colon, so it also covers code that joins or
            // splits the two at one.
            FakeProxyOptions po;
            po.kind = FakeProxyKind::Socks5Auth;
            po.targetPort = m_Server->Port();
            po.user = "proxyuser";
            po.password = "pa:ss";
            po.splitReplies = true;
            m_Proxy = std::make_unique<CFakeProxy>(po);
            ASSERT_TRUE(m_Proxy->Start());
            ps.proxyEnabled = 1;
            ps.proxyAddress = "127.0.0.1";
            ps.proxyPort = m_Proxy->Port();
            ps.proxyUser = "proxyuser";
            ps.proxyPass = "pa:ss";
            ps.proxyKind = kProxySocks5Auth;
        }
        m_Store.m_nEdition = 3;
        // A new recorder for each start, so post counts and indexes begin at zero and nothing from
        // an earlier case can satisfy a wait.
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CKSSocket>(m_Store);
        // The hook goes in before Start, otherwise posts from the connection and login could be
        // missed.
        m_Link->SetPostHook(m_Posts->Hook());
        CKSClientSocket::SetKSProxySettings(ps);
        m_Link->SetUserInfo("demo", "secret");
        CKSClientSocket::SetKSProxySettings(ps);
        m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_KS_MESSAGE, 1);
        // Requests need a logged-in link, so the helper returns normally only after the acceptance
        // was posted. On a timeout the dump shows what came instead.
        ASSERT_TRUE(m_Posts->WaitForText(3001, kAccepted)) << m_Posts->Dump();
    }

    // Runs after each test and is also called by hand between cases, so it must bear a second call
    // and a start that failed halfway; hence the null checks. The link stops first, while the
    // proxy and server it talks to still exist.
    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Proxy)
            m_Proxy->Stop();
        if (m_Server)
            m_Server->Stop();
        // The proxy settings are static, not part of one link, so they are put back to defaults
        // here to keep them from reaching the next test.
        CKSClientSocket::SetKSProxySettings({});
    }

    // Runs send (which must return 1) and waits for one more post of
    // (wParam, text) than there was before it.
    bool SendAndWait(const std::function<int()>& send, WPARAM wParam, const std::string& text, int posts = 1)
    {
        // Counted before sending because the reply may be posted before send returns. The target
        // is cumulative: with two such posts already recorded and posts at 1, the wait ends at the
        // third.
        const int before = m_Posts->Count(wParam, text);
        if (send() != 1)
            return false;
        return m_Posts->WaitForText(wParam, text, before + posts);
    }

    // The first post of wParam after index from; empty when none came.
    std::string WaitPostFrom(std::size_t from, WPARAM wParam)
    {
        // Stays empty if WaitFor gives up, and the caller's check then fails. The index from is
        // inclusive, so the number of posts taken just before sending points at the first new one.
        std::string text;
        m_Posts->WaitFor([&](const PostRecorder& r) {
            const auto posts = r.Posts();
            for (std::size_t i = from; i < posts.size(); ++i)
                if (posts[i].wParam == wParam) {
                    text = posts[i].text;
                    return true;
                }
            return false;
        });
        return text;
    }

    // Joined by plain concatenation, so the folder's path has to end in a slash. Callers append
    // either an id folder or a zip name.
    std::string Tmp() const { return m_Folder.Path() + "L2Data/html/tmp/"; }

    // Every request of the API, each checked against the data centre's
    // content as the store holds it afterwards.
    void CheckEveryRequest();

    // Members are destroyed in reverse order: the link goes before the recorder its hook feeds,
    // and before the store and folder it works on.
    TestFolder m_Folder;
    CKSVar m_Store;
    std::unique_ptr<CDataCentreServer> m_Server;
    std::unique_ptr<CFakeProxy> m_Proxy;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CKSSocket> m_Link;
};

// Fits only the state right after a title request, since it expects empty contents; an article
// request later fills them in. A size mismatch returns before any element is indexed.
void ExpectTitles(const std::vector<CLSNewsTitlesData>& got, const std::vector<KSNewsTitle>& want, uint32_t newsClass)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, want[i].id);
        // The store holds the flag in eight signed bits, so the expected value is narrowed the
        // same way: 200 would be compared as -56.
        EXPECT_EQ(got[i].flag, static_cast<int8_t>(want[i].flag));
        EXPECT_EQ(got[i].newsClass, static_cast<int32_t>(newsClass));
        EXPECT_EQ(got[i].title.str(), want[i].title);
        EXPECT_EQ(got[i].date.str(), Cut10(want[i].date));
        EXPECT_TRUE(got[i].content.IsEmpty());
    }
}

// Prices and cash are compared exactly, without a tolerance, so they must come through the link
// unchanged. The list must hold exactly one portfolio.
void ExpectPortfolio(const std::vector<CLSTzzhData>& got, const KSPortfolio& want, bool history)
{
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].initialCapital, want.initialCapital);
    EXPECT_EQ(got[0].cash, want.cash);
    ASSERT_EQ(got[0].positions.size(), want.positions.size());
    for (std::size_t i = 0; i < want.positions.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& g = got[0].positions[i];
        const auto& w = want.positions[i];
        EXPECT_EQ(g.code.str(), w.code);
        EXPECT_EQ(g.secondText.str(), w.secondText);
        EXPECT_EQ(g.quantity, w.quantity);
        EXPECT_EQ(g.costPrice, w.costPrice);
        EXPECT_EQ(g.value3, w.value3);
        EXPECT_EQ(g.value4, w.value4);
        // The listed number is checked only for a portfolio from the 3111 reply; the caller for
        // 3107 passes false.
        if (history) {
            EXPECT_EQ(g.listedNumber, static_cast<int32_t>(w.number));
        }
    }
}

// The steps share one session and build on each other: 3102 fills titles loaded by 3101, 3104
// fills an item loaded by 3103, and the closing counts cover the whole run. Keep the order when
// adding a request.
void KSRequestEndToEndTest::CheckEveryRequest()
{
    const CKSContent& content = m_Server->Content();
    CKSSocket& link = *m_Link;

    // 3101: every class whole, in the data centre's order, with its version.
    for (uint32_t cls : CKSContent::NewsClasses()) {
        SCOPED_TRACE(cls);
        ASSERT_TRUE(SendAndWait(
            [&] { return link.SendNewsTitleData(static_cast<int>(cls), 0, 500, 0); }, 3101, std::to_string(cls)))
            << m_Posts->Dump();
        ExpectTitles(m_Store.GetNewsTitles(cls, false), content.Titles(cls), cls);
        // The store has version slots for some classes only. For a class with a negative slot it
        // must report 0, whatever version the data centre has.
        const uint32_t slotVersion = CKSVar::NewsVersionSlot(cls) >= 0 ? content.ClassVersion(cls) : 0;
        EXPECT_EQ(m_Store.GetNewsVersion(cls), slotVersion);
    }
    // A page from an index, and the titles of one date only: both replace
    // the class's list with what the data centre picked.
    const uint32_t cls = 101;
    const auto& all = content.Titles(cls);
    // Twelve titles make sure that index 5 exists and that a page of seven from index 3, ending at
    // index 9, is full.
    ASSERT_GE(all.size(), 12u);
    // Drops the separators to form the selector: "2024-01-02" gives "20240102" and then the number
    // 20240102.
    const std::string day = all[5].date.substr(0, 4) + all[5].date.substr(5, 2) + all[5].date.substr(8, 2);
    const uint32_t selector = static_cast<uint32_t>(std::stoul(day));
    struct Page {
        uint32_t first, count, selector;
    };
    for (const Page& p : {Page{3, 7, 0}, Page{0, 500, selector}}) {
        SCOPED_TRACE(p.first * 1000 + p.selector);
        ASSERT_TRUE(SendAndWait(
            [&] {
                return link.SendNewsTitleData(static_cast<int>(cls), static_cast<int>(p.first),
                    static_cast<int>(p.count), static_cast<int>(p.selector));
            },
            3101, "101"));
        const auto want = content.TitlePage(cls, p.first, p.count, p.selector);
        // Without this an empty page would match an empty store and prove nothing.
        ASSERT_FALSE(want.empty());
        ExpectTitles(m_Store.GetNewsTitles(cls, false), want, cls);
    }
    // Back to the whole class for the articles.
    ASSERT_TRUE(SendAndWait([&] { return link.SendNewsTitleData(101, 0, 500, 0); }, 3101, "101"));

    // 3102: an article with an archive (every third id) and one without.
    std::vector<uint32_t> ids;
    // Takes the first title whose id divides by 3, then the first whose id does not: ids 7, 8, 9
    // would give 9 and then 7. The break leaves only the inner loop, so each pass adds at most one
    // id.
    for (bool withArchive : {true, false})
        for (const auto& t : all)
            if ((t.id % 3 == 0) == withArchive) {
                ids.push_back(t.id);
                break;
            }
    ASSERT_EQ(ids.size(), 2u);
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        KSNewsArticle article;
        ASSERT_TRUE(content.Article(cls, id, &article));
        ASSERT_TRUE(
            SendAndWait([&] { return link.SendNewsData(static_cast<int>(cls), static_cast<int>(id)); }, 3102, "101"));
        const auto title = m_Store.FindNewsTitle(cls, id);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(title->content.str(), article.content);
        EXPECT_EQ(title->date.str(), Cut10(article.date));
        EXPECT_EQ(title->flag, static_cast<int8_t>(article.flag));
        const std::string page = Tmp() + std::to_string(id) + "/index.html";
        // The zip is only a step on the way and must be gone once the reply is handled, whether or
        // not the article had an archive.
        EXPECT_FALSE(fs::exists(Tmp() + "news" + std::to_string(id) + ".zip"));
        if (article.archive.empty()) {
            EXPECT_EQ(title->hasArchive, 0);
            EXPECT_FALSE(fs::exists(page));
        } else {
            EXPECT_EQ(title->hasArchive, 1);
            const std::string html = ReadWhole(page);
            EXPECT_NE(html.find(article.content), std::string::npos) << page;
        }
    }

    // 3103: fifteen codes go out as two requests (13 and 2); the store holds
    // every item the data centre listed, in its order.
    std::vector<AnsiString> codes;
    std::vector<std::string> codeTexts;
    for (int i = 0; i < 15; ++i) {
        codeTexts.push_back(std::to_string(600030 + i));
        codes.emplace_back(codeTexts.back());
    }
    // Taken as a difference, so the check counts only the requests caused by the call below.
    const int answeredBefore = m_Server->Stats().answered[3103];
    // Both answers must be in before the store is read. After the first one, the items of the last
    // two codes could still be missing.
    ASSERT_TRUE(SendAndWait([&] { return link.SendStockNewsTitleData(codes); }, 3103, kStockNewsAnswered, 2));
    EXPECT_EQ(m_Server->Stats().answered[3103] - answeredBefore, 2);
    const auto items = content.StockNews(codeTexts);
    const auto stored = m_Store.GetStockNews();
    ASSERT_EQ(stored.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].id, items[i].id);
        EXPECT_EQ(stored[i].code.str(), items[i].code);
        EXPECT_EQ(stored[i].title.str(), items[i].title);
        EXPECT_EQ(stored[i].date.str(), Cut10(items[i].date));
    }

    // 3104: one item's detail lands on the held item.
    const KSStockNewsItem& item = items[1];
    const KSStockNewsDetail detail = content.StockNewsDetail(item.id, item.code);
    ASSERT_TRUE(SendAndWait([&] { return link.SendStockNewsData(static_cast<int>(item.id), AnsiString(item.code)); },
        3104, kStockNewsAnswered));
    // Without this flag, a store that lost the item would pass, because the expectations inside
    // the loop would never run.
    bool found = false;
    for (const auto& n : m_Store.GetStockNews())
        if (n.id == item.id && n.code.str() == item.code) {
            found = true;
            EXPECT_EQ(n.content.str(), detail.content);
            EXPECT_EQ(n.date.str(), Cut10(detail.date));
        }
    EXPECT_TRUE(found);

    // 3105: the day's recommendations; the market's "999999" is kept
    // without a code.
    const auto days = content.DayRecommendations(CKSContent::kLastDay);
    ASSERT_TRUE(SendAndWait([&] { return link.SendRecommendedData(std::to_string(CKSContent::kLastDay)); }, 3105,
        std::to_string(days.size())));
    const auto dayGot = m_Store.GetDayRecommended();
    ASSERT_EQ(dayGot.size(), days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dayGot[i].kind, static_cast<int16_t>(days[i].kind));
        EXPECT_EQ(dayGot[i].code.str(), days[i].code == "999999" ? "" : days[i].code);
        EXPECT_EQ(dayGot[i].quantity, days[i].quantity);
        EXPECT_EQ(dayGot[i].price, days[i].price);
    }

    // 3106: the return curve, point by point.
    const auto curve = content.ReturnCurve();
    ASSERT_TRUE(SendAndWait([&] { return link.SendChartLSSYData(); }, 3106, std::to_string(curve.size())));
    const auto curves = m_Store.GetReturnCurve();
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_EQ(curves[0].points.size(), curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_EQ(curves[0].points[i].date, curve[i].date);
        EXPECT_EQ(curves[0].points[i].value, curve[i].value);
    }

    // 3107: the model portfolio.
    std::size_t from = m_Posts->Posts().size();
    ASSERT_EQ(link.SendTzzhInfoData(), 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; an empty text from a timeout fails it.
    EXPECT_EQ(WaitPostFrom(from, 3107).rfind("1-投资组合持仓-返回:", 0), 0u) << m_Posts->Dump();
    ExpectPortfolio(m_Store.GetPortfolios(), content.Portfolio(), false);

    // 3108: one stock's recommendations carry the asked code.
    const auto stockRecs = content.StockRecommendations("600036");
    ASSERT_TRUE(
        SendAndWait([&] { return link.SendStockRecommendedData("600036"); }, 3108, std::to_string(stockRecs.size())));
    const auto recGot = m_Store.GetStockRecommended();
    ASSERT_EQ(recGot.size(), stockRecs.size());
    for (std::size_t i = 0; i < stockRecs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recGot[i].kind, static_cast<int16_t>(stockRecs[i].kind));
        // Compared with the code that was asked for, not with a field of the expected records.
        EXPECT_EQ(recGot[i].code.str(), "600036");
        EXPECT_EQ(recGot[i].date, stockRecs[i].date);
        EXPECT_EQ(recGot[i].quantity, stockRecs[i].quantity);
        EXPECT_EQ(recGot[i].price, stockRecs[i].price);
    }

    // 3109: a search stores nothing but unpacks its archive ("ac" sums to
    // an even number, so the data centre sends one).
    const KSSearchResult hit = content.Search(100, "ac");
    ASSERT_FALSE(hit.archive.empty());
    const std::string before = StoreText(m_Store);
    ASSERT_TRUE(SendAndWait([&] { return link.SendSearchData("ac", 100); }, 3109, "100"));
    EXPECT_EQ(StoreText(m_Store), before);
    EXPECT_NE(ReadWhole(Tmp() + std::to_string(hit.id) + "/index.html").find(hit.content), std::string::npos);
    EXPECT_FALSE(fs::exists(Tmp() + "news" + std::to_string(hit.id) + ".zip"));

    // 3110, then 3111 for one of its dates.
    const auto dates = content.HistoryDates();
    ASSERT_TRUE(SendAndWait([&] { return link.SendTzzhHisDateInfoData(); }, 3110,
        "1-历史投资组合RQ-返回数量:" + std::to_string(dates.size())));
    EXPECT_EQ(m_Store.GetHisDates(), dates);
    KSPortfolio history;
    // The fourth date must exist and have a portfolio. The post for 3111 then reports the number
    // of its positions.
    ASSERT_TRUE(content.HistoryPortfolio(dates[3], &history));
    ASSERT_TRUE(SendAndWait([&] { return link.SendTzzhHisInfoData(dates[3]); }, 3111,
        "1-历史投资组合持仓-返回数量:" + std::to_string(history.positions.size())));
    ExpectPortfolio(m_Store.GetHisPortfolios(), history, true);

    // Nothing was dropped or refused on the way, and the server found every
    // request sound.
    // (wParam 7 also carries the proxy's progress texts.)
    for (const auto& p : m_Posts->Posts()) {
        if (p.wParam != 7)
            continue;
        for (const char* refusal :
            {"ks中心端", "获取个股新闻详情", "请求过长", "未登陆", "未连接", "格式错误", "连接内存错"})
            EXPECT_EQ(p.text.find(refusal), std::string::npos) << p.text;
    }
    EXPECT_EQ(m_Posts->CountPrefix("数据包解压错误"), 0);
    const DataCentreServerStats s = m_Server->Stats();
    EXPECT_EQ(s.badRequests, 0) << s.lastBad;
    EXPECT_EQ(s.unknownTypes, 0);
    // One connection means the link never dropped and logged in again unnoticed. The server is new
    // for each case, so the count starts from zero.
    EXPECT_EQ(s.connections, 1);
}

TEST_F(KSRequestEndToEndTest, EveryRequestFillsTheStoreAsTheDataCentreSent)
{
    struct Case {
        const char* name;
        bool proxy;
        KSPackMode pack;
    };
    const Case cases[] = {
        {"direct, large replies packed", false, KSPackMode::Large},
        {"direct, none packed", false, KSPackMode::None},
        {"through a socks5 proxy, all packed", true, KSPackMode::All},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataCentreServerOptions o;
        o.pack = c.pack;
        // The direct runs use chunks of 7, while the proxy run leaves this at 0 and has
        // splitReplies set on the proxy.
        o.chunkSize = c.proxy ? 0 : 7;
        StartLoggedIn(o, c.proxy);
        // A failed ASSERT leaves only the helper it stands in, so the test has to check for it
        // before it uses the link.
        if (HasFatalFailure())
            return;
        CheckEveryRequest();
        if (m_Proxy) {
            EXPECT_EQ(m_Proxy->Stats().mismatches, 0) << m_Proxy->Stats().lastMismatch;
        }
        // Shuts this case down before the next one starts. StartLoggedIn replaces the server,
        // recorder and link but makes a proxy only when asked, so the old proxy is released by
        // hand; a direct case would otherwise still see it.
        TearDown();
        m_Proxy.reset();
    }
}

TEST_F(KSRequestEndToEndTest, DamagedRepliesNeverCrashEscapeOrChangeTheStore)
{
    // The fixed seed keeps the choice of damage repeatable, and packing is off so that changed
    // bytes are not first hidden inside a compressed block.
    DataCentreServerOptions o;
    o.mutate = true;
    o.seed = 7;
    o.pack = KSPackMode::None;
    StartLoggedIn(o, false);
    const std::string root = m_Folder.Path();
    // Taken after login, so files made while connecting are not mistaken for results of a damaged
    // reply.
    const auto treeBefore = FileTree(root);

    const CKSContent& content = m_Server->Content();
    const uint32_t articleId = content.Titles(101)[0].id;
    // The lambdas capture articleId and content by reference, so both must outlive the loop. The
    // number of each pair is the wParam that a normally handled reply is posted with.
    const std::vector<std::pair<uint16_t, std::function<int()>>> requests = {
        {3101, [&] { return m_Link->SendNewsTitleData(101, 0, 500, 0); }},
        {3102, [&] { return m_Link->SendNewsData(101, static_cast<int>(articleId)); }},
        {3103,
            [&] {
                return m_Link->SendStockNewsTitleData({"600036", "000001"});
            }},
        {3104, [&] { return m_Link->SendStockNewsData(7, "600036"); }},
        {3105, [&] { return m_Link->SendRecommendedData("20240102"); }},
        {3106, [&] { return m_Link->SendChartLSSYData(); }},
        {3107, [&] { return m_Link->SendTzzhInfoData(); }},
        {3108, [&] { return m_Link->SendStockRecommendedData("600036"); }},
        {3109, [&] { return m_Link->SendSearchData("ac", 100); }},
        {3110, [&] { return m_Link->SendTzzhHisDateInfoData(); }},
        {3111, [&] { return m_Link->SendTzzhHisInfoData(content.HistoryDates()[2]); }},
    };
    // The eleven requests take turns: 300 is 27 full turns and 3 more, so 3101, 3102 and 3103 are
    // sent 28 times and the others 27.
    constexpr int kRounds = 300;
    int refused = 0;
    int accepted = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto& [type, send] = requests[static_cast<std::size_t>(i) % requests.size()];
        SCOPED_TRACE(::testing::Message() << "round " << i << " type " << type);
        // Taken anew each round, because a damaged reply that was still accepted may have changed
        // the store in an earlier one.
        const std::string before = StoreText(m_Store);
        const std::size_t from = m_Posts->Posts().size();
        const int logins = m_Posts->Count(3001, kAccepted);
        ASSERT_EQ(send(), 1) << m_Posts->Dump();
        // The reply's end: a post of its own type, a refusal (7), an unpack
        // failure, or a dropped connection followed by a new login.
        std::string end;
        WPARAM endParam = 0;
        // The whole range from index from is scanned again at each call, so the first matching
        // post decides how the round ended, even if more follow.
        ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder& r) {
            const auto posts = r.Posts();
            for (std::size_t k = from; k < posts.size(); ++k) {
                const auto& p = posts[k];
                const bool dropped = p.text == "数据报过大" || p.text.rfind("数据包解压错误", 0) == 0;
                if (p.wParam == type || p.wParam == 7 || dropped) {
                    // An oversized reply costs the connection, so the round is not over until a
                    // new login is counted: with logins at 1 the wait goes on until the count is
                    // 2. Sending earlier would make the next send fail its check for 1.
                    if (p.text == "数据报过大" && r.Count(3001, kAccepted) == logins)
                        return false;
                    end = p.text;
                    endParam = p.wParam;
                    return true;
                }
            }
            return false;
        })) << m_Posts->Dump();
        // A post of the request's own type counts as accepted, even though the reply was damaged.
        // Only refusals promise an unchanged store, so only they are compared with the snapshot.
        const bool refusedReply = endParam == 7 || endParam == 1;
        if (refusedReply) {
            ++refused;
            EXPECT_EQ(StoreText(m_Store), before) << end;
        } else {
            ++accepted;
        }
    }
    // Written to the test report, so a shift in the balance can be seen even while the limits
    // below still hold.
    RecordProperty("refused", refused);
    RecordProperty("accepted", accepted);
    // At least one damaged reply per round on average; it shows that the damage was really
    // switched on.
    EXPECT_GE(m_Server->Stats().damaged, kRounds);
    // Most damage is seen; a byte changed inside a text cannot be.
    EXPECT_GT(refused, kRounds / 3) << accepted;

    // Nothing but the archive folder changed, nothing there is large, no
    // archive was left behind, and no hostile entry landed where it pointed.
    for (const auto& [path, size] : FileTree(root)) {
        if (treeBefore.count(path))
            continue;
        EXPECT_EQ(path.rfind("L2Data/html/tmp/", 0), 0u) << path;
        // The limit is 20 times 1,048,576, or 20,971,520 bytes, so a damaged size field cannot
        // have unpacked into a huge file.
        EXPECT_LT(size, 20u << 20) << path;
        EXPECT_EQ(path.find(".zip"), std::string::npos) << path;
    }
    // Three ways out are checked: an absolute path, a step up from tmp into html, and a drive
    // letter taken as a name in the working folder.
    EXPECT_FALSE(fs::exists("/absolute.html"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "L2Data/html/escape.html"));
    EXPECT_FALSE(fs::exists("C:"));
    // After all the damage the link must still be usable, with any dropped connection replaced by
    // a new login.
    EXPECT_TRUE(m_Link->IsLoggedIn());
}

}  // namespace
