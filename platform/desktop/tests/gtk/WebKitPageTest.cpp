#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"
#include "tools/webserver/WebServer.h"

namespace {

const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>页</title>
<script>
function add(s) { var e = document.getElementById('log'); e.value = e.value + s; }
</script></head>
<body style="font-family: 'WenQuanYi Micro Hei'; font-size: 24px">
<p id="title">行情中心：沪深两市</p>
<input type="text" id="log" value="">
<input type="checkbox" id="chkSave" checked value="1">
<input type="text" id="txtUser" value="张三">
<input type="password" value="密">
</body></html>)";

// A page whose document says it is still parsing after the engine reported
// its load's end, as it can when another page of the shared process loads
// at the same time, until the test lets it finish (Finish below).
const char* kLatePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
var parsed = false;
Object.defineProperty(document, 'readyState', {get: function () { return parsed ? 'complete' : 'interactive'; }});
function Mark(s) { document.getElementById('log').value += s; }
</script></head><body><input type="text" id="log" value=""></body></html>)";

// The web view widgets of the program's windows.
std::vector<WebKitWebView*> WebKitViews()
{
    std::vector<WebKitWebView*> views;
    std::vector<GtkWidget*> pending;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        pending.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    while (!pending.empty()) {
        GtkWidget* w = pending.back();
        pending.pop_back();
        if (WEBKIT_IS_WEB_VIEW(w))
            views.push_back(WEBKIT_WEB_VIEW(w));
        else if (GTK_IS_CONTAINER(w))
            gtk_container_forall(GTK_CONTAINER(w),
                [](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); },
                &pending);
    }
    return views;
}

// The web processes below this one now.
int WebProcesses()
{
    int count = 0;
    for (const TProcessInfo& p : ProcessTree())
        if (p.name.rfind("WebKitWebProces", 0) == 0)
            ++count;
    return count;
}

struct PageForm : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        form = std::make_unique<TForm>();
        form->SetBounds(40, 40, 640, 400);
        panel = std::make_unique<TPanel>(form.get());
        panel->SetAlign(alClient);
        browser = std::make_unique<TCppWebBrowser>(panel.get());
        browser->SetAlign(alClient);
        form->Show();
        TWebView& view = browser->View();
        view.OnDocumentComplete = [this](TWebView*, const std::string& url) { completed.push_back(url); };
        view.OnBeforeNavigate2 = [this](TWebView* v, const std::string& url, bool& cancel) {
            navigations.push_back(url);
            const std::string rest = url.size() > pages.Gbk().size() ? url.substr(pages.Gbk().size()) : "";
            if (url.compare(0, pages.Gbk().size(), pages.Gbk()) == 0 && !rest.empty() && rest[0] == '$') {
                cancel = true;
                // A command reads the page it came from.
                commands.push_back(rest + "#" + v->GetElementValue("txtUser", false));
            }
        };
    }
    void TearDown() override
    {
        browser.reset();
        panel.reset();
        form.reset();
        GtkFixture::TearDown();
    }
    void Load(const std::string& path)
    {
        const std::size_t before = completed.size();
        ASSERT_TRUE(browser->Navigate(path));
        ASSERT_TRUE(PumpUntil([&] { return completed.size() > before; }));
        browser->View().WaitWhileBusy();
    }

    PageFolder pages;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TPanel> panel;
    std::unique_ptr<TCppWebBrowser> browser;
    std::vector<std::string> completed, navigations, commands;
};

TEST_F(PageForm, ScriptsRunInOrderAndValuesReadBackAsGbk)
{
    const std::string page = pages.Write("VelCzcl.html", kPage);
    Load(page);
    EXPECT_EQ(completed, std::vector<std::string>{page}) << "the plain GBK path of the page";
    EXPECT_EQ(browser->View().ReadyState(), "complete");
    ASSERT_NE(browser->Document(), nullptr);

    for (const char* part : {"'一'", "'2'", "'三'", "'4'"}) {
        std::string script = "add(";
        script.append(part).append(");");
        EXPECT_TRUE(browser->Document()->execScript(script, "JScript"));
    }
    EXPECT_EQ(browser->View().GetElementValue("log", false), "一2三4");
    EXPECT_EQ(browser->View().GetElementValue("title", true), "行情中心：沪深两市");
    EXPECT_EQ(browser->View().GetElementValue("txtUser", false), "张三");
    EXPECT_EQ(browser->View().GetElementValue("none", false), "");
    EXPECT_TRUE(browser->View().FocusElement("txtUser"));
    EXPECT_FALSE(browser->View().FocusElement("none"));

    const std::vector<TInputElement> inputs = browser->View().GetInputElements();
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[1], (TInputElement{"checkbox", "chkSave", true, "1"}));
    EXPECT_EQ(inputs[2], (TInputElement{"text", "txtUser", false, "张三"}));
    EXPECT_EQ(inputs[3], (TInputElement{"password", "", false, "密"}));

    const auto shot = ArtefactPath("webkit-page-chinese.png");
    EXPECT_TRUE(SaveWebViewSnapshot(browser->View(), shot, 10000));
    TBitmap image;
    ASSERT_TRUE(image.LoadFromFile(shot));
    // The title line is drawn: dark glyph pixels in the band where it sits.
    int dark = 0;
    for (int y = 0; y < 80 && y < image.Height(); ++y)
        for (int x = 0; x < 400 && x < image.Width(); ++x)
            dark += image.GetPixel(x, y) != clWhite;
    EXPECT_GT(dark, 200);
}

TEST_F(PageForm, CommandWithBarAndChineseArrivesAsThePlainPathAndIsCancelled)
{
    const std::string page = pages.Write("VelGgxq.html", kPage);
    Load(page);
    const std::size_t loads = completed.size();
    ASSERT_TRUE(browser->Document()->execScript("location.href = '$CMD_X|中文 1';", "JScript"));
    ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<std::string>{"$CMD_X|中文 1#张三"});
    EXPECT_EQ(navigations.back(), pages.Gbk() + "$CMD_X|中文 1");

    // The page stays: scripts still reach it and nothing loaded since.
    ASSERT_TRUE(browser->Document()->execScript("add('after');", "JScript"));
    EXPECT_EQ(browser->View().GetElementValue("log", false), "after");
    EXPECT_EQ(completed.size(), loads);
    EXPECT_FALSE(browser->Busy());

    // A navigation that is no command goes ahead.
    const std::string other = pages.Write("sub/Djbg.html", kPage);
    ASSERT_TRUE(browser->Document()->execScript("location.href = 'sub/Djbg.html';", "JScript"));
    ASSERT_TRUE(PumpUntil([&] { return completed.size() > loads; }));
    EXPECT_EQ(completed.back(), other);
}

TEST_F(PageForm, AHandlerThatThrowsInsideWebKitIsReportedAndThePageGoesOn)
{
    // A page command's handler runs inside WebKit's decide-policy signal; an
    // exception from it used to unwind through WebKit's and GTK's frames.
    const std::string page = pages.Write("VelZcgl.html", kPage);
    Load(page);
    std::vector<std::string> reported;
    SetMessageExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported.push_back(ex.what());
        }
    });
    browser->View().OnBeforeNavigate2 = [&](TWebView*, const std::string& url, bool& cancel) {
        cancel = true;
        if (url.find("$THROW") != std::string::npos)
            throw std::runtime_error("database is locked");
        commands.push_back(url.substr(pages.Gbk().size()));
    };
    const std::size_t loads = completed.size();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(browser->Document()->execScript("location.href = '$THROW';", "JScript"));
    const bool seen = PumpUntil([&] { return !reported.empty(); });
    ASSERT_TRUE(browser->Document()->execScript("location.href = '$NEXT';", "JScript"));
    const bool next = PumpUntil([&] { return !commands.empty(); });
    const std::string err = testing::internal::GetCapturedStderr();
    SetMessageExceptionHandler(nullptr);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(next);
    EXPECT_EQ(reported, std::vector<std::string>{"database is locked"});
    EXPECT_NE(err.find("decide-policy: database is locked"), std::string::npos) << err;
    EXPECT_EQ(commands, std::vector<std::string>{"$NEXT"});
    EXPECT_EQ(completed.size(), loads) << "no page of the failed command loaded";
    ASSERT_TRUE(browser->Document()->execScript("add('still');", "JScript"));
    EXPECT_EQ(browser->View().GetElementValue("log", false), "still");
}

TEST_F(PageForm, AReadTellsAnEmptyValueFromAMissingElement)
{
    Load(pages.Write("VelProxy.html", kPage));
    std::string value = "unchanged";
    EXPECT_TRUE(browser->View().ReadElementValue("log", false, &value));
    EXPECT_EQ(value, "");
    value = "unchanged";
    EXPECT_FALSE(browser->View().ReadElementValue("none", false, &value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(browser->View().ReadElementValue("txtUser", false, &value));
    EXPECT_EQ(value, "张三");
}

TEST_F(PageForm, PostsFromTheViewAndFromANewWindowReachTheServer)
{
    // An address the web server has no page for: it answers 404 and the
    // posts are all it records.
    CLoopbackWebServer server;
    server.SetRecordObserver([] { g_main_context_wakeup(nullptr); });
    ASSERT_TRUE(server.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/survey.aspx";
    // GBK bytes escaped in lower case, a blank as "+", a literal "*".
    const std::string body = "user=%d5%c5%c8%fd&pid=1133&note=a+b*&empty=";

    const std::size_t before = completed.size();
    ASSERT_TRUE(browser->NavigatePost(url, body));
    ASSERT_TRUE(PumpUntil([&] { return completed.size() > before; }));
    EXPECT_EQ(completed.back(), url) << "the page in memory completes no document of its own";
    EXPECT_EQ(navigations.back(), url);

    ASSERT_TRUE(backend->OpenPostWindow(url, body));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() >= 2; }));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/survey.aspx");
        EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.body, "user=%D5%C5%C8%FD&pid=1133&note=a+b*&empty=") << "only the hex case differs";
    }
    EXPECT_FALSE(browser->NavigatePost("file:///etc/passwd", body));
    EXPECT_FALSE(backend->OpenPostWindow("ftp://127.0.0.1/", body));
}

TEST_F(PageForm, LocalViewsShareOneWebProcessAndEachRemoteViewHasItsOwn)
{
    const std::string page = pages.Write("VelCzcl.html", kPage);
    Load(page);
    TCppWebBrowser second(panel.get());
    ASSERT_EQ(second.View().Content(), TWebContent::Local);
    int completions = 0;
    second.View().OnDocumentComplete = [&](TWebView*, const std::string&) { ++completions; };
    ASSERT_TRUE(second.Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return completions == 1; }));
    // A process of a view of an earlier test may still be on its way out.
    EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 1; })) << WebProcesses();

    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/agreement";
    {
        TCppWebBrowser remote(panel.get(), TWebContent::Remote);
        ASSERT_EQ(remote.View().Content(), TWebContent::Remote);
        ASSERT_TRUE(remote.NavigatePost(url, "pid=1"));
        EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 2; })) << WebProcesses();
        ASSERT_TRUE(backend->OpenPostWindow(url, "pid=2"));
        EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 3; })) << WebProcesses();
    }
    EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 2; })) << "the remote view's process ends with it";
    // The local views go on in the process they had.
    Load(page);
    EXPECT_EQ(WebProcesses(), 2);
}

// A page that reads a chart file of the data folder, as the program's pages
// do, and says what came.
const char* kDataPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p id="state">waiting</p><script>
var req = new XMLHttpRequest();
req.onload = function () { document.getElementById('state').innerText = 'read ' + req.responseText; };
req.onerror = function () { document.getElementById('state').innerText = 'error'; };
req.open('GET', '../../data/made-ahead.xml');
req.send();
</script></body></html>)";

// A view made ahead is taken by the next local view, and that view shows
// its page as a new one would: the same events for its own load only, the
// page rules in force (a chart file of the data folder is read), and the
// one web process of the local pages.
TEST_F(PageForm, ALocalViewTakesAViewMadeAheadAndShowsItsPageAsANewOneWould)
{
    const std::string data = GbkToUtf8(pages.Gbk()) + "../../data/";
    std::filesystem::create_directories(data);
    std::ofstream(data + "made-ahead.xml", std::ios::binary) << "<chart/>";
    const std::string page = pages.Write("VelLsch.html", kDataPage);
    Load(page);

    PrepareLocalWebViews(2);
    ASSERT_TRUE(PumpUntil([] { return ReadyLocalWebViews() == 2; }));
    TCppWebBrowser second(panel.get());
    EXPECT_EQ(ReadyLocalWebViews(), 1u) << "the oldest is taken";
    EXPECT_EQ(second.View().ReadyState(), "uninitialized");
    EXPECT_EQ(second.Document(), nullptr) << "the empty document it was made with is no document of the program";
    std::vector<std::string> asked, done;
    second.View().OnBeforeNavigate2 = [&](TWebView*, const std::string& url, bool&) { asked.push_back(url); };
    second.View().OnDocumentComplete = [&](TWebView*, const std::string& url) { done.push_back(url); };
    ASSERT_TRUE(second.Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return !done.empty(); }));
    EXPECT_EQ(asked, std::vector<std::string>{page});
    EXPECT_EQ(done, std::vector<std::string>{page});
    std::string state;
    ASSERT_TRUE(PumpUntil([&] {
        state = second.View().GetElementValue("state", true);
        return state != "waiting";
    })) << state;
    EXPECT_EQ(state, "read <chart/>");
    EXPECT_TRUE(PumpUntil([] { return WebProcesses() == 1; })) << WebProcesses();

    // Asked for none, the views not taken go.
    PrepareLocalWebViews(0);
    EXPECT_EQ(ReadyLocalWebViews(), 0u);
}

// A page that says the size of the window it was laid out in.
const char* kSizePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p id="size"></p><script>
document.getElementById('size').innerText = innerWidth + 'x' + innerHeight;
</script></body></html>)";

// A page button's first visit: a view made ahead is taken by a browser that
// stays hidden while its page loads, then shown. The view has its place in
// the window once shown, as a view shown again keeps it, not only after the
// window's next layout.
TEST_F(PageForm, AFirstVisitIsPlacedAsSoonAsShown)
{
    const std::string page = pages.Write("VelJrsd.html", kSizePage);
    PrepareLocalWebViews(1);
    ASSERT_TRUE(PumpUntil([] { return ReadyLocalWebViews() == 1; }));
    const std::vector<WebKitWebView*> before = WebKitViews();
    TCppWebBrowser visited(panel.get());
    visited.SetVisible(false);
    visited.SetBounds(10, 20, 300, 200);
    std::vector<std::string> done;
    visited.View().OnDocumentComplete = [&](TWebView*, const std::string& url) { done.push_back(url); };
    ASSERT_TRUE(visited.Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return !done.empty(); }));

    WebKitWebView* view = nullptr;
    for (WebKitWebView* v : WebKitViews())
        if (std::find(before.begin(), before.end(), v) == before.end())
            view = v;
    ASSERT_NE(view, nullptr);
    visited.SetVisible(true);
    GtkAllocation shown;
    gtk_widget_get_allocation(GTK_WIDGET(view), &shown);
    EXPECT_EQ(shown.width, 300);
    EXPECT_EQ(shown.height, 200);
    // The place it got is the one the window's layout gives it.
    bool drawn = false;
    const gulong handler = g_signal_connect(
        view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return FALSE;
        }),
        &drawn);
    const bool wasDrawn = PumpUntil([&] { return drawn; });
    g_signal_handler_disconnect(view, handler);
    ASSERT_TRUE(wasDrawn);
    GtkAllocation laidOut;
    gtk_widget_get_allocation(GTK_WIDGET(view), &laidOut);
    EXPECT_EQ(std::vector<int>({shown.x, shown.y, shown.width, shown.height}),
        std::vector<int>({laidOut.x, laidOut.y, laidOut.width, laidOut.height}));
    PrepareLocalWebViews(0);
}

// Navigates the page's one view to page and pumps until the engine reports
// the end of its load, which for the late page comes before the document is
// complete; returns the view's widget.
WebKitWebView* NavigateUntilTheEngineEnds(TCppWebBrowser& browser, const std::string& page)
{
    const std::vector<WebKitWebView*> views = WebKitViews();
    EXPECT_EQ(views.size(), 1u);
    if (views.size() != 1)
        return nullptr;
    WebKitWebView* widget = views[0];
    bool finished = false;
    const gulong handler = g_signal_connect(widget, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
            if (event == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(done) = true;
        }),
        &finished);
    EXPECT_TRUE(browser.Navigate(page));
    EXPECT_TRUE(PumpUntil([&] { return finished; }));
    g_signal_handler_disconnect(widget, handler);
    return finished ? widget : nullptr;
}

// The engine's report of a load's end is not taken for the end of the page's
// own parsing: the page's completion, and the scripts held for it, wait until
// the document itself is complete.
TEST_F(PageForm, ALoadEndsOnlyOnceTheDocumentItselfIsComplete)
{
    const std::string page = pages.Write("fxts.html", kLatePage);
    TWebView& view = browser->View();
    std::vector<std::string> order;
    view.OnDocumentComplete = [&](TWebView* v, const std::string&) {
        order.push_back("complete");
        EXPECT_TRUE(v->RunScript("Mark('first');"));
    };
    WebKitWebView* widget = NavigateUntilTheEngineEnds(*browser, page);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(order.empty()) << "completion before the document was complete";
    EXPECT_TRUE(view.Busy());
    view.RunWhenLoaded([&] { order.push_back("held"); });

    // The page finishes as a document does: its state, then its load event.
    webkit_web_view_evaluate_javascript(widget, "parsed = true; window.dispatchEvent(new Event('load'));", -1, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !view.Busy() && order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"complete", "held"}));
    EXPECT_EQ(view.GetElementValue("log", false), "first");
}

// No view is made ahead while a local page loads: the web process they
// share would set the view up before it went on with the page.
TEST_F(PageForm, NoViewIsMadeAheadWhileALocalPageLoads)
{
    const std::string page = pages.Write("fxts.html", kLatePage);
    WebKitWebView* widget = NavigateUntilTheEngineEnds(*browser, page);
    ASSERT_NE(widget, nullptr);
    TWebView& view = browser->View();
    ASSERT_TRUE(view.Busy());

    PrepareLocalWebViews(1);
    // The loop is idle while each read waits, and the web process answers
    // a read only after what it was asked before it.
    for (int read = 0; read < 4; ++read)
        EXPECT_EQ(view.GetElementValue("log", false), "");
    EXPECT_EQ(ReadyLocalWebViews(), 0u);

    webkit_web_view_evaluate_javascript(widget, "parsed = true; window.dispatchEvent(new Event('load'));", -1, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !view.Busy(); }));
    EXPECT_TRUE(PumpUntil([] { return ReadyLocalWebViews() == 1; }));
    PrepareLocalWebViews(0);
}

// The program ends by exit() once its main window goes, with views made
// ahead still held: the back end in force goes among the statics, after the
// holder of those views was made, and so after that holder went.
TEST(ProgramEndDeathTest, AnExitWithViewsMadeAheadEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!InitGtkBackend())
                std::exit(0);
            SetDesktopBackend(std::make_unique<TGtkBackend>());
            PrepareLocalWebViews(2);
            PumpUntil([] { return ReadyLocalWebViews() >= 1; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
