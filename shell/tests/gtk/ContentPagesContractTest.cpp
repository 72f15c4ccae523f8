// The content pages as a form meets them, in a real browser view: the
// strategy page, its demo page, the seven news pages and the club page are
// loaded by a recording page form and called with every function the forms
// call, with empty, null, missing and filled arguments (names in \u escapes,
// long lists, articles with quotes, line breaks and hostile markup). A
// test-only user script reports every script error of the page; the tests
// fail on any. Titles, pagers, the date filter and the buttons are clicked,
// and each command and element value the form receives is checked. Every
// page is photographed empty and filled in each skin for the developer to
// look at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"
#include "webforms/WebPageForm.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

// Installed into each view before its page loads: collects the page's
// script errors (not failed loads of images or sounds, which are no error
// of a script) into window.__velScriptErrors.
const char* kErrorProbe = R"(
(function () {
  var errors = window.__velScriptErrors = [];
  window.addEventListener('error', function (e) {
    if (e instanceof ErrorEvent) {
      errors.push('error: ' + e.message + ' at ' + e.filename + ':' + e.lineno);
    }
  }, true);
  window.addEventListener('unhandledrejection', function (e) {
    errors.push('unhandled rejection: ' + (e.reason && e.reason.message ? e.reason.message : e.reason));
  });
  var original = console.error;
  console.error = function () {
    errors.push('console.error: ' + Array.prototype.join.call(arguments, ' '));
    return original.apply(console, arguments);
  };
})();
)";

// Adds the probe to every view that has none yet; returns the views it
// instrumented.
void FindViews(GtkWidget* widget, std::vector<WebKitWebView*>* out)
{
    // A WebKitWebView is itself a GtkContainer, so this test has to come before the container
    // test. The early return takes the view as a leaf and keeps the walk out of the widgets WebKit
    // manages inside it.
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        out->push_back(WEBKIT_WEB_VIEW(widget));
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        // GTK hands over a freshly made list, while the widgets in it still belong to the
        // container. That is why the list is freed after the walk and the children are left alone.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            FindViews(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

// Walks every toplevel window of the process and gives back only the views that carried no mark
// before this call. RecordingPage relies on that: called right after its base class is
// constructed, the one fresh view must be its own, even while other forms with marked views are
// open.
std::vector<WebKitWebView*> InstrumentNewViews()
{
    std::vector<WebKitWebView*> all;
    // As with the children above, the caller owns the list but holds no reference to the windows.
    // The walk only collects pointers, and nothing in it may destroy a window.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
        FindViews(GTK_WIDGET(w->data), &all);
    g_list_free(windows);
    std::vector<WebKitWebView*> fresh;
    for (WebKitWebView* view : all) {
        // The mark is stored on the view object itself and so disappears with it. Without it a
        // view met twice would get the probe script twice, and in each document the second run
        // would replace window.__velScriptErrors with a new array while the listeners of the first
        // run still filled the old one.
        if (g_object_get_data(G_OBJECT(view), "vel-probe") != nullptr)
            continue;
        g_object_set_data(G_OBJECT(view), "vel-probe", GINT_TO_POINTER(1));
        // Injection at document start puts the probe ahead of the page's own scripts, so errors
        // during loading are heard too. The script stays with the view and runs again for every
        // document loaded into it, which gives each load a fresh error array. It runs in the
        // page's main world, where Eval can read the array; frames inside the page get no probe.
        WebKitUserScript* script = webkit_user_script_new(kErrorProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
        // The content manager took its own reference when the script was added, so the one from
        // webkit_user_script_new is dropped here.
        webkit_user_script_unref(script);
        fresh.push_back(view);
    }
    return fresh;
}

// What evaluating a script in the page gave: its value as text, or the
// exception's message.
struct TEvaluation {
    // Set by the answer's callback whether the script succeeded or threw; Eval runs the main loop
    // until it is true.
    bool done = false;
    // Stays false when the script threw or could not be parsed, and value then holds the message
    // instead of a result.
    bool ok = false;
    std::string value;  // GBK
};

// A page form of the program's table, recording what its page sends.
class RecordingPage : public TWebPageForm {
public:
    // The form's description is looked up by name and dereferenced at once, so formName must be
    // one that FindWebForm knows. An empty page means the form's own page file; a name given here
    // makes the same form load another page, as the demo test does with VelYS.html.
    RecordingPage(const char* formName, std::string page, int width, int height)
        : TWebPageForm(*FindWebForm(formName)), m_page(std::move(page))
    {
        SetBounds(40, 40, width, height);
        // This has to happen before LoadPage, because a document-start script only affects
        // documents loaded after it was added. If the number of unmarked views is not exactly one,
        // it is unclear which belongs to this form, so view stays null and Open reports it.
        std::vector<WebKitWebView*> views = InstrumentNewViews();
        view = views.size() == 1 ? views.front() : nullptr;
    }
    std::string PageFile() const override { return m_page.empty() ? TWebPageForm::PageFile() : m_page; }

    // Evaluates gbkCode in the page's main world and waits for the answer.
    TEvaluation Eval(const std::string& gbkCode)
    {
        // WebKit answers asynchronously through the main loop and the callback writes into this
        // local, whose address it was given. The loop is therefore pumped here, which makes the
        // call look synchronous to the tests. The code goes in as UTF-8, and results and error
        // messages come back as GBK, the encoding of the tests' literals.
        TEvaluation result;
        const std::string code = GbkToUtf8(gbkCode);
        webkit_web_view_evaluate_javascript(view, code.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* answer, gpointer data) {
                auto* r = static_cast<TEvaluation*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), answer, &error);
                // A non-null value means the script ran. Undefined leaves the text empty, while
                // null becomes the text null, and numbers and booleans become text as well, which
                // is why the tests compare with strings such as "12" and "true". A thrown
                // exception arrives as a null value with the error set.
                if (value != nullptr) {
                    r->ok = true;
                    if (!jsc_value_is_undefined(value)) {
                        // The converted text is a new allocation of the caller's, released with
                        // g_free after the copy into value; the JSCValue is released separately
                        // below.
                        char* text = jsc_value_to_string(value);
                        r->value = Utf8ToGbk(text);
                        g_free(text);
                    }
                    g_object_unref(value);
                } else {
                    r->value = error != nullptr ? Utf8ToGbk(error->message) : "no answer";
                    if (error != nullptr)
                        g_error_free(error);
                }
                r->done = true;
            },
            &result);
        PumpUntil([&] { return result.done; });
        return result;
    }
    // The value of a page expression as text ("" for undefined).
    std::string Value(const std::string& gbkExpression)
    {
        // A failing expression does not end the test: the failure is recorded with the expression,
        // and the exception's text is returned, so the caller's comparison shows it as well.
        const TEvaluation e = Eval(gbkExpression);
        EXPECT_TRUE(e.ok) << gbkExpression << ": " << e.value;
        return e.value;
    }
    // Runs a script text the way the forms run theirs (through the form's
    // document and the platform's view), with any exception it throws, a
    // syntax error included, kept with the page's other script errors: it
    // runs as a script of the page (the pages allow no eval), whose errors
    // the probe hears.
    void Call(const std::string& gbkScript)
    {
        // The text passes two parsers: first as a string literal inside this wrapper, then as the
        // content of a script element, which runs as soon as it is appended. EscapeJsString keeps
        // its quotes, backslashes and line breaks intact through the first. The result 1 only
        // tells that the wrapper ran; whether gbkScript itself failed is learnt from TakeErrors.
        ASSERT_EQ(RunScript("(function () { var s = document.createElement('script'); s.textContent = '" +
                      EscapeJsString(gbkScript) + "'; document.head.appendChild(s); s.remove(); })();"),
            1)
            << gbkScript;
    }
    // The page's script errors so far; emptied.
    std::string TakeErrors()
    {
        // The fallback text makes a view without a probe count as an error instead of passing for
        // a page without any. Setting the length to 0 empties the very array the probe's listeners
        // hold; assigning a new array would leave them writing into the old one, and later errors
        // would go unseen.
        return Value("(function () { var e = window.__velScriptErrors || ['no probe'];"
                     " var t = e.join('\\n'); e.length = 0; return t; })()");
    }
    // Clicks the element selector names and waits for the command it sends.
    std::string ClickForCommand(const std::string& selector)
    {
        // The count is taken before the click because the command may arrive while Value is still
        // pumping the loop, or only later. Growth of the list, not its content, ends the wait, so
        // a command equal to the previous one is noticed too.
        const std::size_t before = commands.size();
        EXPECT_EQ(Value("(function () { var e = document.querySelector('" + EscapeJsString(selector) +
                      "'); if (!e) return 'missing'; e.click(); return 'clicked'; })()"),
            "clicked")
            << selector;
        // On a timeout the text returned matches no expected command, so the caller's comparison
        // fails and shows what was missing. If one click sent several commands, the last one is
        // returned.
        if (!PumpUntil([&] { return commands.size() > before; }, 10000))
            return "(no command)";
        return commands.back();
    }
    // Whether a click on selector would send anything: the kit's send is
    // watched and the click's default action must be cancelled or harmless.
    std::string ClickSilently(const std::string& selector)
    {
        // The click is dispatched synchronously, so VelKit.send can be swapped for a collector and
        // put back within one script, and the form receives nothing from it. dispatchEvent returns
        // false when a handler cancelled the default action. An uncancelled click counts as
        // navigating only if the address starts with a dollar sign, the form in which the pages
        // write commands.
        return Value("(function () { var e = document.querySelector('" + EscapeJsString(selector) +
                     "'); if (!e) return 'missing';"
                     " var sent = []; var send = VelKit.send; VelKit.send = function (c) { sent.push(c); };"
                     " var go = e.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
                     " VelKit.send = send;"
                     " var href = e.getAttribute('href') || '';"
                     " if (sent.length) return 'sent ' + sent.join(',');"
                     " if (go && href.charAt(0) === '$') return 'navigates ' + href;"
                     " return 'silent'; })()");
    }

    // Borrowed from the form's widget tree, not owned. It is null when the constructor could not
    // tell which view is the form's.
    WebKitWebView* view = nullptr;
    // Commands in the order the page sent them. Nothing in these tests empties it between clicks,
    // so ClickForCommand goes by its growth, and the demo test can ask at its end whether anything
    // was sent at all.
    std::vector<std::string> commands;

protected:
    // The base class is not called, so a command is only noted and has no effect in the program. A
    // row whose delete link is clicked therefore stays on the page and can be clicked again.
    void ExecuteCommand(const AnsiString& command) override { commands.push_back(command.str()); }

private:
    std::string m_page;
};

// A JSON text as the forms hand it over (jsoncpp's styled writer: keys in
// order, three blanks of indent, every character outside ASCII as \u).
using TJsonRow = std::vector<std::pair<std::string, std::string>>;

// Takes GBK and works on UTF-16 units, so that each one outside printable ASCII becomes one
// four-digit escape. For example 招 becomes the escape 62db, the same that opens the first name in
// kHoldings. Quotes and backslashes get a backslash, and line breaks and tabs their short forms.
std::string JsonString(const std::string& gbk)
{
    std::string out = "\"";
    for (char16_t c : GbkToUtf16(gbk)) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            // An escape is a backslash, the letter u and four hex digits; with the terminating
            // zero that makes seven bytes, so eight are enough for any char16_t.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The result is pasted unquoted into a script as an argument, so the page receives a real array.
// With no rows it is an empty JavaScript string instead of an empty array, which is the same
// argument the tests pass when they write LoadNewsList('') by hand.
std::string JsonArray(const std::vector<TJsonRow>& rows)
{
    if (rows.empty())
        return "''";
    std::string out = "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += "   {\n";
        // The map puts the keys in byte order whatever order the row was written in: a row with
        // _C, _DM and _CF comes out as _C, _CF, _DM. If a key were given twice, the first value
        // would be kept.
        std::map<std::string, std::string> sorted(rows[i].begin(), rows[i].end());
        std::size_t k = 0;
        for (const auto& [key, value] : sorted) {
            out += "      " + JsonString(key) + " : " + JsonString(value);
            out += ++k < sorted.size() ? ",\n" : "\n";
        }
        out += i + 1 < rows.size() ? "   },\n" : "   }\n";
    }
    return out + "]\n";
}

// Titles of one class as the news builder writes them, newest first.
std::string TitleList(int newsClass, int count, int firstId)
{
    // Ids count down from firstId, so TitleList(102, 12, 901) runs from 102_901 to 102_890. Titles
    // cycle through three shapes; the first has both kinds of quotes, a tag and a backslash. Every
    // fourth row, beginning with the first, is flagged, so the top title is both the awkward one
    // and a flagged one, and the news page test checks exactly that one.
    std::vector<TJsonRow> rows;
    for (int i = 0; i < count; ++i) {
        const int id = firstId - i;
        std::string title = i % 3 == 0   ? "市场观察：\"双引号\"与'单引号' <b>不是标记</b> \\ 第" + std::to_string(id) + "期"
            : i % 3 == 1 ? "岚枢解读：板块轮动加快，关注低估值蓝筹与消费龙头的配置机会（" + std::to_string(id) + "）"
                         : "要闻速递 " + std::to_string(id);
        rows.push_back({{"_D", "2026-12-" + std::to_string(10 - i % 9)}, {"_F", i % 4 == 0 ? "1" : "0"},
            {"_ID", std::to_string(newsClass) + "_" + std::to_string(id)}, {"_T", title}});
    }
    return JsonArray(rows);
}

// An article whose content is markup a server might send, hostile parts
// included.
std::string HostileDetail()
{
    // Each script-like part sets window.__pwned to its own number (1 the script element, 2 the
    // image's handler, 3 the javascript link), so a failed comparison tells which part ran. The
    // three links stand in one paragraph in the order command, script, web site, and the test
    // picks them by that position. The div reuses the id hidCurrPage to see whether the form would
    // read 99 from it.
    return JsonArray({{{"_C",
                           "<p>今日两市窄幅震荡，成交量较前一交易日温和放大。</p>\r\n<p>操作上建议\"控制仓位\"，"
                           "关注<a href=\"$NEWS_102_5\">相关报道</a>与<a href=\"javascript:window.__pwned=3\">外链</a>"
                           "和<a href=\"http://www.velmora.example/\">网站</a>。</p>"
                           "<script>window.__pwned = 1;</script><img src=\"missing.png\" onerror=\"window.__pwned=2\">"
                           "<div id=\"hidCurrPage\">99</div><iframe src=\"Djbg.html\"></iframe>"
                           "<style>body { display: none; }</style>"},
        {"_D", "2026-12-10"}, {"_T", "收评：'震荡' \"整理\" <i>延续</i>"}}});
}

// An article in plain text with line breaks and quotes.
std::string PlainDetail(const std::string& title)
{
    // Fourteen lines, each closed by a carriage return and line feed. The news page test expects
    // exactly fourteen paragraphs, so the break after the last line must not add an empty
    // fifteenth.
    std::string content;
    for (int i = 1; i <= 14; ++i)
        content += "第" + std::to_string(i) +
            "段：市场情绪趋于稳定，\"量能\"仍是关键，投资者宜保持耐心，逢低布局业绩确定性较高的品种。\r\n";
    return JsonArray({{{"_C", content}, {"_D", "2026-12-10"}, {"_T", title}}});
}

// The bars, heads and pagers whose content does not fit (class names), and
// whether the page itself is larger than the view; "" when all fits.
std::string Overflowing(RecordingPage& form)
{
    // The sizes compared are rounded to whole pixels, hence the tolerance of one: content of 501
    // in a box of 500 passes, 502 is reported. Elements without an offsetParent, such as hidden
    // ones, are skipped. The page element is measured against the window instead, because the page
    // as a whole is meant not to scroll.
    return form.Value("(function () { var out = [];"
                      " var all = document.querySelectorAll('.cz-bar, .vel-header, .vel-card-head, .np-pager, .cz-body');"
                      " for (var i = 0; i < all.length; i++) { var e = all[i];"
                      "   if (e.offsetParent && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1))"
                      "     out.push(e.className + ' ' + e.scrollWidth + 'x' + e.scrollHeight + '>' + e.clientWidth + 'x' +"
                      " e.clientHeight); }"
                      " var page = document.querySelector('.vel-page');"
                      " if (page.scrollHeight > window.innerHeight || page.scrollWidth > window.innerWidth)"
                      "   out.push('page ' + page.scrollWidth + 'x' + page.scrollHeight);"
                      " return out.join('; '); })()");
}

// The id goes to the page's SetStyle and must come back as the data-skin attribute of the
// document; the title is the Chinese name handed over beside it.
struct TSkin {
    const char* id;
    const char* title;
};
// ShootSkins walks the skins in this order and then sets black once more, because the last entry
// is not the skin the pages started with.
const TSkin kSkins[] = {{"black", "黑色"}, {"yellow", "黄色"}, {"lightgold", "浅金色"}};

// What js/JVelConfig.js holds after the program chose a skin.
std::string JVelConfig(const std::string& gbkSkin, const std::string& gbkTitle)
{
    // The file is UTF-16LE and starts with the byte-order mark FF FE. Both values are placed
    // between single quotes without escaping, so neither may contain a quote or a backslash.
    return "\xFF\xFE" +
        Utf16ToLeBytes(GbkToUtf16("var currskin  = '" + gbkSkin + "';\nvar currtitle = '" + gbkTitle + "';"));
}

// Ends with a slash, so a fixture's file name is simply appended to it.
const std::string kFixtures = std::string(VELMORA_PAGE_KIT_DIR) + "/../../../shell/tests/gtk/fixtures/";

// Gives each test a program folder with a skin setting and a curve file, and opens pages in it.
// Open returns a form whose page has finished loading with an empty error list, so whatever
// TakeErrors reports afterwards comes from the test's own calls.
struct ContentPages : PageKitFixture {
    void SetUp() override
    {
        PageKitFixture::SetUp();
        // A skip inside the base SetUp only leaves that function. Without this check the code
        // below would go on and write into a folder that may not have been set up.
        if (IsSkipped())
            return;
        // Written before any page is opened, since this file states the skin the program chose.
        // The temporary stream closes at the end of the statement, so the content is on disk by
        // then.
        std::ofstream(kit / "js/JVelConfig.js", std::ios::binary) << JVelConfig("black", "黑色");
        // Two levels above the kit folder, which fits the address ../../data/breakline.xml that
        // the tests pass to initBreakLine and changeBreakLine.
        data = kit / "../../data/";
        fs::create_directories(data);
        // Overwriting puts the eight-day fixture in place even if a curve file is already there.
        // That matters because the strategy page test replaces breakline.xml with a curve of three
        // days.
        fs::copy_file(kFixtures + "breakline.xml", data / "breakline.xml", fs::copy_options::overwrite_existing);
    }
    // The main window's content area is about 1090 x 465; 732 x 443 is the
    // pages' own smallest size.
    std::unique_ptr<RecordingPage> Open(
        const char* formName, const std::string& page = "", int width = 1090, int height = 465)
    {
        // The order is fixed: the constructor adds the probe, and only then may the page load. The
        // checks are EXPECT because GoogleTest's ASSERT macros need a function returning void. A
        // form whose view was not found is therefore still used after the failure is recorded.
        auto form = std::make_unique<RecordingPage>(formName, page, width, height);
        EXPECT_NE(form->view, nullptr) << "the form's view was found and probed";
        form->Show();
        form->LoadPage();
        EXPECT_TRUE(AwaitLoadEnd(form->webBrowser->View())) << formName;
        EXPECT_FALSE(form->PageControl.Loading) << formName;
        EXPECT_EQ(form->TakeErrors(), "") << formName << " loads without a script error";
        return form;
    }
    // Photographs the page in each skin under name-<skin>.png, back in black.
    void ShootSkins(RecordingPage& form, const std::string& name)
    {
        // The skin is read back from the document before the picture is taken, so that no picture
        // is saved under the name of a skin the page did not take. A failed ASSERT leaves only
        // this function; the calling test goes on.
        for (const TSkin& s : kSkins) {
            form.Call(ScriptCall("SetStyle", {JsText(s.id), JsText(s.title), JsText(form.PageFile())}).str());
            ASSERT_EQ(form.Value("document.documentElement.getAttribute('data-skin')"), s.id);
            ASSERT_TRUE(SaveWebViewSnapshot(form.webBrowser->View(), ArtefactPath(name + "-" + s.id + ".png"), 10000));
        }
        // Going back to black lets whatever follows start from the skin the fixture configured.
        // The error check after it covers all the SetStyle calls above together.
        form.Call(ScriptCall("SetStyle", {JsText("black"), JsText("黑色"), JsText(form.PageFile())}).str());
        EXPECT_EQ(form.TakeErrors(), "") << name;
    }

    // Holds the curve files. Tests that write their own go through this path, while the page
    // reaches the same folder by its relative address.
    fs::path data;
};

TEST_F(ContentPages, TheProbeReportsScriptErrorsOfCallsAndOfThePage)
{
    // Checks the checker: every other test takes an empty error list as success, so the probe must
    // be seen to hear something first. The three calls fail in different ways: a text that cannot
    // be parsed, a function that does not exist, and an exception in a timer that fires after Call
    // has returned.
    auto form = Open("TfrmDjbgPage");
    form->Call("LoadNewsList(;");
    form->Call("NoSuchFunction();");
    form->Call("setTimeout(function () { null.x = 1; }, 0);");
    // The timer's error comes only after the page's event loop has turned, so the count is polled
    // until it reaches 3. Reading the errors straight away could miss the last one.
    ASSERT_TRUE(PumpUntil([&] { return form->Value("window.__velScriptErrors.length") == "3"; }));
    const std::string errors = form->TakeErrors();
    EXPECT_NE(errors.find("SyntaxError"), std::string::npos) << errors;
    EXPECT_NE(errors.find("NoSuchFunction"), std::string::npos) << errors;
    EXPECT_NE(errors.find("error: "), std::string::npos) << "an error outside any call: " << errors;
    // The second reading must be empty, because the tests depend on TakeErrors clearing the list
    // between their stages.
    EXPECT_EQ(form->TakeErrors(), "");
}

// One news page: the form that shows it, its file, the class number that heads its title ids and
// commands, and the caption the page must show.
struct TNewsPage {
    const char* form;
    const char* file;
    int newsClass;
    const char* caption;
};
// The same expectations run over all rows. Class 100 is the only one that also gets the audio
// calls.
const TNewsPage kNewsPages[] = {{"TfrmDjbgPage", "Djbg.html", 102, "独家报道"},
    {"TfrmHydtPage", "Hydt.html", 103, "行业动态"}, {"TfrmTzwdPage", "Tzwd.html", 104, "投资闻道"},
    {"TfrmLcjlPage", "Lcjl.html", 105, "理财锦囊"}, {"TfrmXxrsPage", "Xxrs.html", 106, "休闲人生"},
    {"TfrmLschPage", "Lsch.html", 107, "岚枢晨会"}, {"TfrmJrsdPage", "Jrsd.html", 100, "今日视点"}};

TEST_F(ContentPages, EachNewsPageTakesEveryCallAndSendsItsCommands)
{
    for (const TNewsPage& p : kNewsPages) {
        SCOPED_TRACE(p.file);
        // A fresh form for each page, destroyed at the end of the round, so no title, pager
        // position or error carries over to the next page.
        auto form = Open(p.form);
        const std::string K = std::to_string(p.newsClass);
        EXPECT_EQ(form->Value("document.querySelector('.vel-title').textContent"), p.caption);

        // Before any reply: the texts a list update runs with nothing stored.
        form->Call("InitSubPage(0,1);");
        form->Call("LoadNewsList('');");
        form->Call("LoadNewsDetail('');");
        form->Call("SetLastSelectedNews('" + K + "_0');");
        // Null and missing arguments.
        for (const char* call : {"InitSubPage(null,null);", "LoadNewsList(null);", "LoadNewsDetail(null);",
                 "SetLastSelectedNews(null);", "InitSubPage();", "LoadNewsList();", "LoadNewsDetail();",
                 "SetLastSelectedNews();", "ClearScrollTitle();", "LoadNewsList('not a list');",
                 "LoadNewsDetail([null, 3]);"})
            form->Call(call);
        // The audio functions are called on the class 100 page only, with the play flag set first
        // and then with an empty, a null and a missing folder.
        if (p.newsClass == 100)
            for (const char* call : {"SetYYPlayFlag();SetCurrAudio('');", "SetCurrAudio(null);", "SetCurrAudio();"})
                form->Call(call);
        EXPECT_EQ(form->TakeErrors(), "");
        // After all these calls, a text in place of a list and an array of null and 3 included,
        // the page must still look as if nothing had arrived: no titles, the empty mark on the
        // article, and a pager that shows one page even for a count of zero.
        EXPECT_EQ(form->Value("document.querySelectorAll('.np-items li').length"), "0");
        EXPECT_EQ(form->Value("document.getElementById('npArticle').classList.contains('np-none')"), "true");
        EXPECT_EQ(form->Value("document.querySelector('.np-pageno').textContent"), "1 / 1");
        ShootSkins(*form, std::string("content-") + p.file + "-empty");

        // A long list first, then the twelve titles of page 1 of thirty.
        form->Call("InitSubPage(240,1);LoadNewsList(" + TitleList(p.newsClass, 240, 2000) + ");");
        // A long list is loaded first so that the next one has to replace it: the count must go
        // from 240 to 12, not to 252.
        EXPECT_EQ(form->Value("document.querySelectorAll('.np-items li').length"), "240");
        form->Call("InitSubPage(30,1);");
        form->Call("LoadNewsList(" + TitleList(p.newsClass, 12, 901) + ");");
        form->Call("SetLastSelectedNews('" + K + "_901');");
        form->Call("LoadNewsDetail(" + PlainDetail("岚枢晨会纪要：\"稳中求进\"") + ");");
        EXPECT_EQ(form->TakeErrors(), "");
        EXPECT_EQ(form->Value("document.querySelectorAll('.np-items li').length"), "12");
        // The leading 荐 is the tag of a flagged title and counts as part of the element's text.
        // The quotes, the backslash and the written b tag must come through as characters, and the
        // next check makes sure that no b element was created from them.
        EXPECT_EQ(form->Value("document.querySelector('.np-items li .np-title').textContent"),
            "荐市场观察：\"双引号\"与'单引号' <b>不是标记</b> \\ 第901期")
            << "titles are text, flagged ones tagged";
        EXPECT_EQ(form->Value("document.querySelectorAll('.np-items b').length"), "0");
        EXPECT_EQ(form->Value("document.querySelector('.np-items li.vel-selected').getAttribute('data-id')"),
            K + "_901");
        EXPECT_EQ(form->Value("document.getElementById('npArticleTitle').textContent"), "岚枢晨会纪要：\"稳中求进\"");
        EXPECT_EQ(form->Value("document.querySelectorAll('#npArticleBody p').length"), "14")
            << "a plain article's lines are paragraphs";
        // Thirty titles at twelve a page fill 12, 12 and 6, hence three pages.
        EXPECT_EQ(form->Value("document.querySelector('.np-pageno').textContent"), "1 / 3");
        EXPECT_EQ(Overflowing(*form), "");
        ShootSkins(*form, std::string("content-") + p.file + "-filled");

        // Titles and pager, and what the form reads.
        EXPECT_EQ(form->ClickForCommand(".np-items li:nth-child(2)"), "$NEWS_" + K + "_900");
        EXPECT_EQ(form->Value("document.querySelector('.np-items li.vel-selected').getAttribute('data-id')"),
            K + "_900");
        // One use of the pager: the call that sets count and current page, the button, the text
        // typed into the jump box, and the page number the form must then read.
        struct Step {
            const char* init;
            const char* go;
            const char* jump;
            const char* value;
        } steps[] = {{"InitSubPage(30,1);", "prev", "", "0"}, {"InitSubPage(30,1);", "first", "", "0"},
            {"InitSubPage(30,1);", "next", "", "2"}, {"InitSubPage(30,1);", "last", "", "3"},
            {"InitSubPage(30,3);", "next", "", "-1"}, {"InitSubPage(30,3);", "last", "", "-1"},
            {"InitSubPage(30,3);", "prev", "", "2"}, {"InitSubPage(30,3);", "first", "", "1"},
            {"InitSubPage(30,2);", "jump", "3", "3"}, {"InitSubPage(30,2);", "jump", "9", "-1"},
            {"InitSubPage(30,2);", "jump", "0", "0"}, {"InitSubPage(0,1);", "next", "", "-1"}};
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.init) + s.go + s.jump);
            // Every step sets the pager anew, so the steps do not depend on each other. Only the
            // last one matters afterwards: it leaves hidCurrPage at -1, and the shadowing check
            // further down expects that value.
            form->Call(s.init);
            form->Call(std::string("document.querySelector('.np-jump').value = '") + s.jump + "';");
            // All the buttons send the same command. The form learns the page wanted by reading
            // the hidden element afterwards, so the value has to be in place when the command
            // arrives.
            EXPECT_EQ(form->ClickForCommand(std::string(".np-pager [data-go=") + s.go + "]"), "$BTNSUBPAGE");
            EXPECT_EQ(form->ElementValue("hidCurrPage"), s.value);
        }

        // Hostile markup stays content: no script, no handler, no frame, no
        // element that shadows the pager's value, no style of its own.
        form->Call("LoadNewsDetail(" + HostileDetail() + ");");
        form->Call("document.querySelectorAll('#npArticleBody a')[1].click();");
        EXPECT_EQ(form->TakeErrors(), "");
        EXPECT_EQ(form->Value("String(window.__pwned)"), "undefined");
        EXPECT_EQ(form->Value("document.querySelectorAll('#npArticleBody script, #npArticleBody iframe,"
                              " #npArticleBody style, #npArticleBody [onerror], #npArticleBody [id]').length"),
            "0");
        // The last pager step left -1 here. The article just loaded brought a div with the same id
        // and the text 99, so reading 99 would mean that the form's lookup had found the article's
        // element.
        EXPECT_EQ(form->ElementValue("hidCurrPage"), "-1") << "the pager's own element is read";
        EXPECT_EQ(form->Value("document.getElementById('npArticleTitle').textContent"), "收评：'震荡' \"整理\" <i>延续</i>");
        EXPECT_EQ(form->ClickForCommand("#npArticleBody a[href^=\"$NEWS\"]"), "$NEWS_102_5")
            << "a command link in an article is a command";
        EXPECT_EQ(form->Value("document.querySelectorAll('#npArticleBody a[href]').length"), "1")
            << "only the command link keeps its address";
        EXPECT_EQ(form->ClickSilently("#npArticleBody a:nth-of-type(3)"), "silent") << "any other link keeps the page";

        if (p.newsClass == 100) {
            // 今日视点's audio, in the folder its archive unpacks into.
            form->Call("SetYYPlayFlag();SetCurrAudio('tmp/77/');");
            // The page adds the file name to the folder, and a slash only where one is missing:
            // tmp/77/ gives tmp/77/audio.mp3 and, below, tmp/78 gives tmp/78/audio.mp3.
            EXPECT_EQ(form->Value("document.getElementById('npAudio').getAttribute('data-src')"), "tmp/77/audio.mp3");
            EXPECT_EQ(form->Value("document.getElementById('npAudio').classList.contains('np-off')"), "false");
            form->Call("SetCurrAudio('tmp/78');");
            EXPECT_EQ(form->Value("document.getElementById('npAudio').getAttribute('data-src')"), "tmp/78/audio.mp3");
            form->Call("ClearScrollTitle();");
            form->Call("SetCurrAudio('javascript:alert(1)//');");
            // An argument that is a script address instead of a folder leaves the source empty,
            // rather than becoming an address with audio.mp3 at its end.
            EXPECT_EQ(form->Value("document.getElementById('npAudio').getAttribute('data-src')"), "");
            form->Call("SetYYPlayFlag();SetCurrAudio('');");
            EXPECT_EQ(form->Value("document.getElementById('npAudio').classList.contains('np-off')"), "true");
        }
        form->Call("ClearScrollTitle();");
        EXPECT_EQ(form->Value("document.getElementById('npScrollTitle').textContent"), "");
        EXPECT_EQ(form->TakeErrors(), "");
    }
}

TEST_F(ContentPages, TheClubPageKeepsTwoListsApart)
{
    // On this page the last argument of InitSubPage, LoadNewsList and SetLastSelectedNews names
    // the list, 0 or 1. The calls below also leave it out, pass null, and pass 7, for which there
    // is no list.
    auto form = Open("TfrmHdjlbPage");
    form->Call("InitSubPage(0,1,0);InitSubPage(0,1,1);");
    form->Call("LoadNewsList('' , 0);");
    form->Call("LoadNewsList('' , 1);");
    form->Call("LoadNewsDetail('');");
    form->Call("LoadNewsDetail('');");
    form->Call("SetLastSelectedNews('603_0',0);");
    for (const char* call : {"InitSubPage(null,null,null);", "LoadNewsList(null , null);", "LoadNewsList(null , 7);",
             "SetLastSelectedNews(null,null);", "InitSubPage();", "LoadNewsList();", "ClearScrollTitle();"})
        form->Call(call);
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("document.querySelectorAll('.np-items li').length"), "0");
    ShootSkins(*form, "content-VelHdjlb.html-empty");

    // The page sizes differ between the lists: forty titles at six a page make seven pages, and
    // ten at three a page make four, the two pager texts expected below.
    form->Call("InitSubPage(40,1,0);InitSubPage(10,1,1);");
    form->Call("LoadNewsList(" + TitleList(603, 6, 880) + " , 0);");
    form->Call("LoadNewsList(" + TitleList(604, 3, 42) + " , 1);");
    form->Call("SetLastSelectedNews('604_42',1);");
    form->Call("LoadNewsDetail(" + PlainDetail("理财问答：定投何时止盈？") + ");");
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("document.querySelectorAll('[data-list=\"0\"] li').length"), "6");
    EXPECT_EQ(form->Value("document.querySelectorAll('[data-list=\"1\"] li').length"), "3");
    // Counted over the whole page: at most one title is selected across both lists, since they
    // share one article area.
    EXPECT_EQ(form->Value("document.querySelectorAll('li.vel-selected').length"), "1");
    EXPECT_EQ(form->Value("document.querySelector('[data-list=\"1\"] li.vel-selected').getAttribute('data-id')"),
        "604_42");
    EXPECT_EQ(form->Value("document.querySelector('[data-list=\"0\"] .np-pageno').textContent"), "1 / 7");
    EXPECT_EQ(form->Value("document.querySelector('[data-list=\"1\"] .np-pageno').textContent"), "1 / 4");
    ShootSkins(*form, "content-VelHdjlb.html-filled");

    // The same key in the other list marks that list alone.
    form->Call("SetLastSelectedNews('603_880',0);");
    EXPECT_EQ(form->Value("document.querySelector('li.vel-selected').closest('.np-list').getAttribute('data-list')"),
        "0");
    EXPECT_EQ(form->ClickForCommand("[data-list=\"1\"] li:nth-child(2)"), "$NEWS_604_41");
    EXPECT_EQ(form->ClickForCommand("[data-list=\"0\"] li:nth-child(3)"), "$NEWS_603_878");

    // Each list has a command and a hidden field of its own, so a step names both.
    struct Step {
        const char* selector;
        const char* command;
        const char* field;
        const char* value;
    } steps[] = {{"[data-list=\"0\"] [data-go=prev]", "$BTNHDRRXSUBPAGE", "hidHdrrxCurrPage", "0"},
        {"[data-list=\"0\"] [data-go=next]", "$BTNHDRRXSUBPAGE", "hidHdrrxCurrPage", "2"},
        {"[data-list=\"0\"] [data-go=last]", "$BTNHDRRXSUBPAGE", "hidHdrrxCurrPage", "7"},
        {"[data-list=\"1\"] [data-go=next]", "$BTNLLYQASUBPAGE", "hidLlyqaCurrPage", "2"},
        {"[data-list=\"1\"] [data-go=prev]", "$BTNLLYQASUBPAGE", "hidLlyqaCurrPage", "0"}};
    // Here the pagers are not set anew between the steps. For list 1, next gives 2 and the
    // following prev gives 0, not 1: a click only announces the page wanted, and the current page
    // stays where InitSubPage put it. The last step for list 0 leaves 7 in its field, which a
    // check below relies on.
    for (const Step& s : steps) {
        EXPECT_EQ(form->ClickForCommand(s.selector), s.command) << s.selector;
        EXPECT_EQ(form->ElementValue(s.field), s.value) << s.selector;
    }
    // Puts list 1 on its fourth and last page, so that next has to answer -1 while the field of
    // list 0 keeps its 7.
    form->Call("InitSubPage(10,4,1);");
    EXPECT_EQ(form->ClickForCommand("[data-list=\"1\"] [data-go=next]"), "$BTNLLYQASUBPAGE");
    EXPECT_EQ(form->ElementValue("hidLlyqaCurrPage"), "-1");
    EXPECT_EQ(form->ElementValue("hidHdrrxCurrPage"), "7") << "the other list's value stays";
    EXPECT_EQ(form->ClickForCommand("#btnMail"), "$BTN_MAIL");
    EXPECT_EQ(form->TakeErrors(), "");
}

// The strategy page's filled texts, as the strategy form builds them.
std::string Recommendations()
{
    // The names arrive as ready-made links whose address is the command. The third carries an
    // onclick that would set window.__pwned to 4; the page has to keep the link and drop the
    // handler, and the test counts the onclick attributes left in the table.
    return JsonArray({{{"_C", "600000"}, {"_F", "0"}, {"_JYCW", "2000"}, {"_JYMRJ", "10.25"},
                          {"_N", "<a href='$FUN_RECOMMENDED_STOCKINFO600000'>浦发银行</a>"}},
        {{"_C", "000002"}, {"_F", "1"}, {"_JYCW", "1500"}, {"_JYMRJ", "8.60"},
            {"_N", "<a href='$FUN_RECOMMENDED_STOCKINFO000002'>万 科Ａ</a>"}},
        {{"_C", "600519"}, {"_F", "0"}, {"_JYCW", "100"}, {"_JYMRJ", "1688.00"},
            {"_N", "<a href='$FUN_RECOMMENDED_STOCKINFO600519' onclick='window.__pwned=4'>贵州茅台</a>"}}});
}

std::string Positions(int count)
{
    // Six stocks are reused in turn for longer lists, so a list of forty repeats its codes. A
    // selector on data-code finds the first such row.
    const char* names[] = {"招商银行", "中国平安", "贵州茅台", "华夏成长", "万 科Ａ", "国债1203"};
    const char* codes[] = {"600036", "601318", "600519", "000001", "000002", "010203"};
    std::vector<TJsonRow> rows;
    // The figures vary with the row so that gains, losses and zero changes all occur. Row 5 has
    // dashes for one figure and an empty text for another, which brings missing values into the
    // table. Any count above 5 includes that row.
    for (int i = 0; i < count; ++i)
        rows.push_back({{"_C", codes[i % 6]}, {"_CF", "0"}, {"_CLOSE", "12.00"}, {"_CW", std::to_string(1000 + i * 300)},
            {"_DP", "公司公告：\"年度分红\"方案出炉"}, {"_F", i % 2 == 0 ? "1" : "0"},
            {"_LJZF", i % 3 == 0 ? "+2.35%" : (i % 3 == 1 ? "-1.20%" : "+0.00%")},
            {"_MRJ", "11.230"}, {"_N", names[i % 6]}, {"_OPEN", "11.95"}, {"_S", "建仓"},
            {"_SPJ", i == 5 ? "--" : "12.28"}, {"_SY", i == 5 ? "" : (i % 2 ? "-3.10%" : "+9.35%")}});
    return JsonArray(rows);
}

// A raw literal, so C++ leaves the escapes alone and the page's JavaScript decodes them. It is
// pasted as the second argument of InitPie without quotes, as an array. Its four entries are the
// four slices expected as "drawn 4".
const char* kHoldings = R"([
   {
      "_N" : "\u62db\u5546\u94f6\u884c",
      "_V" : "23400"
   },
   {
      "_N" : "\u4e2d\u56fd\u5e73\u5b89",
      "_V" : "18750"
   },
   {
      "_N" : "\u534e\u590f\u6210\u957f",
      "_V" : "9800"
   },
   {
      "_N" : "\u5269\u4f59\u8d44\u91d1",
      "_V" : "48050"
   }
]
)";
// The first entry has an empty name on purpose: it must remain a slice of its own, which the
// display-code test expects under the name 未分类.
const char* kCategories = R"([
   {
      "_N" : "",
      "_V" : "1200"
   },
   {
      "_N" : "\u57fa\u91d1",
      "_V" : "9800"
   },
   {
      "_N" : "\u5269\u4f59\u8d44\u91d1",
      "_V" : "48050"
   },
   {
      "_N" : "\u94f6\u884c",
      "_V" : "42150"
   }
]
)";

std::string StrategyItem()
{
    // The title mixes double quotes, single quotes and a backslash and must be shown unchanged.
    // The body has one stock link, which the test clicks later, and a script that would set
    // window.__pwned to 5 if it ran.
    return ScriptCall("UpdateCpclDetailTitle", {JsText("2026-12-10"), JsText("12月10日操作策略：\"控制仓位\"，'逢低' \\ 吸纳")})
               .str() +
        ScriptCall("LoadZHDetail",
            {JsText("<p>大盘今日缩量整理，沪指在年线附近获得支撑，市场情绪趋于谨慎。</p><p>操作上建议仓位控制在五成以内，"
                    "重点关注<a href='$FUN_STOCKINFO600036'>招商银行</a>等低估值蓝筹，回避高位题材股。</p>"
                    "<p>风险提示：外围市场波动加大，请注意止损。</p><script>window.__pwned=5</script>")})
            .str() +
        "SetCzclZHDetailScroll();";
}

// Waits until the curve element reports a state other than loading.
std::string CurveState(RecordingPage& form)
{
    // The page reads the curve file asynchronously and shows the state loading until it is done,
    // so every check of the chart has to wait here first. The result is "empty" or "drawn" with
    // the number of rows. If the wait runs out, the last state read is returned and the caller's
    // comparison fails on it.
    std::string state;
    PumpUntil([&] {
        state = form.Value("document.getElementById('breakLineChart').getAttribute('data-state')");
        return state != "loading";
    });
    return state;
}

TEST_F(ContentPages, TheStrategyPageTakesEveryCallDrawsItsChartsAndSendsItsCommands)
{
    auto form = Open("TfrmCzclPage");
    // No item, no portfolio, no distribution, no curve yet.
    form->Call("SetLastSelectedNews('101_-1');");
    form->Call("UpdateCpclDetailTitle('','');LoadZHDetail('');LoadCpclDetailZHData();");
    form->Call("LoadZhbjTJData('');UpdateZhbjTotal('','+0.0000%','');");
    form->Call("InitPie('ccfb','');InitPie('bkfb','');");
    form->Call("initBreakLine('');");
    for (const char* call : {"UpdateCpclDetailTitle(null,null);", "UpdateCpclDetailTitle();", "LoadZHDetail(null);",
             "LoadZHDetail();", "LoadCpclDetailZHData(null);", "LoadCpclDetailZHData('');", "LoadZhbjTJData(null);",
             "LoadZhbjTJData();", "UpdateZhbjTJData(null);", "UpdateZhbjTotal();", "UpdateZhbjTotal(null,null,null);",
             "InitPie();", "InitPie('nosuch',null);", "RefreshPie('ccfb');", "RefreshPie(null,null);",
             "SetCzclZHDetailScroll();", "SetLastSelectedNews();", "changeBreakLine(null);", "ClearScrollTitle();"})
        form->Call(call);
    // Both an empty path and a null one were passed, and either has to end in the state empty
    // instead of staying at loading.
    EXPECT_EQ(CurveState(*form), "empty");
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("document.getElementById('czItem').classList.contains('cz-none')"), "true");
    EXPECT_EQ(form->Value("document.getElementById('ccfb').getAttribute('data-state')"), "empty");
    EXPECT_EQ(form->Value("document.getElementById('czTotal').textContent"), "--");
    ShootSkins(*form, "content-VelCzcl.html-empty");

    // Filled, as the program fills it.
    form->Call("SetLastSelectedNews('101_55');");
    form->Call(StrategyItem());
    form->Call("LoadCpclDetailZHData(" + Recommendations() + ");SetCzclZHDetailScroll();");
    // Forty rows are loaded first and then six through the refresh call, so the six counted below
    // show that a refresh replaces the rows. The totals change from a gain to a loss in the same
    // way, and the class vel-down and the text 持仓亏损 belong to the second call.
    form->Call("LoadZhbjTJData(" + Positions(40) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
    form->Call("UpdateZhbjTJData(" + Positions(6) + ");UpdateZhbjTotal('62.5000%','-0.5000%','-1');");
    form->Call(std::string("InitPie('ccfb',") + kHoldings + ");InitPie('bkfb'," + kCategories + ");");
    form->Call("initBreakLine('../../data/breakline.xml');");
    // The fixture's curve has eight rows, and each of the three lines must hold eight values.
    EXPECT_EQ(CurveState(*form), "drawn 8");
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("String(window.__pwned)"), "undefined");
    EXPECT_EQ(form->Value("document.getElementById('czTitle').textContent"), "12月10日操作策略：\"控制仓位\"，'逢低' \\ 吸纳");
    EXPECT_EQ(form->Value("document.querySelectorAll('#czRecommended tr').length"), "3");
    EXPECT_EQ(form->Value("document.querySelector('#czRecommended a').textContent"), "浦发银行");
    EXPECT_EQ(form->Value("document.querySelectorAll('#czRecommended [onclick]').length"), "0");
    EXPECT_EQ(form->Value("document.querySelectorAll('#czPositions tr').length"), "6");
    EXPECT_EQ(form->Value("document.getElementById('czTotal').className"), "vel-num vel-down");
    EXPECT_EQ(form->Value("document.getElementById('czSign').textContent"), "持仓亏损");
    EXPECT_EQ(form->Value("document.getElementById('ccfb').getAttribute('data-state')"), "drawn 4");
    EXPECT_EQ(form->Value("document.getElementById('bkfb').getAttribute('data-state')"), "drawn 4");
    // The curve's three lines are named and coloured by the file, its frame
    // by the file's chart attributes.
    EXPECT_EQ(form->Value("echarts.getInstanceByDom(document.getElementById('breakLineChart')).getOption().series"
                          ".map(function (s) { return s.name + ' ' + s.lineStyle.color + ' ' + s.data.length; })"
                          ".join('|')"),
        "上证指数 #ffe400 8|岚枢收益 #ff3b3b 8|自选股收益 #A64DFF 8");
    // Reads the options from the chart itself, not from the page's markup: background and title
    // from the file's attributes, the first date with its dashes, and the last of the eight values
    // of the second line.
    EXPECT_EQ(form->Value("(function () { var o = echarts.getInstanceByDom("
                          "document.getElementById('breakLineChart')).getOption();"
                          " return o.backgroundColor + ' ' + o.title[0].text + ' ' + o.xAxis[0].data[0] + ' '"
                          " + o.series[1].data[7]; })()"),
        "#000000 资产曲线图 2026-12-01 3.058");
    EXPECT_EQ(Overflowing(*form), "");
    ShootSkins(*form, "content-VelCzcl.html-filled");

    // The file is read afresh: a rebuilt curve of three days.
    {
        std::u16string xml = u"<chart caption=\"资产曲线图\" bgColor=\"ffffff\" baseFontColor=\"4e3e12\">\r\n\t<dataset "
                             u"LName=\"上证指数,岚枢收益,自选股收益\" LColor=\"c29b00,790b00,A64DFF\">\r\n";
        for (const char16_t* row : {u"20261208", u"20261209", u"20261210"})
            xml += u"\t\t<set date=\"" + std::u16string(row) + u"\" value=\"0.100,0.200,0\"/>\r\n";
        xml += u"\t</dataset>\r\n</chart>\r\n";
        // Built by hand as UTF-16LE: the mark FF FE, then each unit with its low byte first, so
        // the opening angle bracket becomes 3C 00.
        std::string bytes = "\xFF\xFE";
        for (char16_t c : xml) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        // The temporary stream is closed at the end of the statement. The file is therefore
        // complete before the page is told to read it.
        std::ofstream(data / "breakline.xml", std::ios::binary | std::ios::trunc) << bytes;
    }
    form->Call("changeBreakLine('../../data/breakline.xml');");
    EXPECT_EQ(CurveState(*form), "drawn 3");
    // The file lists its colours without a hash sign, and the page adds it: the second entry,
    // 790b00, is the colour of the second line, index 1.
    EXPECT_EQ(form->Value("echarts.getInstanceByDom(document.getElementById('breakLineChart')).getOption()"
                          ".series[1].lineStyle.color"),
        "#790b00");
    form->Call("changeBreakLine('../../data/no-such-file.xml');");
    EXPECT_EQ(CurveState(*form), "empty") << "a file that cannot be read draws an empty chart";
    // The length is given because the text contains zero bytes and the plain constructor would
    // stop at the first. The eight bytes are the mark and the first three characters of a chart
    // tag, so the file is cut off within its first element.
    const std::string broken("\xFF\xFE<\0c\0h\0", 8);
    std::ofstream(data / "broken.xml", std::ios::binary) << broken;
    form->Call("initBreakLine('../../data/broken.xml');");
    EXPECT_EQ(CurveState(*form), "empty");
    form->Call("initBreakLine('../../data/breakline.xml');");
    // After a missing file and a broken one, a good file has to draw again, so neither failure may
    // leave the page stuck in its empty state.
    EXPECT_EQ(CurveState(*form), "drawn 3");
    // A skin change: the program frees the charts first; the page draws
    // them again in the new skin.
    form->Call("freeChart();freePie();");
    form->Call("SetStyle('lightgold','浅金色','VelCzcl.html');");
    // The charts were freed just before and only SetStyle was called since, so an instance found
    // here was created by the skin change out of data the page had kept.
    EXPECT_EQ(form->Value("echarts.getInstanceByDom(document.getElementById('ccfb')) ? 'pie' : 'none'"), "pie");
    EXPECT_EQ(form->Value("echarts.getInstanceByDom(document.getElementById('breakLineChart')) ? 'curve' : 'none'"),
        "curve");
    form->Call("SetStyle('black','黑色','VelCzcl.html');");
    // An empty list is a valid refresh and has to empty a pie that was drawn, not leave the old
    // slices standing.
    form->Call("RefreshPie('ccfb','');RefreshPie('bkfb','');");
    EXPECT_EQ(form->Value("document.getElementById('bkfb').getAttribute('data-state')"), "empty");
    EXPECT_EQ(form->TakeErrors(), "");

    // Commands, and what the form reads with them.
    form->Call("LoadCpclDetailZHData(" + Recommendations() + ");");
    EXPECT_EQ(form->ClickForCommand("#czRecommended a"), "$FUN_RECOMMENDED_STOCKINFO600000");
    EXPECT_EQ(form->Value("String(window.__pwned)"), "undefined");
    EXPECT_EQ(form->ClickForCommand("#czPositions a[data-code=\"601318\"]"), "$FUN_STOCKINFO601318");
    EXPECT_EQ(form->ClickForCommand("#czContent a"), "$FUN_STOCKINFO600036");
    // Reload asks again for the item last selected, here the 101_55 set near the start of the
    // filled part.
    EXPECT_EQ(form->ClickForCommand("#czReload"), "$NEWS_101_55");
    EXPECT_EQ(form->ClickForCommand("#czZcglq"), "$FUN_ZCGLQ");
    EXPECT_EQ(form->ClickForCommand("#czCalc"), "$FUN_CALC");
    EXPECT_EQ(form->ClickForCommand("#czTc"), "$FUN_TC");
    EXPECT_EQ(form->ClickForCommand("#czZoomList"), "$FUN_ZOOMLIST");
    // The zoom button toggles: the first click sends the zoom command and marks the body, the next
    // one sends $SHOW_PIE to go back. The chart's zoom button below alternates in the same way.
    EXPECT_EQ(form->Value("document.body.getAttribute('data-zoom')"), "list");
    ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("content-VelCzcl.html-zoom-list.png"), 10000));
    EXPECT_EQ(form->ClickForCommand("#czZoomList"), "$SHOW_PIE");
    EXPECT_EQ(form->ClickForCommand("#czZoomChart"), "$FUN_ZOOMCHART");
    form->Call("changeBreakLine('../../data/breakline.xml');");
    EXPECT_EQ(CurveState(*form), "drawn 3");
    ASSERT_TRUE(
        SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("content-VelCzcl.html-zoom-chart.png"), 10000));
    EXPECT_EQ(form->ClickForCommand("#czZoomChart"), "$SHOW_PIE");

    // The date filter: yyyymmdd into hidSELECTDATE; a date that is none
    // sends nothing.
    for (const char* typed : {"2012-03-05", "2012/3/5", "20120305"}) {
        form->Call(std::string("document.getElementById('czDate').value = '") + typed + "';");
        EXPECT_EQ(form->ClickForCommand("#czFilter"), "$SELECTDATE") << typed;
        EXPECT_EQ(form->ElementValue("hidSELECTDATE"), "20120305") << typed;
    }
    // A month of 13 with a day of 45, an empty box and a word. None of these may reach the form,
    // and ClickSilently is used because waiting for a command that must not come would only run
    // into the timeout.
    for (const char* typed : {"2012-13-45", "", "明天"}) {
        form->Call(std::string("document.getElementById('czDate').value = '") + typed + "';");
        EXPECT_EQ(form->ClickSilently("#czFilter"), "silent") << typed;
    }
    EXPECT_EQ(form->ClickForCommand("#czFilterAll"), "$SELECTNEWS_ALL");

    // One item a page: before the first is 0; after an empty answer the end
    // is known and the next page is negative.
    EXPECT_EQ(form->ClickForCommand("#czPrev"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "0");
    EXPECT_EQ(form->ClickForCommand("#czNext"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "2");
    EXPECT_EQ(form->ClickForCommand("#czNext"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "3");
    // This is how an answer without an item arrives. The page takes item 3 as the end: next then
    // gives -1 without moving, and prev gives 2.
    form->Call("UpdateCpclDetailTitle('','');LoadZHDetail('');LoadCpclDetailZHData();");
    EXPECT_EQ(form->ClickForCommand("#czNext"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "-1");
    EXPECT_EQ(form->ClickForCommand("#czPrev"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "2");
    EXPECT_EQ(form->Value("document.getElementById('czPage').textContent"), "第 2 条");

    // The page is loaded afresh at every showing; the page it shows stays.
    form->LoadPage();
    ASSERT_TRUE(AwaitLoadEnd(form->webBrowser->View()));
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("document.getElementById('czPage').textContent"), "第 2 条");
    EXPECT_EQ(form->ClickForCommand("#czPrev"), "$BTNSUBPAGE");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "1");
    form->Call("freeChart();freePie();");
    EXPECT_EQ(form->TakeErrors(), "");
}

// The portfolio's widest figures: a share priced in the thousands, a
// large holding, losses and gains of three digits.
std::string WidePositions(int count)
{
    // The id and the code shown differ for some of these stocks: 1000651 is the id sent with
    // commands and 000651 the text in the table, while 600519 serves as both. A mix-up of the two
    // fields shows up only on rows like 1000651.
    const char* names[] = {"贵州茅台", "格力电器", "宁德时代", "比亚迪", "招商银行", "中国平安"};
    const char* codes[] = {"600519", "1000651", "1300750", "1002594", "600036", "601318"};
    const char* shown[] = {"600519", "000651", "300750", "002594", "600036", "601318"};
    std::vector<TJsonRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({{"_C", codes[i % 6]}, {"_DM", shown[i % 6]}, {"_CF", "0"}, {"_CLOSE", "1688.00"},
            {"_CW", std::to_string(123400 + i)}, {"_DP", ""}, {"_F", i % 2 == 0 ? "1" : "0"},
            {"_LJZF", i % 2 ? "-10.00%" : "+10.02%"}, {"_MRJ", "1688.000"}, {"_N", names[i % 6]}, {"_OPEN", "1700.00"},
            {"_S", "建仓"}, {"_SPJ", "1723.45"}, {"_SY", i % 2 ? "-58.35%" : "+102.35%"}});
    return JsonArray(rows);
}

// The model portfolio's columns all lie inside its box, beside its scroll
// bar: "" when so, else what is cut.
std::string PortfolioColumnsCut(RecordingPage& form)
{
    // The edge is the inner right side of the box, its left position plus border plus client
    // width, which leaves out a vertical scroll bar. A table that fits by its scroll width can
    // still have a head beyond that edge, so both are checked. Half a pixel is allowed because
    // these positions may be fractions.
    return form.Value("(function () { var out = [];"
                      " var box = document.getElementById('czPositionsBox');"
                      " if (box.scrollWidth > box.clientWidth + 1)"
                      "   out.push('the table scrolls sideways ' + box.scrollWidth + '>' + box.clientWidth);"
                      " var edge = box.getBoundingClientRect().left + box.clientLeft + box.clientWidth;"
                      " var heads = document.querySelectorAll('.cz-portfolio thead th');"
                      " for (var i = 0; i < heads.length; i++) {"
                      "   var r = heads[i].getBoundingClientRect();"
                      "   if (r.right > edge + 0.5) out.push(heads[i].textContent + ' cut at ' + Math.round(edge)); }"
                      " return out.join('; '); })()");
}

// Both tables name a stock by its display code and send its goods id; the
// portfolio keeps its last column, 盈亏, in view through refreshes and skin
// changes; a category without a name is a slice of its own, 未分类.
TEST_F(ContentPages, TheStrategyTablesShowDisplayCodesAndKeepEveryColumnInView)
{
    // The whole sequence runs at the usual size and at the smallest one, where the columns have
    // the least room.
    for (const auto& [width, height] : {std::pair{1090, 465}, std::pair{732, 443}}) {
        auto form = Open("TfrmCzclPage", "", width, height);
        form->Call("LoadCpclDetailZHData(" +
            JsonArray({{{"_C", "1000651"}, {"_DM", "000651"}, {"_F", "0"}, {"_JYCW", "2000"}, {"_JYMRJ", "40.25"},
                {"_N", "<a href='$FUN_RECOMMENDED_STOCKINFO1000651'>格力电器</a>"}}}) +
            ");SetCzclZHDetailScroll();");
        // The second cell shows the display code, while the click below must still send the id
        // with its leading 1.
        EXPECT_EQ(form->Value("document.querySelector('#czRecommended tr').cells[1].textContent"), "000651");
        EXPECT_EQ(form->ClickForCommand("#czRecommended a"), "$FUN_RECOMMENDED_STOCKINFO1000651");

        form->Call("LoadZhbjTJData(" + WidePositions(6) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
        EXPECT_EQ(form->Value("document.querySelectorAll('#czPositions tr')[1].cells[1].textContent"), "000651");
        EXPECT_EQ(form->ClickForCommand("#czPositions a[data-code=\"1300750\"]"), "$FUN_STOCKINFO1300750");
        EXPECT_EQ(PortfolioColumnsCut(*form), "") << width << " first";
        // Refreshes, the second with more rows than the box holds.
        form->Call("UpdateZhbjTJData(" + WidePositions(6) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
        EXPECT_EQ(PortfolioColumnsCut(*form), "") << width << " refreshed";
        // Thirty rows do not fit, so a vertical scroll bar takes its width from the columns. This
        // is the case in which the last column is most likely to be pushed out.
        form->Call("UpdateZhbjTJData(" + WidePositions(30) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
        EXPECT_EQ(PortfolioColumnsCut(*form), "") << width << " refreshed, scrolling";
        for (const TSkin& skin : kSkins) {
            // The charts are freed before SetStyle, in the order the program uses for a skin
            // change. The refresh after it fills the table again under the new skin before the
            // columns are measured.
            form->Call("freeChart();freePie();" +
                ScriptCall("SetStyle", {JsText(skin.id), JsText(skin.title), JsText("VelCzcl.html")}).str());
            form->Call("UpdateZhbjTJData(" + WidePositions(30) + ");");
            EXPECT_EQ(PortfolioColumnsCut(*form), "") << width << " " << skin.id;
        }

        form->Call(std::string("InitPie('ccfb',") + kHoldings + ");InitPie('bkfb'," + kCategories + ");");
        // The names are read from the pie's own data. The entry with the empty name must appear as
        // 未分类 and keep its first place.
        EXPECT_EQ(form->Value("echarts.getInstanceByDom(document.getElementById('bkfb')).getOption().series[0].data"
                              ".map(function (d) { return d.name; }).join('|')"),
            "未分类|基金|剩余资金|银行");
        EXPECT_EQ(form->TakeErrors(), "");
        if (width == 1090)
            ShootSkins(*form, "content-VelCzcl.html-codes");
        else
            ASSERT_TRUE(SaveWebViewSnapshot(
                form->webBrowser->View(), ArtefactPath("content-VelCzcl.html-codes-732x443.png"), 10000));
    }
}

// Every control of a page sends its command at every click, not only at the
// first: each is clicked three times. No "#" link of a page navigates (the
// link's own navigation would stand in for the command's).
TEST_F(ContentPages, EveryControlSendsItsCommandAtEveryClick)
{
    // dispatchEvent returns true when no handler cancelled the click, which means the link would
    // have followed its "#" address. VelKit.send is replaced by an empty function meanwhile, so
    // that clicking every such link leaves nothing in the form's command list. The result names
    // the offending links, or is empty.
    auto noLinkNavigates = [](RecordingPage& form) {
        return form.Value("(function () { var out = []; var send = VelKit.send; VelKit.send = function () {};"
                          " var links = document.querySelectorAll('a[href=\"#\"]');"
                          " for (var i = 0; i < links.length; i++) {"
                          "   var go = links[i].dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
                          "   if (go) out.push(links[i].id || links[i].className || links[i].textContent); }"
                          " VelKit.send = send; return out.join(', '); })()");
    };
    struct Control {
        const char* selector;
        const char* command;
    };
    // A control that goes dead after its first click gives "(no command)" on the second. Only
    // controls that send the same command each time belong in these lists: the strategy page's
    // zoom buttons, which alternate between two commands, would fail here.
    auto clickThrice = [](RecordingPage& form, const std::vector<Control>& controls) {
        for (const Control& c : controls)
            for (int i = 1; i <= 3; ++i)
                EXPECT_EQ(form.ClickForCommand(c.selector), c.command) << c.selector << " click " << i;
    };

    auto asset = Open("TfrmAssetManageDialog", "VelZcglq.html", 1070, 468);
    // The delete command is built from this row's _C text. The row survives all three clicks
    // because the recording form deletes nothing and loads no new list.
    asset->Call("LoadCCZQData(" + JsonArray({{{"_C", "20240102_600000_10.00_1000"}, {"_K", "_600000"}, {"_N", "浦发银行"},
                                      {"_SL", "1000"}, {"_SJ", "11.50"}}}) +
        ");");
    clickThrice(*asset, {{"#zcZoom", "$FUN_ZOOMCHART"}, {"#zcBuyOk", "$BTN_OK"}, {"#zcInitMoney", "$BTN_INITMONEY"},
                            {"#zcClear", "$BTN_CLEARWIN"}, {"a.zc-del", "$BTN_DELETE_20240102_600000_10.00_1000"},
                            {"#zcSellOk", "$BTN_SELL_OK"}});
    EXPECT_EQ(noLinkNavigates(*asset), "");
    EXPECT_EQ(asset->TakeErrors(), "");

    auto strategy = Open("TfrmCzclPage");
    // The reload button needs a selected item to name in its command, and the stock link needs a
    // row; both are set up here. Three rows are enough, as the stock 1000651 is the second.
    strategy->Call("SetLastSelectedNews('101_55');LoadZhbjTJData(" + WidePositions(3) + ");");
    clickThrice(*strategy, {{"#czZcglq", "$FUN_ZCGLQ"}, {"#czCalc", "$FUN_CALC"}, {"#czTc", "$FUN_TC"},
                               {"#czReload", "$NEWS_101_55"}, {"#czFilterAll", "$SELECTNEWS_ALL"},
                               {"#czPositions a[data-code=\"1000651\"]", "$FUN_STOCKINFO1000651"}});
    EXPECT_EQ(noLinkNavigates(*strategy), "");
    EXPECT_EQ(strategy->TakeErrors(), "");

    auto stock = Open("TfrmStockPageDialog", "", 1070, 468);
    // The first stock is selected and the second one is clicked below, so the click goes to a row
    // that is not already the current one.
    stock->Call("LoadZhListData(" + WidePositions(2) + ",'','lszh');SetLastSelected('600519');");
    clickThrice(*stock, {{"#ggTabDay", "$BTN_DAY"}, {"#ggTabMinute", "$BTN_MINUTE"},
                            {"#ggListRows li[data-code=\"1000651\"]", "$FUN_STOCKINFO1000651"}});
    EXPECT_EQ(noLinkNavigates(*stock), "");
    EXPECT_EQ(stock->TakeErrors(), "");
}

TEST_F(ContentPages, TheStrategyPageFitsTheSmallestContentArea)
{
    auto form = Open("TfrmCzclPage", "", 732, 443);
    // Everything is filled before measuring, since a bar or a head only runs over once its real
    // texts, totals and buttons are in it.
    form->Call("SetLastSelectedNews('101_55');" + StrategyItem());
    form->Call("LoadCpclDetailZHData(" + Recommendations() + ");");
    form->Call("LoadZhbjTJData(" + Positions(6) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
    form->Call(std::string("InitPie('ccfb',") + kHoldings + ");InitPie('bkfb'," + kCategories + ");");
    form->Call("initBreakLine('../../data/breakline.xml');");
    EXPECT_EQ(CurveState(*form), "drawn 8");
    EXPECT_EQ(Overflowing(*form), "") << "the bars keep one line, only inner blocks scroll";
    ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("content-VelCzcl.html-732x443.png"), 10000));
    auto news = Open("TfrmJrsdPage", "", 732, 443);
    news->Call("InitSubPage(30,2);LoadNewsList(" + TitleList(100, 12, 77) + ");SetLastSelectedNews('100_77');");
    // The audio folder is set so that the player is shown and takes up its room while the page is
    // measured.
    news->Call("SetYYPlayFlag();SetCurrAudio('tmp/77/');LoadNewsDetail(" + PlainDetail("今日视点：岁末行情展望") + ");");
    EXPECT_EQ(Overflowing(*news), "");
    auto club = Open("TfrmHdjlbPage", "", 732, 443);
    club->Call("InitSubPage(40,1,0);InitSubPage(10,1,1);LoadNewsList(" + TitleList(603, 6, 880) + " , 0);");
    EXPECT_EQ(Overflowing(*club), "");
    EXPECT_EQ(club->TakeErrors(), "");
    ASSERT_TRUE(SaveWebViewSnapshot(news->webBrowser->View(), ArtefactPath("content-Jrsd.html-732x443.png"), 10000));
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(news->TakeErrors(), "");
}

TEST_F(ContentPages, TheDemoPageShowsFixedTextsEmptyChartsAndSendsNothing)
{
    // The form is the same as for the strategy page and only the file differs, so the demo page
    // has to accept every function the strategy form calls.
    auto form = Open("TfrmCzclPage", "VelYS.html");
    // What the strategy form runs in demo mode.
    form->Call("SetLastSelectedNews('101_-1');");
    form->Call("UpdateCpclDetailTitle('演示版本','演示版本');LoadZHDetail('');SetCzclZHDetailScroll();");
    form->Call("InitPie('ccfb','');InitPie('bkfb','');");
    form->Call("initBreakLine('');");
    EXPECT_EQ(CurveState(*form), "empty");
    ShootSkins(*form, "content-VelYS.html-empty");
    // Whatever else reaches it, its charts and tables stay empty.
    form->Call("LoadCpclDetailZHData(" + Recommendations() + ");");
    form->Call("LoadZhbjTJData(" + Positions(6) + ");UpdateZhbjTotal('62.5000%','+3.1416%','1');");
    form->Call(std::string("InitPie('ccfb',") + kHoldings + ");RefreshPie('bkfb'," + kCategories + ");");
    form->Call("initBreakLine('../../data/breakline.xml');changeBreakLine('../../data/breakline.xml');");
    form->Call("UpdateZhbjTJData(null);LoadCpclDetailZHData();ClearScrollTitle();freeChart();freePie();");
    form->Call("initBreakLine('');InitPie('ccfb','');InitPie('bkfb','');");
    EXPECT_EQ(CurveState(*form), "empty");
    EXPECT_EQ(form->TakeErrors(), "");
    EXPECT_EQ(form->Value("document.getElementById('czTitle').textContent"), "演示版本");
    EXPECT_EQ(form->Value("document.getElementById('ccfb').getAttribute('data-state')"), "empty");
    EXPECT_EQ(form->Value("document.querySelectorAll('#czPositions tr.cz-empty').length"), "1");
    EXPECT_EQ(form->Value("document.querySelectorAll('#czRecommended tr.cz-empty').length"), "1");
    EXPECT_EQ(form->Value("document.getElementById('czTotal').textContent"), "--");
    ShootSkins(*form, "content-VelYS.html-filled");

    form->Call("document.getElementById('czDate').value = '2012-03-05';");
    // These are the ids of the strategy page's buttons, where each of them sends a command. A
    // valid date was typed just before, so the filter's silence is not due to an empty box.
    for (const char* selector : {"#czPrev", "#czNext", "#czFilter", "#czFilterAll", "#czReload", "#czZcglq", "#czCalc",
             "#czTc", "#czZoomList", "#czZoomChart"})
        EXPECT_EQ(form->ClickSilently(selector), "silent") << selector;
    // The link is put straight into the content, past the page's own loading function, to show
    // that the page also holds back a command link it did not write itself.
    form->Call("document.getElementById('czContent').innerHTML = \"<a href='$FUN_STOCKINFO600036'>x</a>\";");
    EXPECT_EQ(form->ClickSilently("#czContent a"), "silent");
    EXPECT_EQ(form->ElementValue("hidCurrPage"), "");
    EXPECT_EQ(form->ElementValue("hidSELECTDATE"), "");
    // ClickSilently catches what goes through VelKit.send before the form sees it. This check
    // covers the rest, such as a command the page might have sent on its own during the calls.
    EXPECT_TRUE(form->commands.empty());
    EXPECT_EQ(form->TakeErrors(), "");
}

// A curve file of rows {date, three percentages}, as the program writes it
// (UTF-16LE with a byte-order mark).
void WriteCurveFile(const fs::path& path, const std::vector<std::pair<std::u16string, std::u16string>>& rows)
{
    // Each row's value text holds three numbers, which belong in order to the three names in LName
    // and the three colours in LColor.
    std::u16string xml = u"<chart caption=\"资产曲线图\" bgColor=\"000000\" baseFontColor=\"ffffff\">\r\n\t<dataset "
                         u"LName=\"上证指数,岚枢收益,自选股收益\" LColor=\"ffe400,ff3b3b,A64DFF\">\r\n";
    for (const auto& [date, value] : rows)
        xml += u"\t\t<set date=\"" + date + u"\" value=\"" + value + u"\"/>\r\n";
    xml += u"\t</dataset>\r\n</chart>\r\n";
    // The mark contains no zero byte and can be written as a plain C string. The text does contain
    // zeros and is written as a std::string with its full length. The stream closes with the
    // statement, so the page can read the file right after.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "\xFF\xFE" << Utf16ToLeBytes(xml);
}

// The curve as its chart holds it: the dates, then each line's values.
std::string CurveData(RecordingPage& form)
{
    // Parts are joined by bars: the dates, one part for each line, and last the word note if the
    // chart has a text drawn over it. A missing file gives "|note", with no dates and no lines. A
    // file without rows gives three named lines without values and no note.
    return form.Value("(function () { var o = echarts.getInstanceByDom(document.getElementById('breakLineChart'))"
                      ".getOption(); return [o.xAxis[0].data.join(',')].concat(o.series.map(function (s) {"
                      " return s.name + ':' + s.data.join(','); })).join('|') + '|' + (o.graphic && o.graphic[0] &&"
                      " o.graphic[0].elements.length ? 'note' : ''); })()");
}

// The chart's picture, as a length and a hash of its PNG address.
std::string CurvePicture(RecordingPage& form)
{
    // The address of a picture is far too long to print in a failure, so it is reduced to its
    // length and a multiplicative hash, kept within 32 bits by the bitwise or. The same picture
    // gives the same text; the value is meant only for comparing pictures with each other.
    return form.Value("(function () { var s = echarts.getInstanceByDom(document.getElementById('breakLineChart'))"
                      ".getDataURL({ type: 'png' }); var h = 0; for (var i = 0; i < s.length; i++) {"
                      " h = (h * 31 + s.charCodeAt(i)) | 0; } return s.length + ':' + h; })()");
}

// One redraw: what the file holds before the call, and the state and data the chart must have
// after it.
struct TCurveStep {
    const char* what;
    // The file's rows; nullopt: no file at all.
    std::optional<std::vector<std::pair<std::u16string, std::u16string>>> rows;
    // A missing file gives "empty", while a file that exists without rows gives "drawn 0". That is
    // why rows tells an absent list from an empty one.
    const char* state;
    const char* data;  // as CurveData gives it
};

// The program calls changeBreakLine after every rebuild, mostly with a file
// of other rows. Each call must leave the chart as a new chart of that file
// would draw it, with nothing left of the rows before, whether the curve
// changed, went empty, came back or stayed as it was, and whether the user
// had hidden a line.
TEST_F(ContentPages, ARedrawnCurveShowsTheNewRowsAndNothingOfTheOld)
{
    const std::vector<std::pair<std::u16string, std::u16string>> first = {
        {u"20261201", u"0.100,0.200,0.300"}, {u"20261202", u"0.400,0.500,0.600"}, {u"20261203", u"0.700,0.800,0.900"}};
    // As many rows as the first, on other days and values: a redraw that
    // went by the count alone would keep the first.
    const std::vector<std::pair<std::u16string, std::u16string>> second = {{u"20261207", u"-1.000,2.000,3.000"},
        {u"20261208", u"-1.500,2.500,3.500"}, {u"20261209", u"-2.000,3.000,4.000"}};
    // The file lists its values by day and the chart holds them by line, so the first column
    // 0.100, 0.400, 0.700 becomes the first line's 0.1,0.4,0.7. The values are numbers by then,
    // and the trailing zeros are gone.
    const char* kFirst = "2026-12-01,2026-12-02,2026-12-03|上证指数:0.1,0.4,0.7|岚枢收益:0.2,0.5,0.8|"
                         "自选股收益:0.3,0.6,0.9|";
    const char* kSecond = "2026-12-07,2026-12-08,2026-12-09|上证指数:-1,-1.5,-2|岚枢收益:2,2.5,3|"
                          "自选股收益:3,3.5,4|";
    // The order is part of the test, since each step redraws the chart the step before it left.
    // Together they go from rows to other rows, to the same rows, to no file twice in a row, and
    // back to rows from both empty kinds.
    const TCurveStep steps[] = {
        {"filled, other rows", second, "drawn 3", kSecond},
        {"filled, the same rows again", second, "drawn 3", kSecond},
        {"filled to empty", std::nullopt, "empty", "|note"},
        {"empty to empty", std::nullopt, "empty", "|note"},
        {"empty to filled", first, "drawn 3", kFirst},
        {"no rows at all", std::vector<std::pair<std::u16string, std::u16string>>{}, "drawn 0",
            "|上证指数:|岚枢收益:|自选股收益:|"},
        {"rows again", second, "drawn 3", kSecond},
    };
    // A file of its own name, so that the steps can delete and rewrite it without touching
    // breakline.xml.
    const fs::path file = data / "curve.xml";
    const std::string path = "'../../data/curve.xml'";
    for (const int width : {1090, 732}) {
        auto form = Open("TfrmCzclPage", "", width, 465);
        for (const TSkin& skin : kSkins) {
            form->Call(ScriptCall("SetStyle", {JsText(skin.id), JsText(skin.title), JsText(form->PageFile())}).str());
            WriteCurveFile(file, first);
            form->Call("initBreakLine(" + path + ");");
            // These two are ASSERT because every step builds on a chart that was drawn correctly;
            // without it the failures that follow would say nothing about redrawing.
            ASSERT_EQ(CurveState(*form), "drawn 3") << width << " " << skin.id;
            ASSERT_EQ(CurveData(*form), kFirst) << width << " " << skin.id;
            for (const TCurveStep& step : steps) {
                // Removing first makes the steps without rows run with no file at all. For a file
                // that is already gone fs::remove just returns false, so two such steps in a row
                // are fine.
                fs::remove(file);
                if (step.rows)
                    WriteCurveFile(file, *step.rows);
                form->Call("changeBreakLine(" + path + ");");
                EXPECT_EQ(CurveState(*form), step.state) << step.what << " at " << width;
                EXPECT_EQ(CurveData(*form), step.data) << step.what << " at " << width;
                // The redrawn picture is taken before initBreakLine draws the same file as a new
                // chart, which serves as the reference. The data can agree while leftovers such as
                // an old note or axis are still visible, and only the comparison of pictures finds
                // those.
                const std::string redrawn = CurvePicture(*form);
                form->Call("initBreakLine(" + path + ");");
                EXPECT_EQ(CurveState(*form), step.state) << step.what << " at " << width;
                EXPECT_EQ(redrawn, CurvePicture(*form))
                    << step.what << " at " << width << " in " << skin.id << ": not as a new chart draws it";
            }
        }
        // A line the user hid comes back with the next rebuild, even of the
        // same rows, as on a new chart.
        form->Call("echarts.getInstanceByDom(document.getElementById('breakLineChart'))"
                   ".dispatchAction({ type: 'legendToggleSelect', name: '岚枢收益' });");
        // The picture without the line is kept to prove that the toggle did something. If it had
        // no effect, the final comparison with a new chart would pass without testing anything,
        // and the check that the two pictures differ rules that out.
        const std::string hidden = CurvePicture(*form);
        form->Call("changeBreakLine(" + path + ");");
        EXPECT_EQ(CurveState(*form), "drawn 3");
        const std::string redrawn = CurvePicture(*form);
        EXPECT_NE(redrawn, hidden) << width;
        form->Call("initBreakLine(" + path + ");");
        EXPECT_EQ(CurveState(*form), "drawn 3");
        EXPECT_EQ(redrawn, CurvePicture(*form)) << width << ": the hidden line stays hidden";
        EXPECT_EQ(form->TakeErrors(), "") << width;
        form->Call("freeChart();");
    }
}

}  // namespace
