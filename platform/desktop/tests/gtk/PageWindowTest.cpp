#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakePointer.h"
#include "GtkTestSupport.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/WebBrowser.h"

namespace {

// Counts the presses the page sees; holds a link aimed at a new window.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
document.addEventListener('mousedown', function () {
  var n = document.getElementById('presses'); n.value = String(Number(n.value) + 1);
});
</script></head>
<body style="margin:0">
<input type="text" id="presses" value="0" style="margin-top:100px">
<a id="blank" href="$NEWS_101_7|新窗口" target="_blank">新窗口</a>
</body></html>)";

// A form as the login form is made: borderless, its page fills it, and its
// top 30 pixels but the last 60 are the drag strip.
struct PageWindow : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        Application->Initialize();
        form = std::make_unique<TForm>();
        form->SetBorderStyle(bsNone);
        form->SetBounds(100, 100, 400, 300);
        form->SetDragStrip(30, 60);
        browser = std::make_unique<TCppWebBrowser>(form.get());
        browser->SetAlign(alClient);
        form->Show();
        bool loaded = false;
        browser->View().OnDocumentComplete = [&](TWebView*, const std::string&) { loaded = true; };
        ASSERT_TRUE(browser->Navigate(pages.Write("VelLogin.html", kPage)));
        ASSERT_TRUE(PumpUntil([&] { return loaded; }));
        browser->View().OnDocumentComplete = nullptr;
        browser->View().OnBeforeNavigate2 = [this](TWebView*, const std::string& url, bool& cancel) {
            asked.push_back(url);
            cancel = url.find('$') != std::string::npos;
        };
    }
    void TearDown() override
    {
        browser.reset();
        form.reset();
        GtkFixture::TearDown();
    }
    std::string Presses() { return browser->View().GetElementValue("presses", false); }

    PageFolder pages;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TCppWebBrowser> browser;
    std::vector<std::string> asked;
};

TEST_F(PageWindow, ADragInTheStripOfAPageThatFillsItsFormMovesTheWindow)
{
    if (!FakePointerAvailable())
        GTEST_SKIP() << "the X server has no test extension";
    ASSERT_TRUE(PumpUntil([&] { return form->Left() == 100 && form->Top() == 100; }));

    // Pressed in the strip, on the page: the window follows the pointer and
    // the page never hears of it.
    FakePointerMoveTo(150, 110);
    FakePointerButton(true);
    for (int step = 1; step <= 4; ++step)
        FakePointerMoveTo(150 + 30 * step, 110 + 20 * step);
    FakePointerButton(false);
    EXPECT_TRUE(PumpUntil([&] { return form->Left() == 220 && form->Top() == 180; }))
        << "the window is at " << form->Left() << "," << form->Top();
    EXPECT_EQ(Presses(), "0");

    // Right of the strip's end and below it the page has its presses, and
    // the window stays.
    struct Case {
        int x, y;
    } cases[] = {{220 + 370, 180 + 10}, {220 + 200, 180 + 150}};
    int seen = 0;
    for (const Case& c : cases) {
        FakePointerMoveTo(c.x, c.y);
        FakePointerButton(true);
        FakePointerButton(false);
        ++seen;
        EXPECT_TRUE(PumpUntil([&] { return Presses() == std::to_string(seen); })) << c.x << "," << c.y;
    }
    EXPECT_EQ(form->Left(), 220);
    EXPECT_EQ(form->Top(), 180);
}

TEST_F(PageWindow, ALinkAimedAtANewWindowIsAskedAboutAndOpensNone)
{
    ASSERT_TRUE(browser->View().RunScript("document.getElementById('blank').click();"));
    ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, std::vector<std::string>{pages.Gbk() + "$NEWS_101_7|新窗口"});
    EXPECT_FALSE(browser->Busy());
    EXPECT_EQ(Presses(), "0") << "the page shown stays";
}

TEST_F(PageWindow, AReadThePageDoesNotAnswerEndsWhenTheClockPassesFiveSeconds)
{
    TTestClock clock(TSystemTime{2024, 5, 4, 17, 9, 30, 0, 0});
    SetClock(&clock);
    // The page is busy for a while of real time, so the read's answer comes
    // only after it; the clock of the read moves only at the test's word.
    ASSERT_TRUE(browser->View().RunScript("var t = Date.now(); while (Date.now() - t < 3000) {}"));
    bool readReturned = false, waitingAt4999 = false;
    HWND mover = 0;
    mover = CreateMessageWindow([&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_USER + 1) {
            clock.Advance(4999);
            PostMessage(mover, WM_USER + 2, 0, 0);
        } else {
            waitingAt4999 = !readReturned;
            clock.Advance(1);
        }
    });
    PostMessage(mover, WM_USER + 1, 0, 0);
    const std::string value = Presses();
    readReturned = true;
    DestroyMessageWindow(mover);
    SetClock(nullptr);
    EXPECT_TRUE(waitingAt4999) << "the read still waited at 4999 ms";
    EXPECT_EQ(value, "") << "the read gave up at 5000 ms, before the page could answer";
}

}  // namespace
