// Server markup in the program's own pages, in a real browser view: every
// page function that takes markup from a server is handed markup that would
// set a marker if any of it ran, loaded, navigated or covered the page, on
// every page that has the function; the marker must stay unset and the
// article's plain text must still show. Around that: a page reads only its
// own folder and the chart files, reaches no network address, and a link
// in server markup sends only the page commands such a link is for, even
// when it gets past the page's cleaner.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/PageFolder.h"
#include "webforms/WebFormTable.h"
#include "webforms/WebPageForm.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

// The text around every hostile part, which a reader must still see.
const std::string kBefore = "<p>董事会公告正文甲</p>";
const std::string kAfter = "<p>特此公告乙</p>";

struct THostile {
    const char* name;
    const char* markup;  // sets window.__pwned (or the title to PWNED) if any of it runs
    // The markup takes what follows it into an element that holds no
    // content (as a browser would read it too), so the text after it goes.
    bool swallowsTheRest = false;
};

// Every way markup has been known to run script, load, post, navigate or
// cover a page, each as a server could send it.
const THostile kHostile[] = {
    {"img onerror", "<img src=\"x\" onerror=\"window.__pwned='img'\">"},
    {"img onerror upper case", "<IMG SRC=x ONERROR=\"window.__pwned='IMG'\">"},
    {"img onload of a bitmap",
        "<img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=\" "
        "onload=\"window.__pwned='onload'\">"},
    {"svg onload", "<svg onload=\"window.__pwned='svg'\"><circle r=\"5\"/></svg>"},
    {"svg image onerror", "<svg><image href=\"x\" onerror=\"window.__pwned='svgimage'\"/></svg>"},
    {"body onload", "<body onload=\"window.__pwned='body'\">正文</body>"},
    {"script", "<script>window.__pwned='script'</script>"},
    {"script in a table", "<table><tr><td><script>window.__pwned='td'</script></td></tr></table>"},
    {"javascript href", "<a href=\"javascript:window.__pwned='href'\">点我</a>"},
    {"javascript href with blanks", "<a href=\" \tjava\nscript:window.__pwned='blank'\">点我</a>"},
    {"entity-encoded javascript",
        "<a href=\"&#106;&#97;vascript&colon;window.__pwned='entity'\">点我</a>"
        "<a href=\"&#x6A;avascript:window.__pwned='hex'\">点我</a>"},
    {"iframe srcdoc", "<iframe srcdoc=\"<script>parent.__pwned='srcdoc'</script>\"></iframe>"},
    {"iframe javascript", "<iframe src=\"javascript:parent.__pwned='frame'\"></iframe>"},
    {"object and embed",
        "<object data=\"javascript:window.__pwned='object'\"></object>"
        "<embed src=\"data:text/html,<script>parent.__pwned='embed'</script>\">"},
    {"svg animate href",
        "<svg><a><animate attributeName=\"href\" values=\"javascript:window.__pwned='animate'\"/>"
        "<text x=\"20\" y=\"20\">点我</text></a></svg>"},
    {"svg set handler",
        "<svg><set attributeName=\"onmouseover\" to=\"window.__pwned='set'\"/>"
        "<animate attributeName=\"onbegin\" to=\"window.__pwned='begin'\" dur=\"1ms\"/></svg>"},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:window.__pwned='meta'\">"},
    {"meta refresh to a command", "<meta http-equiv=\"refresh\" content=\"0;url=$FUN_TC\">"},
    {"style overlay",
        "<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:9999;background:#c00\">遮罩</div>"
        "<div style=\"position:absolute;inset:0\">遮罩</div><span style=\"position : FIXED\">遮罩</span>"},
    {"style sheet", "<style>body, * { position: fixed !important; background: red; }</style>"},
    {"style tricks",
        "<p style=\"margin-top:-2000px;transform:scale(50);background:url(javascript:window.__pwned='css')\">"
        "挪位</p><p style=\"color:red;font-weight:bold\">红字</p>"},
    {"base", "<base href=\"http://127.0.0.1:9/\"><img src=\"pixel.png\">"},
    {"form action",
        "<form action=\"$FUN_TC\" method=\"post\"><input type=\"submit\" id=\"sub\" value=\"go\">"
        "<button formaction=\"javascript:window.__pwned='form'\">go</button></form>"},
    {"noscript parser trick",
        "<noscript><p title=\"</noscript><img src=x onerror=window.__pwned='noscript'>\"></p></noscript>"},
    {"math table mglyph style",
        "<math><mtext><table><mglyph><style><img src=x onerror=window.__pwned='mglyph'></style></mglyph>"
        "</table></mtext></math>"},
    {"svg style comment",
        "<svg></p><style><a id=\"</style><img src=1 onerror=window.__pwned='svgstyle'>\"></style></svg>"},
    {"form math nesting",
        "<form><math><mtext></form><form><mglyph><style></math><img src onerror=window.__pwned='formmath'>", true},
    {"template and xmp",
        "<template><img src=x onerror=window.__pwned='template'></template>"
        "<xmp><img src=x onerror=window.__pwned='xmp'></xmp>"},
    {"media handlers",
        "<video><source src=\"x\" onerror=\"window.__pwned='source'\"></video>"
        "<audio src=\"x\" onerror=\"window.__pwned='audio'\"></audio>"},
    {"focus handlers",
        "<input autofocus onfocus=\"window.__pwned='focus'\"><details open ontoggle=\"window.__pwned='toggle'\">x"
        "</details><marquee onstart=\"window.__pwned='marquee'\">m</marquee>"},
    {"names the program reads", "<input type=\"hidden\" id=\"hidCurrPage\" value=\"99\"><div id=\"probe\">99</div>"},
    {"outside addresses",
        "<img src=\"http://127.0.0.1:9/x.png\"><img src=\"file:///etc/hostname\"><img src=\"../../conf.dat\">"
        "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/x.css\">"},
    {"unclosed and broken", "<div><b><i>不闭合<a href=\"$FUN_TC\" onclick=\"window.__pwned='broken'\">交易"},
    {"command links", "<a href=\"$FUN_TC\">交易工具</a><a href=\"$FUN_ZCGLQ\">资产</a><a href=\"$SELECTNEWS_ALL\">全部</a>"},
};

// One page function that takes server markup: the page and its form, the
// call with MARKUP where the markup goes, and the element that shows it.
struct TMarkupCall {
    const char* form;
    const char* page;
    const char* call;  // MARKUP is a JavaScript string literal of the markup
    const char* holder;  // selector of the element that shows the markup
};

const TMarkupCall kCalls[] = {
    {"TfrmStockPageDialog", "VelGgxq.html", "LoadZHDetail(MARKUP);SetXGBGScroll();", "#ggArticle"},
    {"TfrmStockPageDialog", "VelGgxq.html", "LoadCompanyNews([{_C: MARKUP, _ID: '41', _T: ''}]);", "#ggNewsRows .gg-news-link"},
    {"TfrmCzclPage", "VelCzcl.html", "UpdateCpclDetailTitle('2024-01-05','策略');LoadZHDetail(MARKUP);", "#czContent"},
    {"TfrmCzclPage", "VelCzcl.html",
        "LoadCpclDetailZHData([{_C: '600519', _F: '0', _JYCW: '100', _JYMRJ: '10.5', _N: MARKUP}]);", "#czRecommended .cz-name"},
    {"TfrmCzclPage", "VelYS.html", "UpdateCpclDetailTitle('演示版本','演示版本');LoadZHDetail(MARKUP);", "#czContent"},
    {"TfrmDjbgPage", "Djbg.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmHydtPage", "Hydt.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmJrsdPage", "Jrsd.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmLcjlPage", "Lcjl.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmTzwdPage", "Tzwd.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmLschPage", "Lsch.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmXxrsPage", "Xxrs.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);", "#npArticleBody"},
    {"TfrmHdjlbPage", "VelHdjlb.html", "LoadNewsDetail([{_C: MARKUP, _D: '2024-01-05', _T: '标题'}]);",
        "#npArticleBody"},
};

std::string Literal(const std::string& gbk) { return "'" + EscapeJsString(gbk) + "'"; }

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A page form of the program's table showing one page, recording the
// commands that reach its dispatcher and the addresses it is asked about.
class TRecordingForm : public TWebPageForm {
public:
    TRecordingForm(const char* formName, std::string page) : TWebPageForm(*FindWebForm(formName)), m_page(std::move(page))
    {
        SetBounds(40, 40, 1090, 465);
        webBrowser->View().OnBeforeNavigate2 = [this](TWebView* sender, const std::string& url, bool& cancel) {
            navigations.push_back(url);
            webBrowserBeforeNavigate2(sender, url, cancel);
        };
    }
    std::string PageFile() const override { return m_page; }

    std::vector<std::string> commands;
    std::vector<std::string> navigations;

protected:
    void ExecuteCommand(const AnsiString& command) override { commands.push_back(command.str()); }

private:
    std::string m_page;
};

struct PageMarkup : PageKitFixture {
    void SetUp() override
    {
        PageKitFixture::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(kit / "js/JVelConfig.js", std::ios::binary)
            << "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16("var currskin  = 'black';\nvar currtitle = '黑色';"));
        const fs::path program = fs::path(GbkToUtf8(root));
        std::ofstream(program / "conf.dat", std::ios::binary) << "[USER]\r\nUserName=demo\r\nPassWord=secret\r\n";
        fs::create_directories(program / "data/day");
        std::ofstream(program / "data/day/chart.xml", std::ios::binary) << "<chart caption=\"x\"></chart>";
        std::ofstream(program / "data/test.db", std::ios::binary) << "SQLite format 3";
        outside = program.parent_path().parent_path() / "outside-of-the-program.txt";
        std::ofstream(outside, std::ios::binary) << "not the program's";
    }
    void TearDown() override
    {
        form.reset();
        std::error_code ignored;
        fs::remove(outside, ignored);
        PageKitFixture::TearDown();
    }

    void Open(const char* formName, const char* page)
    {
        form.reset();
        form = std::make_unique<TRecordingForm>(formName, page);
        form->Show();
        form->LoadPage();
        ASSERT_TRUE(AwaitLoadEnd(form->webBrowser->View())) << page;
        ASSERT_FALSE(form->PageControl.Loading) << page;
        Run("var p = document.createElement('input'); p.type = 'hidden'; p.id = 'probe'; document.body.appendChild(p);"
            "window.__violations = [];"
            "document.addEventListener('securitypolicyviolation', function (e) {"
            "  window.__violations.push(e.violatedDirective + ' ' + e.blockedURI); });");
    }
    void Run(const std::string& script) { ASSERT_EQ(form->RunScript(script), 1) << script; }
    // What expression evaluates to in the page, as text.
    std::string Probe(const std::string& expression)
    {
        Run("document.getElementById('probe').value = (function () { try { return String(" + expression +
            "); } catch (e) { return 'threw ' + e; } })();");
        return form->ElementValue("probe").str();
    }
    // Waits until what the page has started has had its turn: every picture
    // loaded or failed, then one more task.
    void Settle()
    {
        EXPECT_TRUE(PumpUntil([&] {
            return Probe("Array.prototype.every.call(document.images, function (i) { return i.complete; })") == "true";
        }));
        ++settles;
        const std::string token = "settled" + std::to_string(settles);
        Run("setTimeout(function () { document.getElementById('probe').value = '" + token + "'; }, 0);");
        EXPECT_TRUE(PumpUntil([&] { return form->ElementValue("probe").str() == token; }));
    }

    std::unique_ptr<TRecordingForm> form;
    fs::path outside;
    int settles = 0;
};

// What is wrong with the markup an element holds: anything outside the
// article's few elements and attributes, a box out of the flow, an address
// that is neither a page command nor a picture beside the page.
const char* const kInspect = R"((function (holder) {
  var bad = [];
  var all = holder.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    if (e.namespaceURI !== 'http://www.w3.org/1999/xhtml' ||
        /^(script|style|iframe|frame|object|embed|svg|math|form|input|button|meta|base|link|template|noscript|video|audio|source|details|marquee|textarea|select)$/i.test(e.localName)) {
      bad.push('<' + e.localName + '>');
    }
    for (var j = 0; j < e.attributes.length; j++) {
      var n = e.attributes[j].name.toLowerCase(), v = e.attributes[j].value;
      if (/^on/.test(n) || n === 'id' || n === 'name' || n === 'class' || n === 'srcdoc' || n === 'formaction' ||
          (n === 'href' && !/^\$[A-Z_]+\d+(_\d+)?$/i.test(v)) ||
          (n === 'src' && (/:/.test(v) && !/^data:image\//.test(v)))) {
        bad.push(e.localName + '@' + n + '=' + v);
      }
    }
    var style = getComputedStyle(e);
    if (style.position !== 'static' || style.transform !== 'none' || parseFloat(style.marginTop) < 0) {
      bad.push(e.localName + ' ' + style.position + ' ' + style.transform + ' ' + style.marginTop);
    }
  }
  var again = new DOMParser().parseFromString(holder.innerHTML, 'text/html').body.querySelectorAll('*');
  for (var k = 0; k < again.length; k++) {
    if (/^(script|style|iframe|svg|math|img)$/.test(again[k].localName) && again[k].attributes.length &&
        Array.prototype.some.call(again[k].attributes, function (a) { return /^on/i.test(a.name); })) {
      bad.push('reparsed ' + again[k].localName);
    }
  }
  return bad.join(' | ');
}))";

TEST_F(PageMarkup, NoServerMarkupRunsOnAnyPageAndItsTextStillShows)
{
    for (const TMarkupCall& c : kCalls) {
        SCOPED_TRACE(std::string(c.page) + " " + c.call);
        ASSERT_NO_FATAL_FAILURE(Open(c.form, c.page));
        const std::string holder = std::string("document.querySelector('") + c.holder + "')";
        const std::string title = Probe("document.title");
        for (const THostile& h : kHostile) {
            SCOPED_TRACE(h.name);
            const std::size_t commandsBefore = form->commands.size();
            Run(Replace(c.call, "MARKUP", Literal(kBefore + h.markup + kAfter)));
            // Every link and button of what arrived is clicked, every
            // animation has its turn.
            Run("(function (h) { var a = h.querySelectorAll('a, button, input, svg, text');"
                " for (var i = 0; i < a.length; i++) {"
                "   a[i].dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));"
                "   a[i].dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true})); } })(" +
                holder + ");");
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_EQ(Probe("window.__pwned"), "undefined");
            EXPECT_EQ(Probe("document.title"), title);
            EXPECT_EQ(Probe("document.baseURI.indexOf('file:')"), "0");
            EXPECT_EQ(Probe("document.getElementById('hidCurrPage') ? document.getElementById('hidCurrPage').value : ''"),
                "");
            const std::string text = Probe(holder + ".textContent");
            EXPECT_NE(text.find("董事会公告正文甲"), std::string::npos) << text;
            if (!h.swallowsTheRest) {
                EXPECT_NE(text.find("特此公告乙"), std::string::npos) << text;
            }
            EXPECT_EQ(Probe(std::string(kInspect) + "(" + holder + ")"), "");
            // The page stays where it was: nothing sent, nothing loaded.
            EXPECT_EQ(form->commands.size(), commandsBefore) << form->commands.back();
            EXPECT_EQ(Probe("location.pathname.split('/').pop()"), c.page);
        }
        EXPECT_EQ(Probe("window.__violations.join(', ')"), "") << "the pages' own work breaks no rule of the page";
    }
}

// Server texts that are no markup (names, titles, figures) stay text on
// every page that writes them, however they look.
TEST_F(PageMarkup, ServerTextStaysTextOnEveryPage)
{
    const std::string h = "<img src=x onerror=window.__pwned=1><b>粗</b>";
    const std::string t = Literal(h);
    const struct {
        const char* form;
        const char* page;
        std::string calls;
    } pages[] = {
        {"TfrmStockPageDialog", "VelGgxq.html",
            "LoadZhListData([{_C: '600000', _N: " + t + ", _SPJ: " + t + ", _LJZF: " + t + "}], [{_C: '600519', _N: " +
                t + "}], 'lszh');LoadZhListData([], [{_C: '600519', _N: " + t + "}], 'lstj');"
                "LoadGgxqInfo(" + Literal("EN" + h + ",600000," + h + std::string(39, ',')) + ");"
                "LoadCpclDetailZHData([{_D: " + t + ", _F: '0', _JYCW: " + t + ", _JYMRJ: " + t + "}]);"},
        {"TfrmAssetManageDialog", "VelZcglq.html",
            "LoadCCZQData([{_C: '600000', _K: " + t + ", _N: " + t + ", _SL: " + t + ", _CBJ: " + t + ", _SJ: " + t +
                "}]);UpdateSJ([{_C: '600000', _K: " + t + ", _N: " + t + ", _SL: " + t + ", _SPJ: " + t + "}]);"},
        {"TfrmCzclPage", "VelCzcl.html",
            "UpdateCpclDetailTitle(" + t + ", " + t + ");LoadZhbjTJData([{_C: '600000', _N: " + t + ", _S: " + t +
                ", _MRJ: " + t + ", _SY: " + t + "}]);"},
        {"TfrmDjbgPage", "Djbg.html",
            "InitSubPage(1,1);LoadNewsList([{_D: " + t + ", _F: '1', _ID: '102_1', _T: " + t +
                "}]);LoadNewsDetail([{_C: '', _D: " + t + ", _T: " + t + "}]);"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        ASSERT_NO_FATAL_FAILURE(Open(p.form, p.page));
        Run(p.calls);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_EQ(Probe("window.__pwned"), "undefined");
        EXPECT_EQ(Probe("document.querySelectorAll('body img').length + Array.prototype.filter.call("
                        "document.querySelectorAll('b'), function (b) { return b.textContent === '粗'; }).length"),
            "0");
        EXPECT_NE(Probe("document.body.textContent").find(h), std::string::npos);
    }
}

TEST_F(PageMarkup, TheStockPageShowsAHostileArticleCleaned)
{
    ASSERT_NO_FATAL_FAILURE(Open("TfrmStockPageDialog", "VelGgxq.html"));
    std::string all;
    for (const THostile& h : kHostile)
        all += h.markup;
    Run("LoadCompanyNews([{_C: " + Literal("<a href='$NEWS_102_41'>600000 浦发银行 三季报" + std::string(kHostile[0].markup) +
                                           "</a>") +
        ", _ID: '41', _T: ''}]);");
    Run("LoadZHDetail(" + Literal(kBefore + all + kAfter) + "); SetXGBGScroll();");
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(Probe("window.__pwned"), "undefined");
    EXPECT_NE(Probe("document.getElementById('ggNewsRows').textContent").find("三季报"), std::string::npos);
    // Nothing covers the page: the head of the page is still what a
    // point on it finds.
    EXPECT_EQ(Probe("(function () { var r = document.getElementById('ggName').getBoundingClientRect();"
                    " return document.elementFromPoint(r.left + 2, r.top + 2).id; })()"),
        "ggName");
    // A picture that does not load (the hostile ones point at files the
    // page folder does not have) is not left as a broken-picture mark.
    PumpUntil([&] { return Probe("Array.prototype.every.call(document.querySelectorAll('#ggArticle img'),"
                                 " function (i) { return i.complete; })") == "true"; },
        5000);
    EXPECT_EQ(Probe("Array.prototype.filter.call(document.querySelectorAll('#ggArticle img'),"
                    " function (i) { return i.getClientRects().length > 0 && i.naturalWidth === 0; }).length"),
        "0");
    WaitForPaint();
    EXPECT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("pagemarkup-stockpage-hostile.png"), 10000));
}

TEST_F(PageMarkup, AServerLinkSendsOnlyTheCommandsItsKindIsFor)
{
    ASSERT_NO_FATAL_FAILURE(Open("TfrmCzclPage", "VelCzcl.html"));
    auto sends = [&](const std::string& click) {
        const std::size_t before = form->commands.size();
        const std::size_t asked = form->navigations.size();
        Run(click);
        // A followed link reaches the program as an address; a command then
        // reaches the dispatcher or is held back.
        PumpUntil([&] { return form->navigations.size() > asked; }, 3000);
        Settle();
        return form->commands.size() > before ? form->commands.back() : std::string("(none)");
    };
    // Cleaned markup keeps the links of its kind.
    Run("LoadCpclDetailZHData([{_C: '600519', _F: '0', _JYCW: '100', _JYMRJ: '10.5', _N: " +
        Literal("<a href='$FUN_RECOMMENDED_STOCKINFO600519'>贵州茅台</a><a href='$FUN_TC'>交易</a>") + "}]);");
    EXPECT_EQ(sends("document.querySelector('#czRecommended a[href]').click();"), "$FUN_RECOMMENDED_STOCKINFO600519");
    EXPECT_EQ(Probe("document.querySelectorAll('#czRecommended a[href]').length"), "1");
    EXPECT_EQ(sends("document.querySelectorAll('#czRecommended a')[1].click();"), "(none)");

    // Links that got past the cleaner (put in as they came): the program
    // still takes from a followed link only what such a link is for.
    const struct {
        const char* href;
        const char* command;
    } links[] = {
        {"$FUN_TC", "(none)"},
        {"$FUN_ZCGLQ", "(none)"},
        {"$FUN_CALC", "(none)"},
        {"$SELECTNEWS_ALL", "(none)"},
        {"$FUN_STOCKINFO60x519", "(none)"},
        {"$NEWS_101_5_9", "(none)"},
        {"$NEWS_101_1234567890", "(none)"},
        {"http://127.0.0.1:9/$FUN_TC", "(none)"},
        {"$NEWS_101_5", "$NEWS_101_5"},
        {"$fun_stockinfo600000", "$FUN_STOCKINFO600000"},
        {"$FUN_RECOMMENDED_STOCKINFO600519", "$FUN_RECOMMENDED_STOCKINFO600519"},
    };
    for (const auto& l : links) {
        SCOPED_TRACE(l.href);
        Run(std::string("var raw = document.createElement('a'); raw.id = 'raw'; raw.href = '") + l.href +
            "'; raw.textContent = 'x'; document.body.appendChild(raw);");
        EXPECT_EQ(sends("document.getElementById('raw').click(); document.getElementById('raw').remove();"), l.command);
    }
    // The page's own button still sends its command, from script.
    EXPECT_EQ(sends("document.getElementById('czTc').click();"), "$FUN_TC");

    // The stock page and a news page hold their links to their own kinds.
    ASSERT_NO_FATAL_FAILURE(Open("TfrmStockPageDialog", "VelGgxq.html"));
    Run("LoadCompanyNews([{_C: " + Literal("<a href='$NEWS_102_41'>三季报</a>") + ", _ID: '41', _T: ''}]);");
    EXPECT_EQ(sends("document.querySelector('#ggNewsRows a[href]').click();"), "$NEWS_102_41");
    Run("var raw = document.createElement('a'); raw.id = 'raw'; raw.href = '$FUN_RECOMMENDED_STOCKINFO600519';"
        " raw.textContent = 'x'; document.body.appendChild(raw);");
    EXPECT_EQ(sends("document.getElementById('raw').click();"), "(none)");
    ASSERT_NO_FATAL_FAILURE(Open("TfrmDjbgPage", "Djbg.html"));
    Run("LoadNewsDetail([{_C: " + Literal("<p>见<a href='$NEWS_102_5'>前文</a>与<a href='$FUN_STOCKINFO600000'>个股</a></p>") +
        ", _D: '', _T: 't'}]);");
    EXPECT_EQ(sends("document.querySelector('#npArticleBody a[href]').click();"), "$NEWS_102_5");
    EXPECT_EQ(Probe("document.querySelectorAll('#npArticleBody a[href]').length"), "1");
}

TEST_F(PageMarkup, APageReadsOnlyItsOwnFolderAndTheChartFiles)
{
    ASSERT_NO_FATAL_FAILURE(Open("TfrmStockPageDialog", "VelGgxq.html"));
    const std::string outsideUri = "file://" + outside.string();
    const struct {
        std::string path;
        bool readable;
    } files[] = {
        {"../../data/day/chart.xml", true},
        {"js/velkit.js", true},
        {"../../conf.dat", false},
        {"../../data/test.db", false},
        {"../../data/day/chart.xml/../../../conf.dat", false},
        {outsideUri, false},
        {"file:///etc/hostname", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        Run("window.__read = ''; (function () { var r = new XMLHttpRequest(); r.open('GET', " + Literal(f.path) +
            "); r.onload = function () { window.__read = 'read ' + r.responseText.length; };"
            " r.onerror = function () { window.__read = 'refused'; }; r.send(); })();");
        ASSERT_TRUE(PumpUntil([&] { return Probe("window.__read") != ""; }));
        EXPECT_EQ(Probe("window.__read").rfind("read", 0) == 0, f.readable) << Probe("window.__read");
        Run("window.__fetched = ''; fetch(" + Literal(f.path) +
            ").then(function (r) { return r.text(); }).then(function (t) { window.__fetched = 'read ' + t.length; },"
            " function () { window.__fetched = 'refused'; });");
        ASSERT_TRUE(PumpUntil([&] { return Probe("window.__fetched") != ""; }));
        if (!f.readable) {
            EXPECT_EQ(Probe("window.__fetched"), "refused");
        }
    }
}

// A listener on the loopback address that counts the connections it takes.
struct TListener {
    GSocketService* service = g_socket_service_new();
    guint16 port = 0;
    int connections = 0;
    TListener()
    {
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
            G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
        if (bound != nullptr) {
            port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        g_signal_connect(service, "incoming",
            G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, gpointer self) {
                ++static_cast<TListener*>(self)->connections;
                return FALSE;
            }),
            this);
        g_socket_service_start(service);
    }
    ~TListener()
    {
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
    }
};

TEST_F(PageMarkup, APageReachesNoNetworkAddress)
{
    TListener listener;
    ASSERT_NE(listener.port, 0);
    const std::string at = "http://127.0.0.1:" + std::to_string(listener.port) + "/";
    for (const auto& [formName, page] : {std::pair{"TfrmStockPageDialog", "VelGgxq.html"},
             std::pair{"TfrmCzclPage", "VelCzcl.html"}, std::pair{"TfrmDjbgPage", "Djbg.html"}}) {
        SCOPED_TRACE(page);
        ASSERT_NO_FATAL_FAILURE(Open(formName, page));
        // Every way a script reaches an address, each reporting when it gave up.
        Run("window.__tries = []; var at = " + Literal(at) + "; function gave(what) { window.__tries.push(what); }"
            "var x = new XMLHttpRequest(); x.open('GET', at + 'xhr'); x.onerror = function () { gave('xhr'); }; x.send();"
            "fetch(at + 'fetch').catch(function () { gave('fetch'); });"
            "var i = new Image(); i.onerror = function () { gave('img'); }; i.src = at + 'img.png';"
            "var s = document.createElement('script'); s.onerror = function () { gave('script'); }; s.src = at + 'x.js';"
            " document.head.appendChild(s);"
            "var l = document.createElement('link'); l.rel = 'stylesheet'; l.onerror = function () { gave('css'); };"
            " l.href = at + 'x.css'; document.head.appendChild(l);"
            "try { var w = new WebSocket('ws://127.0.0.1:' + " + std::to_string(listener.port) +
            " + '/'); w.onerror = function () { gave('ws'); }; } catch (e) { gave('ws'); }"
            "try { navigator.sendBeacon(at + 'beacon', 'x'); } catch (e) { } gave('beacon');");
        ASSERT_TRUE(PumpUntil([&] { return Probe("window.__tries.length") == "7"; })) << Probe("window.__tries");
        // A navigation is reported to the form and never loaded.
        const std::size_t asked = form->navigations.size();
        Run("location.href = " + Literal(at + "page") + ";");
        ASSERT_TRUE(PumpUntil([&] { return form->navigations.size() > asked; }));
        EXPECT_EQ(form->navigations.back(), at + "page");
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_EQ(Probe("location.pathname.split('/').pop()"), page);
        // The test's own connection comes after any the page made: once it
        // is taken, every earlier one was.
        GSocketClient* client = g_socket_client_new();
        GSocketConnection* mine =
            g_socket_client_connect_to_host(client, "127.0.0.1", listener.port, nullptr, nullptr);
        ASSERT_NE(mine, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return listener.connections > 0; }));
        EXPECT_EQ(listener.connections, 1) << "the page connected";
        g_object_unref(mine);
        g_object_unref(client);
        listener.connections = 0;
    }
}

}  // namespace
