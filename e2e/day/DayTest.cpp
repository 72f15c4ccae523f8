// A trading day as a user lives it, in one scripted walk: velmora started
// from a fresh program folder whose path holds a blank and Chinese, the
// loopback quote server and data centre as real processes, input as X key
// and mouse events, and the test build's probe telling where things are and
// what they say. Each step checks what the user sees and what the program
// wrote, and leaves a screenshot under the test's artefacts folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <sqlite3.h>

#include "e2e/probe/ProbeClient.h"
#include "e2e/probe/XInput.h"
#include "platform/TextCodec.h"
#include "shell/tests/program/XWatcher.h"
#include "tools/webserver/WebServer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "secret";

std::string Artefacts()
{
    const char* env = std::getenv("VELMORA_TEST_ARTEFACTS");
    const std::string folder = env != nullptr && *env != 0 ? env : "test-artefacts/e2e_day";
    // Only this run's pictures.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return fs::absolute(folder).string();
}

// A chart file's rows: UTF-16LE with a byte-order mark, one set a date.
struct ChartRow {
    std::string date;
    std::string value;
    std::string own;  // the third figure: the own-stock return
};

std::string Utf16File(const fs::path& path)
{
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
        return "";
    gsize written = 0;
    gchar* text = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
        &written, nullptr);
    if (text == nullptr)
        return "";
    std::string out(text, written);
    g_free(text);
    return out;
}

// The value of the attribute name in the tag that starts at from; "<none>"
// when the tag has no such attribute. Either quote.
std::string AttributeAt(const std::string& text, std::size_t from, const std::string& name)
{
    const std::size_t end = text.find('>', from);
    for (std::size_t at = text.find(name + "=", from); at < end; at = text.find(name + "=", at + 1)) {
        const char before = text[at - 1];
        if (before != ' ' && before != '\t' && before != '\n' && before != '\r')
            continue;
        const std::size_t open = at + name.size() + 1;
        const std::size_t close = text.find(text[open], open + 1);
        if (close < end)
            return text.substr(open + 1, close - open - 1);
    }
    return "<none>";
}

std::vector<std::pair<std::string, std::string>> ChartSets(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> sets;
    for (std::size_t at = text.find("<set "); at != std::string::npos; at = text.find("<set ", at + 1))
        sets.emplace_back(AttributeAt(text, at, "date"), AttributeAt(text, at, "value"));
    return sets;
}

std::vector<ChartRow> ChartRows(const fs::path& path)
{
    std::vector<ChartRow> rows;
    for (auto& [date, value] : ChartSets(Utf16File(path))) {
        ChartRow row{date, value, ""};
        const std::size_t last = value.rfind(',');
        if (last != std::string::npos)
            row.own = value.substr(last + 1);
        rows.push_back(row);
    }
    return rows;
}

// The asset book's head and rows (key, value).
struct BookHead {
    std::string capital, cash, startDate;
    std::vector<std::pair<std::string, std::string>> rows;
};

BookHead ReadBook(const fs::path& path)
{
    const std::string text = Utf16File(path);
    const std::size_t chart = text.find("<chart"), dataset = text.find("<dataset");
    if (chart == std::string::npos || dataset == std::string::npos)
        return {"<no book>", "", "", {}};
    return {AttributeAt(text, chart, "m_dblInitMoney"), AttributeAt(text, chart, "m_zzc"),
        AttributeAt(text, dataset, "IMINDATE"), ChartSets(text)};
}

// The trade store, read beside the running program: one line a trade, in
// the order booked, "code|kind|price|shares|date|remark".
std::string QueryStore(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program writes a price with every quote: a read that meets
        // the write waits for it.
        sqlite3_busy_timeout(db, static_cast<int>(kProbeReplyLimitMs));
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (!out.empty())
                    out += "\n";
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* v = sqlite3_column_text(st, i);
                    out += (i > 0 ? "|" : "") + std::string(v != nullptr ? reinterpret_cast<const char*>(v) : "");
                }
            }
            sqlite3_finalize(st);
        } else {
            out = std::string("error ") + sqlite3_errmsg(db);
        }
    } else {
        out = "cannot open " + path.string();
    }
    sqlite3_close(db);
    return out;
}

std::string Trades(const fs::path& path)
{
    return QueryStore(path, "select zqdm, mmlb, cbjg, cbsl, jyrq, bz from gpsyb order by id;");
}

double StoredClose(const fs::path& path, const std::string& code, const std::string& date)
{
    return std::atof(
        QueryStore(path, "select spj from spjgb where zqdm='" + code + "' and jyrq='" + date + "';").c_str());
}

constexpr const char* kAsset = "TfrmAssetManageDialog";

// Page conditions of the asset manager: its four figures as shown, its one
// holding row, the cash.
std::string FiguresAre(
    const std::string& total, const std::string& capital, const std::string& market, const std::string& cash)
{
    return "const t = id => document.querySelector('#' + id).innerText.trim();"
           " return t('zcTotal') === " +
        JsQuote(total) + " && t('zcCapital') === " + JsQuote(capital) + " && t('zcMarket') === " + JsQuote(market) +
        " && t('zcCash') === " + JsQuote(cash) + ";";
}
std::string Holding(const std::string& code, const std::string& quantity, const std::string& cost)
{
    return "return (() => { const rows = document.querySelectorAll('#zcRows tr');"
           " return rows.length === 1 && rows[0].cells[0].innerText.trim().startsWith(" +
        JsQuote(code) + ") && rows[0].cells[2].innerText.trim() === " + JsQuote(quantity) +
        " && rows[0].cells[3].innerText.trim() === " + JsQuote(cost) + "; })()";
}
std::string CashIs(const std::string& cash)
{
    return "document.querySelector('#zcCash').innerText.trim() === " + JsQuote(cash) + ";";
}

// A loopback server started as a program: its port from the line it prints.
struct Server {
    std::unique_ptr<TestProcess> process;
    int port = 0;

    Server(std::vector<std::string> argv, bool control)
    {
        argv.insert(argv.end(), {"--port", "0"});
        TestProcess::Options o;
        o.argv = std::move(argv);
        o.pipeStdout = true;
        o.pipeStdin = control;
        // The servers end by a signal, so leaks are not looked for; the
        // test's own slow unwinding on every allocation would only slow
        // their pushes and replies.
        o.env = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
        process = std::make_unique<TestProcess>(o);
        std::string line;
        while (process->Started() && process->ReadLine(&line)) {
            const std::size_t at = line.rfind("127.0.0.1:");
            if (at != std::string::npos) {
                port = std::atoi(line.c_str() + at + 10);
                break;
            }
        }
    }
};

// A fresh program folder: the assembled one without what a run leaves,
// velmora replaced by its probed build, under a path with a blank and
// Chinese characters.
struct ProgramFolder {
    fs::path root;
    fs::path folder;

    ProgramFolder()
    {
        root = fs::temp_directory_path() /
            ("velmora-day-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(root);
        folder = root / "岚枢 交易日";
        fs::create_directories(folder);
        for (const fs::directory_entry& e : fs::directory_iterator(VELMORA_PROGRAM_DIR)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "log" && name != "tmp" && name != "velmora")
                fs::copy(e.path(), folder / name, fs::copy_options::recursive);
        }
        fs::copy_file(VELMORA_PROBED, folder / "velmora");
        fs::create_directories(root / "runtime");
    }
    // A failed day leaves the folder for the developer to read its logs.
    ~ProgramFolder()
    {
        if (!::testing::Test::HasFailure())
            fs::remove_all(root);
    }
    fs::path operator/(const std::string& relative) const { return folder / relative; }
};

class Day : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(x.Usable());
    }

    TestProcess::Options VelmoraOptions()
    {
        TestProcess::Options o;
        o.argv = {(program / "velmora").string()};
        o.cwd = program.folder.string();
        o.env = {{"XDG_RUNTIME_DIR", (program.root / "runtime").string()},
            // Copies that end by a signal or keep GTK's caches are not this
            // test's subject.
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
        return o;
    }

    // A screenshot of the whole screen for the developer to look at. The
    // page's view draws in its own process: two frames of the page shown
    // by form have passed before the picture, so it holds what the page
    // was last told (the chart just switched, the figures just booked).
    void Shot(const std::string& name, const std::string& form = "")
    {
        if (!form.empty()) {
            const ProbeReply drawn = probe.Js(
                form, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
            EXPECT_TRUE(drawn) << name << ": " << drawn.text;
        }
        const ProbeReply r = probe.ShotScreen(artefacts + "/" + name + ".png");
        EXPECT_TRUE(r) << name << ": " << r.text;
    }

    // The centre of a page element of form, once it is shown.
    ScreenRect Find(const std::string& form, const std::string& selector)
    {
        const ProbeReply shown = probe.WaitElement(form, selector);
        EXPECT_TRUE(shown) << form << " " << selector << ": " << shown.text;
        const ProbeReply r = probe.Element(form, selector);
        EXPECT_TRUE(r && r.json.isObject()) << form << " " << selector << ": " << r.text;
        return ScreenRect::From(r.json);
    }
    void ClickControl(const std::string& form, const std::string& name)
    {
        const ProbeReply c = probe.WaitControl(form, name);
        ASSERT_TRUE(c && c.json.isObject()) << form << " " << name << ": " << c.text;
        const ScreenRect r = ScreenRect::From(c.json);
        x.Click(r.CenterX(), r.CenterY());
    }
    void ClickElement(const std::string& form, const std::string& selector)
    {
        const ScreenRect r = Find(form, selector);
        x.Click(r.CenterX(), r.CenterY());
    }

    // Clicks into the field and waits until the page has had the click
    // itself, not only the focus. The browser hands clicks and keys to the
    // page on separate queues: in a field that had the focus already, a wait
    // for the focus ends before the click comes, and the keys typed then
    // meet the click's caret or selection late (a click within the double-
    // click time of one before it selects the word typed meanwhile).
    void ClickIntoField(const std::string& form, const std::string& selector)
    {
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        const ProbeReply armed = probe.Js(form,
            "const f = " + field + "; window.velWalkClicked = false;"
            " f.addEventListener('mouseup', () => { window.velWalkClicked = true; }, {once: true}); return true;");
        ASSERT_TRUE(armed) << selector << ": " << armed.text;
        ClickElement(form, selector);
        ASSERT_TRUE(probe.WaitPage(
            form, "return window.velWalkClicked === true && document.activeElement === " + field + ";"))
            << selector;
    }

    // Types text into the empty field that has the focus a key at a time,
    // each key seen in the field before the next goes, as a person watching
    // the field would.
    void TypeKeys(const std::string& form, const std::string& selector, const std::string& text)
    {
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        std::string typed;
        const gchar* p = text.c_str();
        while (*p != 0) {
            const gchar* next = g_utf8_next_char(p);
            const std::string one(p, next);
            typed += one;
            x.Type(one);
            ASSERT_TRUE(probe.WaitPage(form, "return " + field + ".value === " + JsQuote(typed) + ";"))
                << selector << " after " << typed;
            p = next;
        }
    }

    // Clicks into the field, then types text into it.
    void TypeInto(const std::string& form, const std::string& selector, const std::string& text)
    {
        ASSERT_NO_FATAL_FAILURE(ClickIntoField(form, selector));
        TypeKeys(form, selector, text);
    }

    // Picks the item of a select element from the keyboard, as its list is
    // drawn by the browser and holds no widgets to click: the field before
    // it is clicked, Shift+Tab moves to the select, and the arrow keys step
    // through the items until the item shows.
    void PickOption(
        const std::string& form, const std::string& before, const std::string& selector, const std::string& item)
    {
        const std::string select = "document.querySelector(" + JsQuote(selector) + ")";
        ClickElement(form, before);
        ASSERT_TRUE(
            probe.WaitPage(form, "return document.activeElement === document.querySelector(" + JsQuote(before) + ");"));
        x.Key("ISO_Left_Tab");
        ASSERT_TRUE(probe.WaitPage(form, "return document.activeElement === " + select + ";"));
        const ProbeReply at = probe.Js(form,
            "const s = " + select + "; return [s.selectedIndex, Array.from(s.options).map(o => o.text).indexOf(" +
                JsQuote(item) + ")];");
        ASSERT_TRUE(at && at.json.isArray() && at.json[1].asInt() >= 0) << "no item " << item << ": " << at.text;
        for (int index = at.json[0].asInt(); index != at.json[1].asInt();) {
            index += index < at.json[1].asInt() ? 1 : -1;
            x.Key(index > at.json[0].asInt() ? "Down" : "Up");
            ASSERT_TRUE(probe.WaitPage(form, "return " + select + ".selectedIndex === " + std::to_string(index) + ";"));
        }
        ASSERT_TRUE(probe.WaitPage(
            form, "const s = " + select + "; return s.options[s.selectedIndex].text === " + JsQuote(item) + ";"));
    }

    // What the asset manager shows, for a failed wait's message.
    std::string Shown(const std::string& form)
    {
        return probe
            .Js(form,
                "return ['zcTotal', 'zcCapital', 'zcMarket', 'zcCash'].map(id =>"
                " document.querySelector('#' + id).innerText).join(' ') + ' | ' +"
                " Array.from(document.querySelectorAll('#zcRows tr')).map(r => r.innerText).join(' / ');")
            .text;
    }

    // Empties a field that holds text, then types text into it.
    void ReplaceInto(const std::string& form, const std::string& selector, const std::string& text)
    {
        ASSERT_NO_FATAL_FAILURE(ClickIntoField(form, selector));
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        x.Key("a", true);
        x.Key("BackSpace");
        ASSERT_TRUE(probe.WaitPage(form, "return " + field + ".value === '';")) << selector;
        // Typed where the field stands emptied, without a second click.
        TypeKeys(form, selector, text);
    }

    // Types a date, yyyymmdd, into a date field as yyyy-mm-dd. The field
    // opens on the trading date, not on today's, which on a weekend or a
    // holiday lies after it.
    void SetDate(const std::string& form, const std::string& selector, const std::string& yyyymmdd)
    {
        ASSERT_EQ(yyyymmdd.size(), 8u) << yyyymmdd;
        const std::string iso = yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2);
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        const ProbeReply opened = probe.Js(form, "return " + field + ".value;");
        EXPECT_TRUE(opened && opened.json.asString() == iso) << selector << " opens on " << opened.text;
        ReplaceInto(form, selector, iso);
        ASSERT_TRUE(probe.WaitPage(form, "return " + field + ".value === '" + iso + "';")) << selector;
    }

    bool WebRequested(const std::string& path, const std::string& query) const
    {
        for (const THttpRequest& r : web.Requests())
            if (r.path == path && r.query == query)
                return true;
        return false;
    }

    // On the login page that came back: the test site and the demo account,
    // each typed again only where the page does not show it still, and
    // 登录.
    void LogInAgainAsTheDemoUser()
    {
        const ProbeReply site = probe.Js(
            "TfrmLoginPage", "const s = document.querySelector('#selSite'); return s.options[s.selectedIndex].text;");
        if (!site || site.json.asString() != "本机测试站")
            PickOption("TfrmLoginPage", "#txtUserName", "#selSite", "本机测试站");
        for (const auto& [field, text] : {std::pair{"#txtUserName", kUser}, std::pair{"#txtPassWord", kPassword}}) {
            const ProbeReply value =
                probe.Js("TfrmLoginPage", std::string("return document.querySelector('") + field + "').value;");
            if (!value || value.json.asString() != text) {
                ClickElement("TfrmLoginPage", field);
                x.Key("a", true);
                x.Key("BackSpace");
                TypeInto("TfrmLoginPage", field, text);
            }
        }
        ClickElement("TfrmLoginPage", "#btnLogin");
    }

    // The risk tips of a login are shown. The user declines them, and while
    // the box asks whether to end the program the quote server kicks the
    // session out: the login page comes back without the tips and their
    // box, and the next login shows one dialog of tips, confirmed once. Ends
    // with that dialog shown.
    void KickOutWhileTheRiskTipsAsk(TestProcess& quoteServer)
    {
        const ProbeReply ticked =
            probe.WaitPage("TfrmWarnTipsDialog", "return !!document.querySelector('#cboReaded');");
        ASSERT_TRUE(ticked) << ticked.text;
        const ProbeReply readed = probe.Js("TfrmWarnTipsDialog", "return document.querySelector('#cboReaded').checked;");
        ASSERT_TRUE(readed) << readed.text;
        if (readed.json.asBool()) {
            ClickElement("TfrmWarnTipsDialog", "#cboReaded");
            ASSERT_TRUE(
                probe.WaitPage("TfrmWarnTipsDialog", "return !document.querySelector('#cboReaded').checked;"));
        }
        ClickElement("TfrmWarnTipsDialog", "#btnOk");
        const ProbeReply no = probe.WaitWidget("否");
        ASSERT_TRUE(no && no.json.isObject()) << "no box after declining the tips: " << no.text;
        Shot("risk-tips-box");

        ASSERT_TRUE(quoteServer.WriteLine("kick"));
        std::string answer;
        ASSERT_TRUE(quoteServer.ReadLine(&answer));
        EXPECT_EQ(answer, "ok kick 1");
        ASSERT_TRUE(probe.WaitForm("TfrmLoginPage")) << "no login page after the kick-out";
        EXPECT_TRUE(probe.WaitWidget("否", "hidden")) << "the box of the ended login stays";
        EXPECT_TRUE(probe.WaitForm("TfrmWarnTipsDialog", "hidden")) << "the tips of the ended login stay";
        ASSERT_TRUE(probe.WaitView("TfrmLoginPage"));
        Shot("risk-tips-kicked-out", "TfrmLoginPage");

        // The same site and account again.
        LogInAgainAsTheDemoUser();
        ASSERT_TRUE(probe.WaitForm("TfrmLoginPage", "hidden")) << "the login after the kick-out";
        ASSERT_TRUE(probe.WaitForm("TfrmWarnTipsDialog")) << "no risk tips after the login";
        ASSERT_TRUE(probe.WaitView("TfrmWarnTipsDialog"));
        const ProbeReply forms = probe.Forms();
        ASSERT_TRUE(forms && forms.json.isArray()) << forms.text;
        int tips = 0;
        for (const Json::Value& f : forms.json)
            tips += f["class"].asString() == "TfrmWarnTipsDialog" && f["visible"].asBool() ? 1 : 0;
        EXPECT_EQ(tips, 1) << forms.text;
        ScreenRect box;
        EXPECT_FALSE(probe.FindWidget("关闭程序", "否", &box)) << "a box of an ended login";
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        if (probe.Connected()) {
            Shot("failure");
            WriteFileBytes(artefacts + "/failure-forms.json", probe.Forms().text + "\n");
            WriteFileBytes(artefacts + "/failure-main-controls.json", probe.Controls("TfrmMain").text + "\n");
        }
        if (velmora && !probe.Connected())
            velmora->WaitExit();
        if (velmora && velmora->Exited())
            ADD_FAILURE() << "velmora ended: exit code " << velmora->ExitCode() << ", signal " << velmora->TermSignal();
    }

    std::unique_ptr<TestProcess> velmora;
    CLoopbackWebServer web;
    XWatcher watcher;
    std::string artefacts = Artefacts();
    ProgramFolder program;
    ProbeClient probe{program.root.string()};
    XInput x;
};

TEST_F(Day, ATradingDayFromLoginToQuit)
{
    // ---- The loopback servers ----
    Server quotes({VELMORA_QUOTESERVER, "--seed", "1", "--goods", "400", "--files", "50", "--push-ms", "3000",
                      "--account", std::string(kUser) + ":" + kPassword, "--control"},
        true);
    ASSERT_GT(quotes.port, 0);
    Server centre({VELMORA_DCSERVER, "--seed", "1", "--account", std::string(kUser) + ":" + kPassword}, false);
    ASSERT_GT(centre.port, 0);
    WriteFileBytes(program / "host.dat",
        Utf8ToGbk("[SYSTEM]\nCount=2\nDefault=2\nName1=本机测试站\nDSServer1=127.0.0.1\nDSPort1=" +
            std::to_string(quotes.port) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centre.port) +
            // The default site answers nobody: the user picks the one that does.
            "\nName2=备用站\nDSServer2=127.0.0.1\nDSPort2=1\nKSServer2=127.0.0.1\nKSPort2=1\n"));

    // The maker's web host: the survey's page.
    web.SetRecordObserver([] { g_main_context_wakeup(nullptr); });
    ASSERT_TRUE(web.Start());
    {
        std::string conf = ReadFileBytes(program / "conf.dat");
        const std::string key = "PageSatisfactionSurvey=";
        const std::size_t at = conf.find(key);
        ASSERT_NE(at, std::string::npos) << "the sample conf.dat names no survey page";
        conf.replace(at + key.size(), conf.find_first_of("\r\n", at) - at - key.size(),
            "http://127.0.0.1:" + std::to_string(web.Port()) + "/survey");
        WriteFileBytes(program / "conf.dat", conf);
    }
    // VELMORA_DAY_LOG=1 keeps the program's log in the folder, which a
    // failed day leaves behind.
    if (std::getenv("VELMORA_DAY_LOG") != nullptr) {
        std::string conf = ReadFileBytes(program / "conf.dat");
        conf.replace(conf.find("SaveLog=0"), 9, "SaveLog=1");
        WriteFileBytes(program / "conf.dat", conf);
    }
    // ---- Start: the login page ----
    velmora = probe.Start(VelmoraOptions());
    ASSERT_TRUE(probe.Connected()) << velmora->Failure();
    ASSERT_TRUE(probe.WaitForm("TfrmLoginPage")) << "no login page";
    ASSERT_TRUE(probe.WaitView("TfrmLoginPage"));
    Shot("01-login-page", "TfrmLoginPage");

    PickOption("TfrmLoginPage", "#txtUserName", "#selSite", "本机测试站");
    TypeInto("TfrmLoginPage", "#txtUserName", kUser);
    TypeInto("TfrmLoginPage", "#txtPassWord", kPassword);
    Shot("02-login-typed", "TfrmLoginPage");

    // ---- Log in: the risk tips, then the main window ----
    ClickElement("TfrmLoginPage", "#btnLogin");
    ASSERT_TRUE(probe.WaitForm("TfrmWarnTipsDialog")) << "no risk tips";
    ASSERT_TRUE(probe.WaitView("TfrmWarnTipsDialog"));
    Shot("03-risk-tips", "TfrmWarnTipsDialog");
    ClickElement("TfrmWarnTipsDialog", "#cboReaded");
    ASSERT_TRUE(probe.WaitPage("TfrmWarnTipsDialog", "return document.querySelector('#cboReaded').checked;"));
    ClickElement("TfrmWarnTipsDialog", "#btnOk");
    ASSERT_TRUE(probe.WaitForm("TfrmWarnTipsDialog", "hidden"));
    ASSERT_TRUE(probe.WaitForm("TfrmMain"));
    ASSERT_TRUE(probe.WaitForm("TfrmLoginPage", "hidden"));
    Shot("04-main-window");

    // ---- A stock from a recommendation: its minute chart, then its day chart ----
    // The code the row's link sends (the goods id; the cell shows the
    // display code).
    const ProbeReply firstCode = probe.WaitPage("TfrmCzclPage",
        "const link = Array.from(document.querySelectorAll('#czRecommended a'))"
        ".map(a => /STOCKINFO([0-9]+)$/.exec(a.getAttribute('href') || '')).find(m => m);"
        " return link ? link[1] : null;");
    ASSERT_TRUE(firstCode && firstCode.json.isString()) << "no recommendation: " << firstCode.text;
    const std::string code = firstCode.json.asString();
    ClickElement("TfrmCzclPage", "#czRecommended a[href$='STOCKINFO" + code + "']");
    ASSERT_TRUE(probe.WaitView("TfrmStockPageDialog"));
    // The stock page opens on the recommended code, selected in its list.
    ASSERT_TRUE(probe.WaitPage("TfrmStockPageDialog",
        "return document.querySelector(" + JsQuote("#ggListRows li.vel-selected[data-code=\"" + code + "\"]") + ");"))
        << "the page's list does not show " << code;
    Shot("05-stock-page", "TfrmStockPageDialog");
    // Charts come from the quote server, which answers only for codes of its
    // own table; the recommended codes are the data centre's. The user picks
    // a stock of the model portfolio from the page's list to see charts.
    ClickElement("TfrmStockPageDialog", "#ggList .gg-tab[data-key=lszh]");
    const std::string held = "600000";
    ClickElement("TfrmStockPageDialog", "#ggListRows li[data-code='" + held + "']");
    const std::string chart =
        "const c = window.echarts && echarts.getInstanceByDom(document.querySelector('#ggChart'));"
        " const o = c && c.getOption();"
        " const points = o && o.series ? o.series.reduce((n, s) => n + (s.data ? s.data.length : 0), 0) : 0;";
    // The chart's note names the stock its file is of: the minute chart of
    // the stock shown before the pick may still be drawn after it.
    const std::string noteOfHeld =
        " && document.querySelector('#ggChartNote').textContent.startsWith(" + JsQuote(held + " ") + ")";
    const ProbeReply minute = probe.WaitPage("TfrmStockPageDialog",
        chart + " return document.querySelector('#ggCode').innerText.trim() === " + JsQuote(held) +
            " && document.querySelector('#ggTabMinute').classList.contains('gg-on') && points > 0" + noteOfHeld +
            " && Number(document.querySelector('#ggChartDone').value);");
    ASSERT_TRUE(minute) << "no minute chart of " << held << ": " << minute.text;
    Shot("06-stock-minute", "TfrmStockPageDialog");
    ClickElement("TfrmStockPageDialog", "#ggTabDay");
    // A minute chart asked for before the click may still be drawn after
    // it: the wait is for the candles themselves.
    ASSERT_TRUE(probe.WaitPage("TfrmStockPageDialog",
        chart +
            " const candles = o && o.series ? o.series.some(s => s.type === 'candlestick') : false;"
            " return document.querySelector('#ggTabDay').classList.contains('gg-on')"
            " && !document.querySelector('#ggTabMinute').classList.contains('gg-on') && points > 0"
            " && Number(document.querySelector('#ggChartDone').value) > " +
            std::to_string(minute.json.asInt()) + noteOfHeld + " && candles;"))
        << "no day chart of " << held;
    Shot("07-stock-day", "TfrmStockPageDialog");

    // ---- The stock page's list price equals its header price after a quote ----
    {
        const std::string form = "TfrmStockPageDialog";
        ClickElement(form, "#ggList .gg-tab[data-key=lszh]");
        ClickElement(form, "#ggListRows li[data-code='" + held + "']");
        const std::string header = "document.querySelector('#ggLast')";
        const std::string listed = "document.querySelector(" +
            JsQuote("#ggListRows li[data-code=\"" + held + "\"] .gg-list-quote b") + ")";
        ASSERT_TRUE(probe.WaitPage(form, "return " + header + ".innerText.trim() !== '--' && " + listed + ";"));
        // Both marked, so that only what the next quote brings shows: it
        // writes the header, and the list must follow it.
        const ProbeReply marked =
            probe.Js(form, header + ".textContent = 'header'; " + listed + ".textContent = 'list'; return true;");
        ASSERT_TRUE(marked) << marked.text;
        const ProbeReply same = probe.WaitPage(form,
            "const h = " + header + ".innerText.trim(), l = " + listed +
                ".innerText.trim(); return h !== 'header' && h === l ? h : null;");
        EXPECT_TRUE(same) << "after a quote the list shows another price than the header: "
                          << probe.Js(form, "return " + header + ".innerText + ' / ' + " + listed + ".innerText;").text;
        Shot("07b-stock-list-price", form);
    }

    // ---- Every page button, each page with the loopback's news ----
    const struct {
        int button;
        const char* form;
    } pages[] = {{1, "TfrmLschPage"}, {2, "TfrmJrsdPage"}, {3, "TfrmHdjlbPage"}, {4, "TfrmDjbgPage"},
        {5, "TfrmHydtPage"}, {6, "TfrmTzwdPage"}, {7, "TfrmLcjlPage"}, {8, "TfrmXxrsPage"}};
    for (const auto& page : pages) {
        ClickControl("TfrmMain", "FunBtn" + std::to_string(page.button));
        const ProbeReply listed = probe.WaitPage(page.form,
            "const c = document.querySelector('.np-count'); const m = c && /共 ([0-9]+) 条/.exec(c.innerText);"
            " return m && Number(m[1]) > 0 && document.querySelectorAll('.np-list li, ul li').length > 0;");
        EXPECT_TRUE(listed) << page.form << ": " << listed.text;
        Shot("08-page-" + std::to_string(page.button), page.form);
    }
    ClickControl("TfrmMain", "FunBtn0");
    ASSERT_TRUE(probe.WaitView("TfrmCzclPage"));
    Shot("08-page-0", "TfrmCzclPage");

    // ---- The asset manager: the capital, a buy, part of it sold ----
    // The user books the trades on the last day of the return curve, the
    // trading day, so that the own-stock series moves at its last point.
    const std::vector<ChartRow> curveBefore = ChartRows(program / "data/breakline.xml");
    ASSERT_FALSE(curveBefore.empty()) << "no return curve";
    const std::string day = curveBefore.back().date;
    ClickElement("TfrmCzclPage", "#czZcglq");
    ASSERT_TRUE(probe.WaitView("TfrmAssetManageDialog"));
    EXPECT_FALSE(fs::exists(program / "data/grzcglq.xml")) << "an asset book before the first capital";
    ASSERT_NO_FATAL_FAILURE(TypeInto(kAsset, "#inputQSZC", "200,000"));
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#zcInitMoney"));
    ASSERT_TRUE(probe.WaitPage(kAsset, FiguresAre("200,000.00", "200,000.00", "0.00", "200,000.00")))
        << Shown(kAsset);
    // The capital typed with separators is booked without them; the
    // totals' update writes the cash with two decimals.
    BookHead head = ReadBook(program / "data/grzcglq.xml");
    EXPECT_EQ(head.capital, "200000");
    EXPECT_EQ(head.cash, "200000.00");
    EXPECT_TRUE(head.rows.empty());
    for (const ChartRow& row : ChartRows(program / "data/breakline.xml"))
        EXPECT_EQ(row.own, "0.000") << "own-stock return before any trade, " << row.date;
    Shot("09-asset-capital", kAsset);

    // 300 shares of 600000 at 7.352 on the curve's last day, booked as
    // typed: 2205.60 leaves the cash at 197794.40, which the cash update
    // rounds to whole yuan.
    ASSERT_NO_FATAL_FAILURE(SetDate(kAsset, "#zcBuyDate", day));
    ASSERT_TRUE(probe.WaitPage(kAsset, "return document.querySelector('#hidSELECTDATE').value === '" + day + "';"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(kAsset, "#TxtSotckCode", "600000"));
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#zcSuggest li[data-code='600000']"));
    ASSERT_TRUE(probe.WaitPage(kAsset, "return document.activeElement === document.querySelector('#TxtNum');"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(kAsset, "#TxtNum", "300"));
    ASSERT_NO_FATAL_FAILURE(TypeInto(kAsset, "#TxtPrice", "7.352"));
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#cboAutoCaculate"));
    ASSERT_TRUE(probe.WaitPage(kAsset, "return document.querySelector('#cboAutoCaculate').checked;"));
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#zcBuyOk"));
    ASSERT_TRUE(probe.WaitPage(kAsset, Holding("600000", "300", "7.352") + " && " + CashIs("197,794.00")))
        << Shown(kAsset);
    head = ReadBook(program / "data/grzcglq.xml");
    EXPECT_EQ(head.capital, "200000");
    EXPECT_EQ(head.cash, "197794.00");
    EXPECT_EQ(head.startDate, day);
    ASSERT_EQ(head.rows.size(), 1u);
    EXPECT_EQ(head.rows[0].first, ",600000");
    EXPECT_EQ(head.rows[0].second, "浦发银行,300,7.352," + day);
    EXPECT_EQ(Trades(program / "data/test.db"), "600000|0|7.352|300|" + day + "|");
    Shot("09-asset-bought", kAsset);

    // 100 of them sold at 9.5: the row keeps its cost, the cash rises by
    // 950 to 198744.
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#zcRows tr[data-row='0'] a.zc-sell"));
    ASSERT_TRUE(probe.WaitPage(kAsset, "return document.querySelector('#zcSell').classList.contains('zc-open');"));
    ASSERT_NO_FATAL_FAILURE(SetDate(kAsset, "#zcSellDate", day));
    ASSERT_TRUE(probe.WaitPage(kAsset, "return document.querySelector('#hidTRADEDATE').value === '" + day + "';"));
    ASSERT_NO_FATAL_FAILURE(ReplaceInto(kAsset, "#txtStockSL", "100"));
    ASSERT_NO_FATAL_FAILURE(ReplaceInto(kAsset, "#txtStockSJ", "9.5"));
    ASSERT_NO_FATAL_FAILURE(ClickElement(kAsset, "#zcSellOk"));
    const ProbeReply confirm = probe.WaitWidget("确定减持:600000 浦发银行 100 股?");
    ASSERT_TRUE(confirm && confirm.json.isObject()) << confirm.text;
    Shot("09-asset-sell-box");
    const ProbeReply sellYes = probe.WaitWidget("是");
    ASSERT_TRUE(sellYes && sellYes.json.isObject()) << sellYes.text;
    const ScreenRect yesPlace = ScreenRect::From(sellYes.json);
    // The curve is drawn again after the sale; the mark tells that drawing
    // from the ones before it.
    const std::string markCurve = "document.querySelector('#breakLineChart').dataset.state = 'before-sale'; return true;";
    ASSERT_TRUE(probe.Js(kAsset, markCurve));
    x.Click(yesPlace.CenterX(), yesPlace.CenterY());
    ASSERT_TRUE(probe.WaitPage(kAsset, Holding("600000", "200", "7.352") + " && " + CashIs("198,744.00")))
        << Shown(kAsset);
    head = ReadBook(program / "data/grzcglq.xml");
    EXPECT_EQ(head.cash, "198744.00");
    ASSERT_EQ(head.rows.size(), 1u);
    EXPECT_EQ(head.rows[0].second, "浦发银行,200,7.352," + day);
    EXPECT_EQ(Trades(program / "data/test.db"),
        "600000|0|7.352|300|" + day + "|\n600000|1|9.5|100|" + day + "|S");

    // The sale rebuilt the curve: its last point values the 300 bought
    // less the 100 sold at the stored price c of that day,
    // 100 * (300 (c - 7.352) - 100 (c - 9.5)) / 200000 in percent, so c
    // can be read back from it; the days before the book's first trade
    // stay at 0. The price is stored again with each quote while the page
    // shows, so c is the stored price within the day's moves. The chart on
    // screen draws that file. A background rebuild begun before the sale
    // may draw first: then the next drawing is awaited.
    double own = 0.0, close = 0.0, implied = 0.0;
    std::vector<ChartRow> curveAfter;
    for (int drawing = 0; drawing < 4; ++drawing) {
        const ProbeReply drawn = probe.WaitPage(kAsset,
            "const e = document.querySelector('#breakLineChart');"
            " const c = window.echarts && echarts.getInstanceByDom(e);"
            " const s = c && c.getOption().series.find(x => x.name === '自选股收益');"
            " return /^drawn/.test(e.dataset.state) && s && s.data.length ? s.data[s.data.length - 1] : false;");
        ASSERT_TRUE(drawn) << "the curve was not drawn again: " << drawn.text;
        curveAfter = ChartRows(program / "data/breakline.xml");
        ASSERT_EQ(curveAfter.size(), curveBefore.size());
        ASSERT_EQ(curveAfter.back().date, day);
        own = std::atof(curveAfter.back().own.c_str());
        close = StoredClose(program / "data/test.db", "600000", day);
        implied = (own * 2000.0 + 1255.6) / 200.0;
        if (std::abs(implied - close) < close * 0.1) {
            EXPECT_DOUBLE_EQ(drawn.json.asDouble(), own) << "the chart on screen and the file disagree";
            break;
        }
        ASSERT_TRUE(probe.Js(kAsset, markCurve));
    }
    ASSERT_GT(close, 0.0) << "no stored price of the day";
    EXPECT_NE(own, 0.0) << "the own-stock series did not move";
    EXPECT_NEAR(implied, close, close * 0.1) << "own-stock return " << own << " at stored price " << close;
    for (std::size_t i = 0; i + 1 < curveAfter.size(); ++i)
        EXPECT_EQ(std::atof(curveAfter[i].own.c_str()), 0.0) << curveAfter[i].date << " " << curveAfter[i].own;
    Shot("09-asset-sold", kAsset);

    // ---- The session ends: the quote server kicks it out; the login page
    // comes back with its texts, and a second login works ----
    ASSERT_TRUE(quotes.process->WriteLine("kick"));
    std::string answer;
    ASSERT_TRUE(quotes.process->ReadLine(&answer));
    EXPECT_EQ(answer, "ok kick 1");
    ASSERT_TRUE(probe.WaitForm("TfrmLoginPage")) << "no login page after the kick-out";
    ASSERT_TRUE(probe.WaitView("TfrmLoginPage"));
    const ProbeReply texts = probe.WaitPage("TfrmLoginPage",
        "const t = ['#btnLogin', '#btnCancel', '#btnExit', 'label[for=txtUserName]', 'label[for=txtPassWord]',"
        " '#lnkMobileReg', '#lnkPassFind', '#lnkSetProxy']"
        ".map(s => document.querySelector(s)).map(e => e ? e.innerText.replace(/\\s+/g, '') : '');"
        " return t.every(x => x !== '') && t.join('|');");
    ASSERT_TRUE(texts) << texts.text;
    EXPECT_EQ(texts.json.asString(), "登录|取消|退出|用户|密码|手机注册|找回密码|代理设置");
    Shot("10-kicked-out", "TfrmLoginPage");
    LogInAgainAsTheDemoUser();
    ASSERT_TRUE(probe.WaitForm("TfrmLoginPage", "hidden")) << "the second login";
    ASSERT_TRUE(probe.WaitForm("TfrmMain"));
    // The tips come after every login until the user asks not to see them
    // again; the page shows what was chosen the first time.
    ASSERT_TRUE(probe.WaitForm("TfrmWarnTipsDialog")) << "no risk tips after the second login";
    ASSERT_TRUE(probe.WaitView("TfrmWarnTipsDialog"));
    KickOutWhileTheRiskTipsAsk(*quotes.process);
    const ProbeReply ticks = probe.WaitPage("TfrmWarnTipsDialog",
        "const r = document.querySelector('#cboReaded'), o = document.querySelector('#cboOnceTips');"
        " return r && o && r.checked && !o.checked;");
    EXPECT_TRUE(ticks) << "the first login's choice is not shown: " << ticks.text;
    ClickElement("TfrmWarnTipsDialog", "#btnOk");
    ASSERT_TRUE(probe.WaitForm("TfrmWarnTipsDialog", "hidden"));
    ASSERT_TRUE(probe.WaitView("TfrmCzclPage"));
    Shot("11-second-login", "TfrmCzclPage");

    // ---- A second start while it runs raises it and ends ----
    TestProcess::Options second = VelmoraOptions();
    second.env.emplace_back("VELMORA_PROBE", TestProcess::kUnset);
    TestProcess again(second);
    ASSERT_TRUE(again.Started()) << again.Failure();
    ASSERT_TRUE(again.WaitExit());
    EXPECT_EQ(again.ExitCode(), 1);
    ASSERT_TRUE(probe.WaitForm("TfrmMain"));
    EXPECT_TRUE(probe.Command("wait-form TfrmMain shown")) << "raised";
    Shot("12-second-start", "TfrmCzclPage");

    // ---- The menu, the About box, the survey ----
    const ProbeReply controls = probe.Controls("TfrmMain");
    ASSERT_TRUE(controls);
    // The caption buttons have no names; they are the buttons of the top
    // row, tagged by their role (1 the menu, 5 the close). Page buttons and
    // the service button carry the same tags lower down.
    ScreenRect menuButton, closeButton;
    for (const Json::Value& c : controls.json)
        if (c["showing"].asBool() && c["tag"].asInt() == 5 && c["class"].asString() == "TExButton" &&
            (closeButton.width == 0 || ScreenRect::From(c).top < closeButton.top))
            closeButton = ScreenRect::From(c);
    for (const Json::Value& c : controls.json)
        if (c["showing"].asBool() && c["tag"].asInt() == 1 && c["class"].asString() == "TExButton" &&
            ScreenRect::From(c).top == closeButton.top)
            menuButton = ScreenRect::From(c);
    ASSERT_GT(menuButton.width, 0) << controls.text;
    ASSERT_GT(closeButton.width, 0) << controls.text;
    x.Click(menuButton.CenterX(), menuButton.CenterY());
    ProbeReply item = probe.WaitWidget("关于岚枢...");
    ASSERT_TRUE(item && item.json.isObject()) << item.text;
    Shot("13-menu");
    ScreenRect place = ScreenRect::From(item.json);
    x.Click(place.CenterX(), place.CenterY());
    ASSERT_TRUE(probe.WaitForm("TfrmAbout"));
    ASSERT_TRUE(probe.WaitView("TfrmAbout"));
    const ProbeReply about = probe.WaitPage("TfrmAbout", "return document.querySelector('#aboutTitle').innerText;");
    EXPECT_TRUE(about) << about.text;
    Shot("14-about", "TfrmAbout");
    ClickElement("TfrmAbout", "#btnOk");
    ASSERT_TRUE(probe.WaitForm("TfrmAbout", "hidden"));

    x.Click(menuButton.CenterX(), menuButton.CenterY());
    item = probe.WaitWidget("满意度调查");
    ASSERT_TRUE(item && item.json.isObject()) << item.text;
    place = ScreenRect::From(item.json);
    x.Click(place.CenterX(), place.CenterY());
    // The survey program posts the edition's product number and the
    // encrypted user to the survey page, and shows it.
    ASSERT_TRUE(PumpUntil([&] { return watcher.Mapped("满意度调查") != 0; }, kProbeStartLimitMs))
        << "no survey";
    ASSERT_TRUE(PumpUntil([&] { return WebRequested("/shown", "page=survey"); }, kProbeStartLimitMs))
        << "the survey page was not drawn";
    bool posted = false;
    for (const THttpRequest& r : web.Requests())
        if (r.path == "/survey" && r.method == "POST")
            posted = r.body.starts_with("pid=1133&user=") && r.body.size() > 14;
    EXPECT_TRUE(posted) << "no survey post of pid=1133 and a user";
    Shot("15-survey");

    // ---- Quit: the close button and "是"; exit code 0, files saved ----
    x.Click(closeButton.CenterX(), closeButton.CenterY());
    const ProbeReply yes = probe.WaitWidget("是");
    ASSERT_TRUE(yes && yes.json.isObject()) << yes.text;
    Shot("16-quit-box");
    place = ScreenRect::From(yes.json);
    x.Click(place.CenterX(), place.CenterY());
    ASSERT_TRUE(velmora->WaitExit()) << "velmora still runs";
    EXPECT_EQ(velmora->ExitCode(), 0);
    const std::string conf = GbkToUtf8(ReadFileBytes(program / "conf.dat"));
    EXPECT_NE(conf.find("XPOS="), std::string::npos) << conf;
    EXPECT_NE(conf.find("YPOS="), std::string::npos) << conf;
    for (const char* file : {"data/test.db", "data/breakline.xml"})
        EXPECT_TRUE(fs::exists(program / file)) << file;
    // The day's trades and holding outlive the program.
    EXPECT_EQ(QueryStore(program / "data/test.db", "pragma integrity_check;"), "ok");
    EXPECT_EQ(Trades(program / "data/test.db"),
        "600000|0|7.352|300|" + day + "|\n600000|1|9.5|100|" + day + "|S");
    const BookHead kept = ReadBook(program / "data/grzcglq.xml");
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_EQ(kept.rows[0].second, "浦发银行,200,7.352," + day);
}

}  // namespace
