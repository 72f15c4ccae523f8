// The fault run: velmora as a user runs it, while its servers fail under it
// and it is itself killed in the middle of its bookkeeping.
//
//   1. The quote server is killed and started again on its port: the link
//      says so in the log and in the server-status window under the status
//      icon, logs in again, and the held stock's price moves again.
//   2. The data centre damages its replies (cut, flipped, unpackable,
//      hostile archives, broken streams): the program lives on, keeps the
//      titles it had, and each page gets its list once the damage stops;
//      a connection the damage broke is logged in again.
//   3. velmora is killed at moments drawn from a seed, during buys, capital
//      changes and the price saves of the asset manager: after each kill
//      the asset book parses, the trade store passes its integrity check,
//      every buy the page showed is in both; the next start leaves no
//      half-written copy in the data folder and shows the holdings again.
//
// Input goes in as X events; the probe only says where things are and what
// they show. Every wait is for an event (a probe reply, a server's line, a
// change of the log folder); the limits only keep a broken run from
// hanging.

#include <gtest/gtest.h>
#include <glib.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/faults/FaultRunKit.h"
#include "e2e/probe/ProbeClient.h"
#include "e2e/probe/XInput.h"
#include "platform/tests/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// The kill moments of step 3 come from this seed; VELMORA_FAULT_SEED
// repeats another run's.
uint32_t FaultSeed()
{
    const char* env = std::getenv("VELMORA_FAULT_SEED");
    return env != nullptr && *env != 0 ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261213u;
}

std::string ArtefactFolder()
{
    const char* env = std::getenv("VELMORA_TEST_ARTEFACTS");
    std::string folder = env != nullptr && *env != 0 ? env : "test-artefacts";
    fs::create_directories(folder);
    return folder + "/";
}

// The page forms behind the page buttons FunBtn1 .. FunBtn8 that show one
// news list.
struct NewsPage {
    const char* button;
    const char* form;
};
const std::vector<NewsPage> kNewsPages = {
    {"FunBtn4", "TfrmDjbgPage"},
    {"FunBtn5", "TfrmHydtPage"},
    {"FunBtn6", "TfrmTzwdPage"},
    {"FunBtn7", "TfrmLcjlPage"},
    {"FunBtn8", "TfrmXxrsPage"},
    {"FunBtn1", "TfrmLschPage"},
    {"FunBtn2", "TfrmJrsdPage"},
};

// The ids of the titles a news page lists, joined by ",".
const char* const kTitleIds =
    "return Array.from(document.querySelectorAll('.np-list li[data-id]'))"
    ".map(function (li) { return li.getAttribute('data-id'); }).join(',');";

class FaultRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.Usable())
            GTEST_SKIP() << "no display";
        quotes = StartQuotes(0);
        ASSERT_TRUE(quotes->Started());
        centre = std::make_unique<ServerProcess>(VELMORA_DCSERVER,
            std::vector<std::string>{"--port", "0", "--seed", "1", "--damage", std::to_string(FaultSeed()),
                "--damage-held"},
            true);
        ASSERT_TRUE(centre->Started());
        ASSERT_TRUE(folder.PointAt(quotes->Port(), centre->Port()));
        log = std::make_unique<LogWatch>(folder.Path() + "log");
    }

    std::unique_ptr<ServerProcess> StartQuotes(int port)
    {
        return std::make_unique<ServerProcess>(VELMORA_QUOTESERVER,
            std::vector<std::string>{"--port", std::to_string(port), "--seed", "1", "--goods", "400", "--files", "20",
                "--push-ms", "500"});
    }

    void Shot(const std::string& name)
    {
        const std::string path = artefacts + std::to_string(++shots) + "-" + name + ".png";
        EXPECT_TRUE(probe.ShotScreen(path)) << path;
    }

    void StartVelmora()
    {
        TestProcess::Options options;
        options.argv = {folder.Program()};
        options.env = folder.Environment();
        options.cwd = folder.Path();
        velmora = probe.Start(options);
        ASSERT_TRUE(velmora && velmora->Started());
        ASSERT_TRUE(probe.Connected()) << "velmora did not reach the probe";
    }

    ScreenRect ElementPlace(const std::string& form, const std::string& selector)
    {
        const ProbeReply shown = probe.WaitElement(form, selector);
        EXPECT_TRUE(shown) << form << " " << selector << ": " << shown.text;
        const ProbeReply r = probe.Element(form, selector);
        EXPECT_TRUE(r && r.json.isObject()) << form << " " << selector << ": " << r.text;
        return ScreenRect::From(r.json);
    }

    // Clicks an element, first wheeling the part of the page it sits in
    // until the element is inside the view, as a user scrolls to it: a
    // click at a place outside the view lands on whatever the window shows
    // there.
    void ClickElement(const std::string& form, const std::string& selector)
    {
        ScreenRect r = ElementPlace(form, selector);
        const ScreenRect view = ScreenRect::From(probe.View(form).json);
        for (int turn = 0; turn < 40; ++turn) {
            const ProbeReply e = probe.Element(form, selector);
            if (!e.json.isObject() || e.json["inside"].asBool())
                break;
            const bool below = e.json["top"].asInt() > view.CenterY();
            const int y = below ? view.top + view.height - 40 : view.top + 40;
            x.Click(e.json["left"].asInt() + e.json["width"].asInt() / 2, y, below ? 5 : 4);
            r = ScreenRect::From(e.json);
        }
        // Inside the view is not yet under the pointer: a panel that
        // scrolls on its own clips what lies past its edge. Wheel over the
        // panel until the element's middle is the element's own.
        const std::string clip = "var e = document.querySelector(" + JsQuote(selector) + ");"
            "if (!e) return 'gone'; var r = e.getBoundingClientRect();"
            "var h = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
            "if (h && (h === e || e.contains(h))) return 'hit';"
            "var p = e.parentElement; while (p && p !== document.body && !(p.scrollHeight > p.clientHeight && "
            "/(auto|scroll)/.test(getComputedStyle(p).overflowY))) p = p.parentElement;"
            "if (!p || p === document.body) return 'none'; var q = p.getBoundingClientRect();"
            "return (r.top + r.height / 2 > q.top + q.height / 2 ? 'below ' : 'above ') +"
            "Math.round(q.left + q.width / 2 - r.left) + ' ' + Math.round(q.top + q.height / 2 - r.top);";
        for (int turn = 0; turn < 40; ++turn) {
            const std::string where = PageText(form, clip);
            if (where.rfind("below ", 0) != 0 && where.rfind("above ", 0) != 0)
                break;
            int dx = 0, dy = 0;
            if (std::sscanf(where.c_str() + 6, "%d %d", &dx, &dy) != 2)
                break;
            const ProbeReply e = probe.Element(form, selector);
            if (!e.json.isObject())
                break;
            x.Click(e.json["left"].asInt() + dx, e.json["top"].asInt() + dy, where[0] == 'b' ? 5 : 4);
        }
        r = ElementPlace(form, selector);
        x.Click(r.CenterX(), r.CenterY());
    }

    // Clicks into a field, waits for the page to give it the focus, selects
    // what it holds and types over it a key at a time, each key seen in the
    // field before the next goes.
    void TypeInto(const std::string& form, const std::string& selector, const std::string& text)
    {
        ClickElement(form, selector);
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        const ProbeReply focused = probe.WaitPage(form, "return document.activeElement === " + field + ";");
        ASSERT_TRUE(focused) << selector << " " << focused.text << " at "
                             << probe.Element(form, selector).json.toStyledString() << " windows "
                             << probe.Windows().text;
        x.Key("a", true);
        std::string typed;
        for (const char c : text) {
            typed += c;
            x.Type(std::string(1, c));
            ASSERT_TRUE(probe.WaitPage(form, "return " + field + ".value === " + JsQuote(typed) + ";"))
                << selector << " after " << typed;
        }
    }

    void ClickControl(const std::string& form, const std::string& name)
    {
        const ProbeReply r = probe.WaitControl(form, name);
        ASSERT_TRUE(r) << form << " " << name << ": " << r.text;
        const ScreenRect place = ScreenRect::From(r.json);
        x.Click(place.CenterX(), place.CenterY());
    }

    // The value the script body returns in the form's page, as text.
    std::string PageText(const std::string& form, const std::string& body)
    {
        const ProbeReply r = probe.Js(form, body);
        EXPECT_TRUE(r) << r.text;
        return r.json.isString() ? r.json.asString() : r.json.toStyledString();
    }

    // The lines of the server-status window, newest first, each its
    // picture's digit and the text.
    std::vector<std::string> StatusLines()
    {
        std::vector<std::string> lines;
        const ProbeReply controls = probe.Controls("TfrmServerInfo");
        for (const Json::Value& c : controls.json)
            if (c["class"].asString() == "TListBox")
                for (const Json::Value& item : c["items"])
                    lines.push_back(item.asString());
        return lines;
    }
    int StatusCount(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : StatusLines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    // Waits until the server-status window holds text at least times. The
    // window's list raises no event of its own; the log, which the same
    // link events write, wakes the wait.
    bool WaitStatus(const std::string& text, int times)
    {
        return PumpUntil([&] { return StatusCount(text) >= times; }, kProbeStartLimitMs);
    }
    std::string StatusText()
    {
        std::string all;
        for (const std::string& line : StatusLines())
            all += line + "\n";
        return all;
    }

    // The pointer comes to the middle of place from beside it, so the
    // window sees it enter and then move inside, as a hand's does.
    void HoverOver(const ScreenRect& place)
    {
        x.MoveTo(place.left - 20, place.CenterY());
        x.MoveTo(place.left + 2, place.CenterY());
        x.MoveTo(place.CenterX(), place.CenterY());
    }

    bool LoginPageShown()
    {
        const ProbeReply forms = probe.Forms();
        for (const Json::Value& f : forms.json)
            if (f["class"].asString() == "TfrmLoginPage" && f["visible"].asBool())
                return true;
        return false;
    }

    void LogIn()
    {
        ASSERT_TRUE(probe.WaitForm("TfrmLoginPage"));
        ASSERT_TRUE(probe.WaitView("TfrmLoginPage"));
        TypeInto("TfrmLoginPage", "#txtUserName", "demo");
        TypeInto("TfrmLoginPage", "#txtPassWord", "secret");
        const ProbeReply typed = probe.WaitPage("TfrmLoginPage",
            "return document.getElementById('txtUserName').value === 'demo' && "
            "document.getElementById('txtPassWord').value === 'secret';");
        Shot("login-typed");
        ASSERT_TRUE(typed) << typed.text << " user "
                           << probe.Element("TfrmLoginPage", "#txtUserName").json.toStyledString();
        ClickElement("TfrmLoginPage", "#btnLogin");
        const ProbeReply shown = probe.WaitForm("TfrmMain");
        const bool main = shown.ok;
        if (!main)
            Shot("login-stuck");
        ASSERT_TRUE(main) << shown.text << (velmora->Exited() ? " velmora ended" : "") << "\n"
                          << log->LinesWith("");
        ASSERT_TRUE(probe.WaitView("TfrmCzclPage")) << log->LinesWith("");
    }

    // From the strategy page's button, as a user opens it. The page button
    // is pressed only when another page shows: pressing it on the strategy
    // page switches to it again, after any click that follows.
    void OpenAssetManager()
    {
        if (!probe.View("TfrmCzclPage")) {
            ClickControl("TfrmMain", "FunBtn0");
            const ProbeReply shown = probe.WaitView("TfrmCzclPage");
            ASSERT_TRUE(shown) << shown.text << "\nforms " << probe.Forms().text;
        }
        ClickElement("TfrmCzclPage", "#czZcglq");
        ASSERT_TRUE(probe.WaitView("TfrmAssetManageDialog"));
        // The code box's suggestions need the stock list the code table
        // wrote.
        const ProbeReply ready = probe.WaitPage("TfrmAssetManageDialog",
            "return typeof zc === 'object' && zc !== null && typeof EALists === 'object' && EALists !== null && "
            "EALists.length > 0;");
        ASSERT_TRUE(ready) << ready.text;
        Shot("asset-manager");
    }

    void SetCapital(const std::string& amount, bool waitShown = true)
    {
        TypeInto("TfrmAssetManageDialog", "#inputQSZC", amount);
        ClickElement("TfrmAssetManageDialog", "#zcInitMoney");
        if (waitShown) {
            ASSERT_TRUE(probe.WaitPage("TfrmAssetManageDialog",
                "return parseFloat(document.getElementById('zcCapital').textContent.replace(/,/g, '')) === " +
                    amount + ";"));
        }
    }

    // Buys quantity of the pick-th Shanghai share the code box suggests, at
    // price, booked as typed. With waitShown, returns once the page lists
    // the holding with at least quantity shares (the program's report that
    // the buy is done).
    ReportedTrade Buy(int pick, long quantity, const std::string& price, bool waitShown)
    {
        const std::string form = "TfrmAssetManageDialog";
        // A buy date the trading day is never before. The date field is
        // the browser's own widget, whose parts differ between versions;
        // it alone is set by script, as its change event would be.
        PageText(form,
            "var d = document.getElementById('zcBuyDate'); d.value = '2023-12-29';"
            "d.dispatchEvent(new Event('change')); return d.value;");
        TypeInto(form, "#TxtSotckCode", "60");
        const ProbeReply list = probe.WaitPage(form,
            "var li = document.querySelectorAll('#zcSuggest li');"
            "return li.length > " + std::to_string(pick) + " && document.getElementById('zcSuggest').style.display "
            "=== 'block' ? li[" + std::to_string(pick) + "].getAttribute('data-code') : false;");
        EXPECT_TRUE(list) << list.text;
        ReportedTrade trade{list.json.isString() ? list.json.asString() : "", quantity};
        ClickElement(form, "#zcSuggest li:nth-child(" + std::to_string(pick + 1) + ")");
        EXPECT_TRUE(probe.WaitPage(form, "return document.getElementById('TxtSotckCode').value === " +
            JsQuote(trade.code) + ";"))
            << trade.code;
        TypeInto(form, "#TxtNum", std::to_string(quantity));
        TypeInto(form, "#TxtPrice", price);
        if (PageText(form, "return String(document.getElementById('cboAutoCaculate').checked);") != "true")
            ClickElement(form, "#cboAutoCaculate");
        ClickElement(form, "#zcBuyOk");
        if (waitShown) {
            const ProbeReply shown = probe.WaitPage(form,
                "return (zc.rows || []).some(function (r) { return r._K === '_" + trade.code +
                    "' && parseInt(r._SL, 10) >= " + std::to_string(quantity) + "; });");
            EXPECT_TRUE(shown) << trade.code << ": " << shown.text << "\n" << log->LinesWith("");
        }
        return trade;
    }

    // The held stock's last price as the asset manager shows it.
    std::string ShownPrice(const std::string& code)
    {
        return PageText("TfrmAssetManageDialog",
            "var r = (zc.rows || []).filter(function (r) { return r._K === '_" + code +
                "'; })[0]; return r ? String(r._SJ) : '';");
    }

    void CheckStores(const std::vector<ReportedTrade>& reported, const std::string& when)
    {
        SCOPED_TRACE(when);
        const StoreFindings book = CheckAssetBook(folder.Path() + "data/grzcglq.xml", reported);
        EXPECT_TRUE(book.Sound()) << book.Text();
        const StoreFindings store = CheckTradeStore(folder.Path() + "data/test.db", reported);
        EXPECT_TRUE(store.Sound()) << store.Text();
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        if (probe.Connected())
            Shot("failure");
        // The program's log goes with the folder; a failure keeps it.
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder.Path() + "log", ec))
            fs::copy_file(e.path(), artefacts + "failure-" + e.path().filename().string(),
                fs::copy_options::overwrite_existing, ec);
    }

    TestFolder root;
    FaultProgramFolder folder{root.Path()};
    XInput x;
    ProbeClient probe{root.Path()};
    std::unique_ptr<ServerProcess> quotes, centre;
    std::unique_ptr<TestProcess> velmora;
    std::unique_ptr<LogWatch> log;
    std::string artefacts = ArtefactFolder();
    int shots = 0;
};

TEST_F(FaultRun, ServersFailAndTheProgramIsKilledMidBookkeeping)
{
    ASSERT_NO_FATAL_FAILURE(StartVelmora());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(WaitStatus("登录行情服务器成功", 1)) << StatusText();
    ASSERT_TRUE(WaitStatus("登录数据服务器成功", 1)) << StatusText();
    Shot("logged-in");

    // A holding whose price the quote link keeps fresh.
    std::vector<ReportedTrade> reported;
    ASSERT_NO_FATAL_FAILURE(OpenAssetManager());
    ASSERT_NO_FATAL_FAILURE(SetCapital("1000000"));
    reported.push_back(Buy(0, 1000, "10.00", true));
    const std::string held = reported.back().code;
    ASSERT_FALSE(held.empty());
    const bool priced = probe.WaitPage("TfrmAssetManageDialog",
        "var r = (zc.rows || []).filter(function (r) { return r._K === '_" + held +
            "'; })[0]; return r && r._SJ && r._SJ !== '--';")
                            .ok;
    EXPECT_TRUE(priced) << held << " never shows a price";
    Shot("asset-manager-holding");

    // ---- 1. The quote server dies and comes back on its port ----
    {
        SCOPED_TRACE("quote server killed");
        const int port = quotes->Port();
        const int logins = StatusCount("登录行情服务器成功");
        const int drops = log->Count("已经断开");
        quotes->Process().Kill();
        ASSERT_TRUE(quotes->Process().WaitExit());
        ASSERT_TRUE(log->WaitFor("已经断开", drops + 1)) << log->LinesWith("");

        // The status icon: the server-status window shows under it while
        // the pointer is over it.
        const ProbeReply controls = probe.Controls("TfrmMain");
        ASSERT_TRUE(controls) << controls.text;
        ScreenRect icon;
        for (const Json::Value& c : controls.json)
            if (c["class"].asString() == "TImageEx" && c["width"].asInt() == 33 && c["height"].asInt() == 20)
                icon = ScreenRect::From(c);
        ASSERT_GT(icon.width, 0) << "no status icon among the main window's controls";
        HoverOver(icon);
        ASSERT_TRUE(probe.WaitForm("TfrmServerInfo", "shown"));
        Shot("server-status-link-down");
        const std::vector<std::string> down = StatusLines();
        ASSERT_FALSE(down.empty());
        EXPECT_EQ(down[0].substr(0, 1), "2") << StatusText();  // the picture of errors and status texts
        EXPECT_GT(StatusCount("已经断开"), 0) << StatusText();
        x.MoveTo(icon.left + icon.width / 2, icon.top + icon.height + 300);
        ASSERT_TRUE(probe.WaitForm("TfrmServerInfo", "hidden"));

        const std::string before = ShownPrice(held);
        quotes = StartQuotes(port);
        ASSERT_TRUE(quotes->Started()) << "port " << port << " could not be had again";
        ASSERT_TRUE(WaitStatus("登录行情服务器成功", logins + 1)) << StatusText() << log->LinesWith("");
        // Quotes move again: the held stock shows two prices it did not
        // show before the server died.
        const ProbeReply moved = !priced ? ProbeReply{} : probe.WaitPage("TfrmAssetManageDialog",
            "var r = (zc.rows || []).filter(function (r) { return r._K === '_" + held +
                "'; })[0]; window.faultSeen = window.faultSeen || {}; if (r && r._SJ !== " + JsQuote(before) +
                ") window.faultSeen[r._SJ] = 1; return Object.keys(window.faultSeen).length >= 2;");
        if (priced) {
            EXPECT_TRUE(moved) << "the price stayed " << before << "\n" << log->LinesWith("");
        }
        HoverOver(icon);
        ASSERT_TRUE(probe.WaitForm("TfrmServerInfo", "shown"));
        Shot("server-status-link-back");
        x.MoveTo(icon.left + icon.width / 2, icon.top + icon.height + 300);
        ASSERT_TRUE(probe.WaitForm("TfrmServerInfo", "hidden"));
    }

    // ---- 2. The data centre damages its replies ----
    {
        SCOPED_TRACE("damaged data-centre replies");
        // One page with its titles before any damage: the last good data.
        ClickControl("TfrmMain", kNewsPages[0].button);
        ASSERT_TRUE(probe.WaitView(kNewsPages[0].form));
        const ProbeReply good = probe.WaitPage(kNewsPages[0].form,
            "var ids = (function () {" + std::string(kTitleIds) + "})(); return ids ? ids : false;");
        ASSERT_TRUE(good) << good.text;
        const std::string goodIds = good.json.asString();
        std::set<std::string> kinds;
        for (std::size_t i = 1; i < kNewsPages.size(); ++i) {
            const NewsPage& page = kNewsPages[i];
            SCOPED_TRACE(page.form);
            const int centreLogins = StatusCount("登录数据服务器成功");
            // The link's failure texts: a connection closed under it, one
            // the server ended (its error and the next try), or a frame it
            // cannot take, after which it closes the connection itself.
            const auto failures = [&] {
                return log->Count("已经断开") + log->Count("再次连接") + log->Count("数据报过大");
            };
            const int drops = failures();
            std::string line;
            // One damaged reply a page, the seed's; the last two pages get
            // the two damages that break the connection, which a seed's
            // draws need not reach.
            const char* const named[] = {"frame-unsound", "cut-and-close"};
            const std::size_t fromEnd = kNewsPages.size() - i;
            ASSERT_TRUE(centre->Process().WriteLine(fromEnd <= 2 ? std::string("once ") + named[2 - fromEnd] : "once"));
            ASSERT_TRUE(centre->ReadLineStartingWith("once", &line));
            ClickControl("TfrmMain", page.button);
            ASSERT_TRUE(centre->ReadLineStartingWith("damaged ", &line)) << log->LinesWith("");
            const std::string kind = line.substr(line.rfind(' ') + 1);
            kinds.insert(kind);
            ASSERT_FALSE(velmora->Exited()) << "velmora ended on " << kind;
            // The page shows, whatever its list got; a page button pressed
            // while another page is still being switched to is not the
            // subject here.
            ASSERT_TRUE(probe.WaitView(page.form));
            // Complete is not yet drawn: two frames of the page's own
            // make sure the shot shows the page, not the empty view.
            probe.WaitPage(page.form,
                "return new Promise(function (done) { requestAnimationFrame(function () {"
                " requestAnimationFrame(function () { done(true); }); }); });");
            Shot(std::string("damaged-") + page.form + "-" + kind);
            if (kind == "frame-unsound" || kind == "cut-and-close") {
                // The link saw its connection fail: it says so and logs in
                // again by itself, or the login page returns for a new
                // login.
                ASSERT_TRUE(PumpUntil([&] { return failures() > drops; }, kProbeStartLimitMs)) << log->LinesWith("");
                ASSERT_TRUE(PumpUntil(
                    [&] {
                        return StatusCount("登录数据服务器成功") > centreLogins || LoginPageShown();
                    },
                    kProbeStartLimitMs))
                    << log->LinesWith("");
                if (StatusCount("登录数据服务器成功") <= centreLogins) {
                    ASSERT_NO_FATAL_FAILURE(LogIn());
                }
            }
            // The page that had its titles keeps them.
            ClickControl("TfrmMain", kNewsPages[0].button);
            ASSERT_TRUE(probe.WaitView(kNewsPages[0].form));
            EXPECT_EQ(PageText(kNewsPages[0].form, kTitleIds), goodIds);
            // Sound again, the damaged page gets a list.
            ClickControl("TfrmMain", page.button);
            ASSERT_TRUE(probe.WaitView(page.form));
            const ProbeReply listed = probe.WaitPage(page.form,
                "return document.querySelectorAll('.np-list li[data-id]').length > 0;");
            EXPECT_TRUE(listed) << listed.text << "\n" << log->LinesWith("");
        }
        Shot("damage-over");
        // The named damages came as named, or this walk proves less than it
        // says.
        EXPECT_TRUE(kinds.count("frame-unsound") > 0 && kinds.count("cut-and-close") > 0) << "seed " << FaultSeed();
    }

    // ---- 3. velmora killed in the middle of its bookkeeping ----
    enum class Moment { BuyClicked, BuyShown, CapitalClicked, ManagerOpened };
    const char* const kMomentNames[] = {"buy-clicked", "buy-shown", "capital-clicked", "manager-opened"};
    std::mt19937 random(FaultSeed());
    int killsLeavingTemporaries = 0;
    int pick = 1;
    for (int round = 0; round < 3; ++round) {
        const auto moment = static_cast<Moment>(random() % 4);
        SCOPED_TRACE(std::string("kill ") + std::to_string(round) + " at " + kMomentNames[static_cast<int>(moment)]);
        // A buy the page shows first, then the moment of the kill.
        ASSERT_NO_FATAL_FAILURE(OpenAssetManager());
        reported.push_back(Buy(pick++, 100 * (1 + static_cast<long>(random() % 9)), "8.50", true));
        switch (moment) {
        case Moment::BuyClicked:
            Buy(pick++, 300, "9.10", false);
            break;
        case Moment::BuyShown:
            reported.push_back(Buy(pick++, 200, "9.20", true));
            break;
        case Moment::CapitalClicked:
            SetCapital(std::to_string(1000000 + 1000 * (round + 1)), false);
            break;
        case Moment::ManagerOpened:
            ClickControl("TfrmMain", "FunBtn0");
            ASSERT_TRUE(probe.WaitView("TfrmCzclPage"));
            ClickElement("TfrmCzclPage", "#czZcglq");
            break;
        }
        velmora->Kill();
        ASSERT_TRUE(velmora->WaitExit());
        CheckStores(reported, "after the kill");
        // A kill between a replacement's write and its rename leaves the
        // temporary beside a whole file; the next start clears it before
        // its login page shows, and nothing writes the data folder before
        // a login. Where the kill fell elsewhere, the round leaves what such
        // a kill leaves: half the book under its temporary's name, held by
        // no one. The first round also keeps a replacement of its own going
        // across the start, which the start must leave alone.
        const std::string data = folder.Path() + "data/";
        if (!FindTemporaries(data).empty()) {
            ++killsLeavingTemporaries;
        } else {
            std::ifstream in(data + "grzcglq.xml", std::ios::binary);
            const std::string book((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::ofstream(data + "grzcglq.xml~K1lLed", std::ios::binary) << book.substr(0, book.size() / 2);
        }
        std::unique_ptr<HeldReplacement> held;
        if (round == 0)
            held = std::make_unique<HeldReplacement>(data + "fault-held.txt", "held");

        ASSERT_NO_FATAL_FAILURE(StartVelmora());
        ASSERT_TRUE(probe.WaitForm("TfrmLoginPage"));
        std::vector<std::string> left = FindTemporaries(data);
        if (held) {
            EXPECT_EQ(left.size(), 1u) << "the held replacement's temporary stays";
            EXPECT_TRUE(left.size() == 1 && left[0].find("fault-held.txt~") != std::string::npos);
            EXPECT_TRUE(held->Finish());
            EXPECT_TRUE(fs::exists(data + "fault-held.txt"));
            fs::remove(data + "fault-held.txt");
            left = FindTemporaries(data);
        }
        EXPECT_TRUE(left.empty()) << "after the restart\n" << CheckLeftovers(data).Text();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(OpenAssetManager());
        for (const ReportedTrade& t : reported)
            EXPECT_TRUE(probe.WaitPage("TfrmAssetManageDialog",
                "return (zc.rows || []).some(function (r) { return r._K === '_" + t.code + "'; });"))
                << t.code;
        Shot(std::string("restarted-") + std::to_string(round));
    }
    CheckStores(reported, "at the end");
    RecordProperty("kills_leaving_temporaries", killsLeavingTemporaries);
}

// ---- The checks of the stores, on small files worked by hand ----

std::string Utf16Book(const std::string& utf8)
{
    gsize n = 0;
    gchar* out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), "UTF-16LE", "UTF-8", nullptr, &n, nullptr);
    std::string bytes = "\xFF\xFE" + std::string(out, n);
    g_free(out);
    return bytes;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FaultStoreChecks, AssetBooks)
{
    const std::string book = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                             "<chart caption=\"个人资产管理器\" m_dblInitMoney=\"1000000\" m_dbZSY=\"0\" m_zzc=\"991500\">"
                             "<dataset INUM=\"0\" IMINDATE=\"20231229\">"
                             "<set date=\",1600005\" value=\"浦发银行,1000,8.50,20231229\"/></dataset></chart>\n";
    const std::vector<ReportedTrade> held = {{"600005", 1000}};
    struct Case {
        const char* name;
        std::string bytes;  // "" writes no file
        std::vector<ReportedTrade> trades;
        bool sound;
    };
    const std::vector<Case> cases = {
        {"whole", Utf16Book(book), held, true},
        {"a merged row holds more", Utf16Book(book), {{"600005", 600}}, true},
        {"cut in the middle", Utf16Book(book).substr(0, Utf16Book(book).size() / 2), held, false},
        {"cut inside a character", Utf16Book(book).substr(0, 101), held, false},
        {"no byte-order mark", Utf16Book(book).substr(2), held, false},
        {"empty", std::string(), {}, true},
        {"missing with a trade", std::string(), held, false},
        {"a row short of the trade", Utf16Book(book), {{"600005", 1100}}, false},
        {"no row of the code", Utf16Book(book), {{"600006", 100}}, false},
    };
    TestFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "grzcglq.xml";
        fs::remove(path);
        if (!c.bytes.empty())
            Write(path, c.bytes);
        EXPECT_EQ(CheckAssetBook(path, c.trades).Sound(), c.sound) << CheckAssetBook(path, c.trades).Text();
    }
}

TEST(FaultStoreChecks, TradeStoresAndLeftovers)
{
    TestFolder dir;
    const std::string path = dir.Path() + "test.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string fill = "begin;create table gpsyb(id integer PRIMARY KEY, zqdm varchar default '', cbsl int default 0);"
                       "insert into gpsyb(zqdm, cbsl) values ('1600005', 1000);"
                       "create table spjgb(zqdm varchar, jyrq varchar, spj numeric);";
    // Enough rows that the file spans many pages, so a cut hits the tree.
    for (int i = 0; i < 2000; ++i)
        fill += "insert into spjgb values ('16" + std::to_string(10000 + i) + "', '20231229', 8.5);";
    fill += "commit;";
    ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(CheckTradeStore(path, {{"600005", 1000}}).Sound()) << CheckTradeStore(path, {{"600005", 1000}}).Text();
    EXPECT_FALSE(CheckTradeStore(path, {{"600005", 500}}).Sound());

    // A store another connection holds in the middle of its commit: a lock
    // held past the wait says it is locked, and does not pass for a store
    // that lost its trades.
    {
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
        const StoreFindings locked = CheckTradeStore(path, {{"600005", 1000}}, 0);
        EXPECT_FALSE(locked.Sound());
        EXPECT_NE(locked.Text().find("locked"), std::string::npos) << locked.Text();
        sqlite3_exec(writer, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
    }

    // A store cut to half its pages fails its integrity check (or does not
    // open at all).
    const auto size = fs::file_size(path);
    fs::resize_file(path, size / 2);
    EXPECT_FALSE(CheckTradeStore(path, {}).Sound());

    EXPECT_TRUE(CheckLeftovers(dir.Path()).Sound());
    Write(dir.Path() + "grzcglq.xml", "x");
    Write(dir.Path() + "test.db-journal", "");
    Write(dir.Path() + "grzcglq.xml.a1B2c3", "a name of the user's");
    fs::create_directories(dir.Path() + "day");
    Write(dir.Path() + "grzcglq.xml~a1B2c3", "<chart");
    Write(dir.Path() + "day/day1600005.xml~ZZ99zz", "<chart");
    const StoreFindings left = CheckLeftovers(dir.Path());
    ASSERT_EQ(left.problems.size(), 2u) << left.Text();
    EXPECT_NE(left.Text().find("grzcglq.xml~a1B2c3"), std::string::npos);
    EXPECT_NE(left.Text().find("day1600005.xml~ZZ99zz"), std::string::npos);
}

}  // namespace
