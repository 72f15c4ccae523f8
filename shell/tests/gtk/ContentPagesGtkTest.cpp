// The content page forms in a real browser view, from a program folder whose
// path holds a blank and Chinese characters, over a recording stand-in page
// (the real pages are data files of their own): every script the forms run
// is valid script there, texts with quotes, backslashes, "</script>" and
// line breaks arrive as the very texts, clicks on links, the pager and the
// date filter come back as commands with the values the page holds, and the
// audio file the loopback data centre packs plays in the view.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "pages/CzclPage.h"
#include "pages/NewsPage.h"
#include "pages/tests/FakePageServices.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/PageFolder.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/encoders/KSContentGen.h"

namespace fs = std::filesystem;

namespace {

// One page for every content page: each function the forms call writes its
// call into the log, and keeps what a test reads back in elements of its
// own; a script error lands in #errors.
const char* const kStandIn = R"(<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8">
<link rel="stylesheet" href="css/vel.css">
<script>
window.onerror = function (m) { document.getElementById('errors').textContent += m + ';'; };
function log(name, args) {
  var parts = [];
  for (var i = 0; i < args.length; i++)
    parts.push(typeof args[i] === 'string' ? "'" + args[i] + "'" : JSON.stringify(args[i]));
  var p = document.getElementById('log');
  p.textContent += name + '(' + parts.join(',') + ')\n';
}
function put(id, text) { document.getElementById(id).textContent = text; }
function InitSubPage() { log('InitSubPage', arguments); }
function LoadNewsList(list) {
  log('LoadNewsList', [list === '' ? '' : list.length + ' titles']);
  var ul = document.getElementById('list');
  ul.innerHTML = '';
  var titles = [];
  for (var i = 0; list !== '' && i < list.length; i++) {
    var a = document.createElement('a');
    a.href = '$NEWS_' + list[i]._ID;
    a.textContent = list[i]._T + ' ' + list[i]._D;
    var li = document.createElement('li');
    li.appendChild(a);
    ul.appendChild(li);
    titles.push(list[i]._T);
  }
  put('titles', titles.join('|'));
}
function LoadNewsDetail(d) {
  log('LoadNewsDetail', [d === '' ? '' : d[0]._T]);
  put('article', d === '' ? '' : d[0]._C);
  document.getElementById('articleText').value = d === '' ? '' : d[0]._C;
}
function SetLastSelectedNews() { log('SetLastSelectedNews', arguments); put('selected', arguments[0]); }
function SetYYPlayFlag() { log('SetYYPlayFlag', arguments); }
function SetCurrAudio(folder) {
  log('SetCurrAudio', arguments);
  if (!folder) return;
  var a = document.getElementById('audio');
  a.oncanplaythrough = function () { put('audioState', 'ready ' + Math.round(a.duration * 10) / 10); };
  a.onerror = function () { put('audioState', 'error'); };
  a.src = folder + 'audio.mp3';
  a.load();
}
function UpdateCpclDetailTitle(date, title) { log('UpdateCpclDetailTitle', arguments); put('czclTitle', date + ' ' + title); }
function LoadZHDetail(text) { log('LoadZHDetail', [text.length + ' chars']); put('article', text); }
function SetCzclZHDetailScroll() { log('SetCzclZHDetailScroll', arguments); }
function LoadCpclDetailZHData(j) { log('LoadCpclDetailZHData', [j === undefined ? 'none' : j === '' ? '' : j.length + ' rows']); }
function LoadZhbjTJData(j) { log('LoadZhbjTJData', [j === '' ? '' : j.length + ' rows']); }
function UpdateZhbjTJData(j) { log('UpdateZhbjTJData', [j === '' ? '' : j.length + ' rows']); }
function UpdateZhbjTotal() { log('UpdateZhbjTotal', arguments); }
function InitPie(id, j) { log('InitPie', [id, j === '' ? '' : j.length + ' parts']); }
function RefreshPie(id, j) { log('RefreshPie', [id, j === '' ? '' : j.length + ' parts']); }
function initBreakLine() { log('initBreakLine', arguments); }
function changeBreakLine() { log('changeBreakLine', arguments); }
function freeChart() { log('freeChart', arguments); }
function freePie() { log('freePie', arguments); }
function ClearScrollTitle() { log('ClearScrollTitle', arguments); }
function go(command) { location.href = command; }
</script></head><body><div class="vel-page">
<div class="vel-header"><h1 class="vel-title">替身页面</h1><span class="vel-subtitle" id="czclTitle"></span></div>
<div class="vel-row vel-grow"><div class="vel-card vel-grow"><ul id="list"></ul><p id="article"></p></div>
<div class="vel-card vel-grow"><pre id="log" style="font-size:11px;white-space:pre-wrap"></pre></div></div>
<p>出错：<span id="errors"></span> 选中：<span id="selected"></span> 音频：<span id="audioState"></span></p>
<p id="titles" style="display:none"></p><audio id="audio"></audio>
<input type="hidden" id="articleText" value=""><input type="hidden" id="hidCurrPage" value=""><input type="hidden" id="hidSELECTDATE" value="">
</div></body></html>)";

struct ContentPageWindows : PageKitFixture {
    void SetUp() override
    {
        PageKitFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be checked again here
        // before the page folder is used.
        if (IsSkipped())
            return;
        // The three forms open different file names, and each gets the same page. The text is
        // converted because the page declares utf-8 as its charset.
        for (const char* file : {"Djbg.html", "Jrsd.html", "VelCzcl.html"})
            std::ofstream(kit / file, std::ios::binary) << GbkToUtf8(kStandIn);
        // Recorded as "3101 class offset count filter", the order the expected strings below rely
        // on. The handlers only note the call and return 1, so no reply ever follows by itself.
        services.OnSendNewsTitleData = [this](int c, int offset, int count, int filter) {
            requests.push_back("3101 " + std::to_string(c) + " " + std::to_string(offset) + " " +
                std::to_string(count) + " " + std::to_string(filter));
            return 1;
        };
        services.OnSendNewsData = [this](int c, int id) {
            requests.push_back("3102 " + std::to_string(c) + " " + std::to_string(id));
            return 1;
        };
        services.OnSendRecommendedData = [this](const AnsiString& day) {
            requests.push_back("3105 " + day.str());
            return 1;
        };
        // Opening a stock is recorded in the same list as the data requests, so Send can wait for
        // either kind.
        services.OnOpenStockPage = [this](const AnsiString& code, int kind) {
            requests.push_back("stock " + code.str() + " " + std::to_string(kind));
        };
    }
    void TearDown() override
    {
        // KSVar outlives the test, so titles and versions are emptied for each news class;
        // otherwise the next form would load with this test's titles and send other requests.
        for (uint32_t c : CKSVar::kNewsClasses) {
            KSVar.ReplaceNewsTitles(c, {});
            KSVar.SetNewsVersion(c, 0);
        }
        PageKitFixture::TearDown();
    }
    // Loads the form's page and returns once it is loaded and visible. A failed wait leaves only
    // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. Titles must be in
    // KSVar before the call, since the tests expect the list and the first article request as soon
    // as it returns.
    template <typename Form> void Show(Form& form, int left)
    {
        form.SetBounds(left, 40, 732, 443);
        form.Show();
        form.LoadPage("", 0);
        ASSERT_TRUE(PumpUntil([&] { return !form.PageControl.Loading && form.webBrowser->Visible(); }));
    }
    // The page navigates to command; waits for the request it makes.
    void Send(TWebPageForm& form, const std::string& script, const std::string& request)
    {
        // The count is taken before the script runs, and the wait is for growth rather than for a
        // certain text. A request equal to an earlier one is thus still noticed, and a wrong one
        // fails at the comparison with its text instead of timing out.
        const std::size_t before = requests.size();
        ASSERT_EQ(form.RunScript(script), 1);
        ASSERT_TRUE(PumpUntil([&] { return requests.size() > before; })) << script;
        EXPECT_EQ(requests.back(), request) << script;
    }
    // Fills KSVar with titles of one class in the order given; the first becomes the selected one
    // when a news page loads. All share one date, so a test that depends on the date builds its
    // own records.
    static void Titles(uint32_t newsClass, std::vector<std::pair<uint32_t, std::string>> titles)
    {
        std::vector<CLSNewsTitlesData> records;
        for (auto& [id, title] : titles) {
            CLSNewsTitlesData r;
            r.id = id;
            r.newsClass = static_cast<int32_t>(newsClass);
            r.title = title;
            r.date = "2024-01-02";
            records.push_back(std::move(r));
        }
        KSVar.SetNewsVersion(newsClass, 30);
        KSVar.ReplaceNewsTitles(newsClass, std::move(records));
    }

    // Declared before services, so it is destroyed after the handlers that write to it.
    std::vector<std::string> requests;
    TFakePageServices services;
};

TEST_F(ContentPageWindows, ANewsPagesTextsArriveAsTheyAreAndItsClicksComeBackAsCommands)
{
    // A single quote, double quotes, a backslash and a closing script tag: each could end a string
    // or the script block early if it reached the page unescaped.
    const std::string odd = "它's \"引号\" \\反斜杠 </script> 结尾";
    Titles(102, {{901, "北向资金" + std::string("'") + "回流"}, {900, odd}, {899, "第三条"}});
    TfrmNewsPage page(*FindNewsPage(kPageDjbg), services);
    ASSERT_NO_FATAL_FAILURE(Show(page, 40));
    EXPECT_EQ(page.ElementValue("errors", true), "");
    EXPECT_EQ(page.ElementValue("titles", true), "北向资金'回流|" + odd + "|第三条");
    // Class and id joined by an underscore: the first title, 901 of class 102, is selected without
    // a click.
    EXPECT_EQ(page.ElementValue("selected", true), "102_901");
    // The whole list is compared: with titles already held, loading asks for the first article and
    // sends no title request.
    EXPECT_EQ(requests, std::vector<std::string>{"3102 102 901"});

    // A click on the second title, then its article with line breaks.
    ASSERT_NO_FATAL_FAILURE(Send(page, "document.querySelectorAll('#list a')[1].click();", "3102 102 900"));
    // Stored under 900, the title just clicked, and then pushed to the page as a reply would be.
    KSVar.UpdateNewsDetail(102, 900, "第一段\r\n第二段 '引' \\ </script>", "", "2024-01-02", 0, 0, 0);
    page.UpdateNewsContentData();
    // Read from the hidden input rather than the paragraph, so that the line break can be compared
    // character for character.
    EXPECT_EQ(page.ElementValue("articleText"), "第一段\r\n第二段 '引' \\ </script>");
    EXPECT_EQ(page.ElementValue("errors", true), "");

    // The pager: the value the page holds comes back with the command.
    ASSERT_NO_FATAL_FAILURE(
        Send(page, "document.getElementById('hidCurrPage').value='3';go('$btnSubPage');", "3101 102 24 12 0"));
    // The offset in the request above follows from this page number: (3 - 1) * 12 = 24, with 12
    // titles asked for and no date filter (0).
    EXPECT_EQ(page.PageControl.CurrentPage, 3);
    // Pushes the list again while page 3 is current; the check after the snapshot is that this
    // raises no script error.
    page.UpdateNewsListData();
    WaitForPaint();
    ASSERT_TRUE(SaveWebViewSnapshot(page.webBrowser->View(), ArtefactPath("content-news-standin.png"), 10000));
    EXPECT_EQ(page.ElementValue("errors", true), "");
}

// Follows the strategy form from its first item to the recommendations of that item's day, then
// sends it stock and date commands from the page.
TEST_F(ContentPageWindows, TheStrategyPagesTextsAndCommandsInARealView)
{
    const std::string title = "今日'策略\\ </script>";
    // Built by hand because the item's date matters here: it comes back as the day in the
    // recommendation request.
    std::vector<CLSNewsTitlesData> records(1);
    records[0].id = 5;
    records[0].newsClass = 101;
    records[0].title = title;
    records[0].date = "2012-03-05";
    KSVar.SetNewsVersion(101, 9);
    KSVar.ReplaceNewsTitles(101, std::move(records));
    TfrmCzclPage page(services);
    ASSERT_NO_FATAL_FAILURE(Show(page, 60));
    EXPECT_EQ(requests, std::vector<std::string>{"3102 101 5"});
    KSVar.UpdateNewsDetail(101, 5, "一行\r\n二行'\\", "", "2012-03-05", 0, 0, 0);
    page.UpdateNewsContentData();
    page.UpdateRecommendedData();
    EXPECT_EQ(page.ElementValue("czclTitle", true), "2012-03-05 " + title);
    // Unlike the news article above, this text is expected without its line break, while the quote
    // and backslash stay.
    EXPECT_EQ(page.ElementValue("article", true), "一行二行'\\");
    // The day is the item's date without dashes: 2012-03-05 becomes 20120305. Loading sent only
    // the article request, so this one comes from the updates above.
    EXPECT_EQ(requests.back(), "3105 20120305");

    ASSERT_NO_FATAL_FAILURE(Send(page, "go('$FUN_STOCKINFO600000');", "stock 600000 0"));
    // The command is recognised behind a leading folder too. The recommended form of the link
    // gives kind 1, the plain one above kind 0.
    ASSERT_NO_FATAL_FAILURE(Send(page, "location.href='sub/$FUN_RECOMMENDED_STOCKINFO600036';", "stock 600036 1"));
    // The date travels in the hidden field, not in the command. It arrives as the filter, with
    // offset 0 and a count of 1, as this page shows a single item.
    ASSERT_NO_FATAL_FAILURE(Send(page, "document.getElementById('hidSELECTDATE').value='20120305';go('$SELECTDATE');",
        "3101 101 0 1 20120305"));
    EXPECT_EQ(page.ElementValue("errors", true), "");
    WaitForPaint();
    ASSERT_TRUE(SaveWebViewSnapshot(page.webBrowser->View(), ArtefactPath("content-czcl-standin.png"), 10000));
}

TEST_F(ContentPageWindows, TodaysViewHandsOverAnAudioFolderWhoseFilePlays)
{
    Titles(100, {{78, "有音频"}});
    // The folder is named after the article id, so 78 has to match the title above and the detail
    // below. The file is written before the update that makes the page load it.
    const fs::path folder = fs::path(GbkToUtf8(pages.Gbk())) / "tmp/78";
    fs::create_directories(folder);
    std::ofstream(folder / kKSArticleAudioName, std::ios::binary) << KSArticleAudio();
    TfrmNewsPage page(*FindNewsPage(kPageJrsd), services);
    ASSERT_NO_FATAL_FAILURE(Show(page, 80));
    // The last argument is 1 here and 0 in the tests whose articles have no audio.
    KSVar.UpdateNewsDetail(100, 78, "正文", "", "2024-01-02", 0, 0, 1);
    page.UpdateNewsContentData();
    // Both the ready and the error handler fill this text, so a file that cannot be loaded ends
    // the wait at once and shows up as "error" in the next check.
    ASSERT_TRUE(PumpUntil([&] { return !page.ElementValue("audioState", true).IsEmpty(); }));
    // The page rounds the duration to tenths of a second, so any length from 0.55 up to just under
    // 0.65 reads as 0.6.
    EXPECT_EQ(page.ElementValue("audioState", true), "ready 0.6");
    EXPECT_EQ(page.ElementValue("errors", true), "");
}

}  // namespace
