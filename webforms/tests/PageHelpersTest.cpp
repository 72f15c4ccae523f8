// The pieces every page form shares: command extraction under a program
// folder whose path holds Chinese and a blank, script-call texts, number
// texts, and the helpers that place browsers and paint the waiting panel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"

namespace {

// A program folder the tests name but never touch: GBK, with a blank.
const std::string kChineseFolder = "/opt/岚枢 程序/";

// The program folder is global to the process, so TearDown replaces it to keep the Chinese path
// out of the tests that follow.
struct ProgramFolder : ::testing::Test {
    void SetUp() override { SetProgramFolderForTests(kChineseFolder); }
    void TearDown() override { SetProgramFolderForTests(""); }
};

using CommandExtraction = ProgramFolder;

TEST_F(CommandExtraction, PrefixLengthCountsGbkBytesOfThePageFolder)
{
    EXPECT_EQ(PageFolder(), kChineseFolder + "L2Data/html/");
    // "岚枢 程序" is 9 GBK bytes (13 in UTF-8): a count in UTF-8 would cut
    // four bytes into the command.
    EXPECT_EQ(PageFolderLength(), std::string("/opt/").size() + 9 + 1 + std::string("L2Data/html/").size());
}

TEST_F(CommandExtraction, EachFormCutsTheCommandAsTheFormsAlwaysHave)
{
    const std::string pages = PageFolder();
    // Another folder of the same length: the dropped bytes are never compared.
    const std::string sameLength = std::string(pages.size(), 'x');
    // Prefix drops the folder's length and keeps the rest as it stands, so "zcglq/$FUN_ZCGLQ" is
    // no command. PrefixAndDollar then also skips to the dollar sign. Dollar ignores the folder
    // and searches the whole URL, returning it unchanged when there is none. A URL shorter than
    // the prefix, such as "about:blank", gives an empty rest.
    struct Case {
        TCommandForm form;
        std::string url;
        std::string rest;
        bool command;
    } cases[] = {
        {TCommandForm::Prefix, pages + "$btnSubPage", "$btnSubPage", true},
        {TCommandForm::Prefix, pages + "$CMD_X|中文 1", "$CMD_X|中文 1", true},
        {TCommandForm::Prefix, pages + "zcglq/$FUN_ZCGLQ", "zcglq/$FUN_ZCGLQ", false},
        {TCommandForm::Prefix, sameLength + "$BTN_OK", "$BTN_OK", true},
        {TCommandForm::Prefix, pages + "Djbg.html", "Djbg.html", false},
        {TCommandForm::Prefix, "about:blank", "", false},
        {TCommandForm::Prefix, pages, "", false},
        {TCommandForm::PrefixAndDollar, pages + "zcglq/$FUN_ZCGLQ", "$FUN_ZCGLQ", true},
        {TCommandForm::PrefixAndDollar, pages + "$FUN_BUY_1", "$FUN_BUY_1", true},
        {TCommandForm::PrefixAndDollar, pages + "VelZcglq.html", "VelZcglq.html", false},
        {TCommandForm::PrefixAndDollar, "file:///x", "", false},
        {TCommandForm::Dollar, "https://www.velmora.example/agree.aspx?pid=1133$BTN_OK", "$BTN_OK", true},
        {TCommandForm::Dollar, "https://www.velmora.example/agree.aspx", "https://www.velmora.example/agree.aspx",
            false},
        {TCommandForm::Dollar, pages + "$BTN_CACNCEL", "$BTN_CACNCEL", true},
    };
    // The two calls work as a pair: ExtractCommand only cuts, and IsPageCommand decides by what
    // the rest begins with, so a page name such as "Djbg.html" comes back but is not taken for a
    // command.
    for (const Case& c : cases) {
        const AnsiString rest = ExtractCommand(c.form, c.url, PageFolderLength());
        EXPECT_EQ(rest.str(), c.rest) << c.url;
        EXPECT_EQ(IsPageCommand(rest), c.command) << c.url;
    }
}

TEST(Commands, MatchWithoutRegardToCaseAndSplitTheirArguments)
{
    // Upper-cased first, as ExecuteCommand receives its commands. The names compared with it may
    // keep the spelling used in the pages.
    const AnsiString command = AnsiString("$btnSubPage").UpperCase();
    EXPECT_TRUE(CommandIs(command, "$btnSubPage"));
    // CommandIs compares the whole name, so a command that is only the beginning of a longer one
    // does not match.
    EXPECT_FALSE(CommandIs(command, "$btnSubPage2"));
    AnsiString arguments;
    EXPECT_TRUE(CommandStartsWith("$NEWS_102_5531", "$news_", &arguments));
    EXPECT_EQ(arguments, "102_5531");
    // "$NEW" is shorter than the prefix it is tested against, which must give false and not read
    // beyond its end.
    EXPECT_FALSE(CommandStartsWith("$NEW", "$NEWS_", &arguments));
    // Upper-casing leaves the bytes of Chinese characters as they were, even
    // where a second byte looks like a lower-case letter.
    EXPECT_EQ(AnsiString("$q|\x81\x61").UpperCase(), "$Q|\x81\x61");
}

TEST(ScriptTexts, TextArgumentsAreEscapedLiteralsAndTheRestStandsBare)
{
    // JsText adds the surrounding quotes itself. Besides quotes, backslashes and line breaks it
    // escapes the slash of "</", because an HTML parser would otherwise end the script element
    // there.
    struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"black", "'black'"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"line\r\nnext", "'line\\r\\nnext'"},
        {"</script><b>", "'<\\/script><b>'"},
        {"say \"hi\"", "'say \\\"hi\\\"'"},
        // Second bytes that are a backslash or a quote stay with their lead.
        {"乗昞", "'乗昞'"},
        {"黄色", "'黄色'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsText(c.text), c.literal) << c.text;

    // ScriptCall only joins its arguments with commas and closes the call; it quotes nothing. The
    // caller wraps texts in JsText and passes numbers and ready-made arrays bare, as LoadNewsList
    // does below.
    EXPECT_EQ(ScriptCall("SetStyle", {JsText("black"), JsText("黑'色"), JsText("Jrsd.html")}),
        "SetStyle('black','黑\\'色','Jrsd.html');");
    EXPECT_EQ(ScriptCall("ClearScrollTitle"), "ClearScrollTitle();");
    EXPECT_EQ(ScriptCall("LoadNewsList", {"[ {\"_ID\" : \"102_1\"} ]", "3"}), "LoadNewsList([ {\"_ID\" : \"102_1\"} ],3);");
}

TEST(FormatDouble, KeepsDigitsAfterThePointAndRoundsWithCarry)
{
    // Without round the surplus digits are cut off, with it halves go away from zero: -9.5 becomes
    // "-10.". The point stays even with no decimals after it, a negative count works like 0, and
    // no more than six decimals come out, so 3.0 with 8 gives "3.000000".
    struct Case {
        double value;
        int decimals;
        bool round;
        std::string text;
    } cases[] = {
        {1.2345, 2, false, "1.23"},
        {1.995, 2, true, "2.00"},
        {9.96, 1, true, "10.0"},
        {12.7, 0, false, "12."},
        {12.7, 0, true, "13."},
        {-1.995, 2, true, "-2.00"},
        {-9.5, 0, true, "-10."},
        {0.004, 2, true, "0.00"},
        {0.005, 2, true, "0.01"},
        {99.999, 2, true, "100.00"},
        {3.0, 8, false, "3.000000"},
        {1234567.891, 2, false, "1234567.89"},
        {2.5, -1, true, "3."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDouble(c.value, c.decimals, c.round), c.text) << c.value << " " << c.decimals;
    // Infinity has no digits to cut or round and comes out as a bare word, without a point.
    EXPECT_EQ(FormatDouble(1.0 / 0.0, 2, true), "inf");
}

// Each test gets a new headless back end and its own folder as the program folder. Forms and
// browsers are locals of the test bodies, so they are gone before TearDown takes the back end
// away.
struct Helpers : ::testing::Test {
    void SetUp() override
    {
        SetDesktopBackend(std::make_unique<THeadlessBackend>());
        SetProgramFolderForTests(folder.Path());
    }
    void TearDown() override
    {
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    // The cast is to a reference, so a view of another back end throws std::bad_cast instead of
    // giving a null pointer.
    THeadlessWebView& View(TCppWebBrowser& b) { return dynamic_cast<THeadlessWebView&>(b.View()); }
    TestFolder folder;
};

TEST_F(Helpers, ShowBrowserPlacesOnlyWithThePlaceFlagAndColoursTheHostBySkin)
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    TCppWebBrowser browser(&form);
    browser.SetAlign(alClient);

    // After the browser and its host come the show flag, the place flag, then left, top, width and
    // height.
    ShowBrowser(&browser, &form, false, false, 0, 0, 0, 0);
    EXPECT_FALSE(browser.Visible());
    EXPECT_EQ(browser.Align(), alClient) << "without the place flag only the visibility changes";
    const TColor before = form.Color();
    ShowBrowser(&browser, &form, true, false, 0, 0, 0, 0);
    EXPECT_EQ(form.Color(), before);

    struct Case {
        const char* skin;  // nullptr: no conf.dat
        TColor host;
    } cases[] = {{nullptr, clBlack}, {"BLACK", clBlack}, {"yellow", 0x797550}, {"lightgold", 0x797550}};
    // The order matters: the case without conf.dat must come first, since the later ones write the
    // file and it stays for the rest of the test.
    for (const Case& c : cases) {
        if (c.skin != nullptr)
            TIniFile(folder.Path() + "conf.dat").WriteString("SYSTEM", "DefaultSkin", c.skin);
        ShowBrowser(&browser, &form, true, true, 0, 0, 0, 0);
        EXPECT_EQ(browser.Align(), alNone);
        EXPECT_EQ(browser.BoundsRect(), Rect(0, 0, 400, 300)) << "zero sizes take the host's";
        EXPECT_TRUE(View(browser).Visible());
        EXPECT_EQ(form.Color(), c.host) << (c.skin ? c.skin : "no file");
    }
    ShowBrowser(&browser, &form, true, true, 5, 6, 100, 50);
    // The last two arguments are a size, not a corner: 5 + 100 = 105 and 6 + 50 = 56.
    EXPECT_EQ(browser.BoundsRect(), Rect(5, 6, 105, 56));
    // Hiding with the place flag ignores the position passed and shrinks the browser to an empty
    // rectangle.
    ShowBrowser(&browser, &form, false, true, 5, 6, 100, 50);
    EXPECT_FALSE(browser.Visible());
    EXPECT_EQ(browser.BoundsRect(), Rect(0, 0, 0, 0));
}

TEST_F(Helpers, MessagePanelSplitsItsTextAtTheFirstControlThree)
{
    TForm form;
    form.SetBounds(0, 0, 300, 120);
    // The first literal is written in two parts because a hex escape takes every hex digit that
    // follows: "\x03b" would be one character. The y and z of the third text are no hex digits and
    // need no such break.
    std::pair<std::string, std::string> texts[] = {{"a\x03" "b", ""}, {"only", ""}, {"x\x03y\x03z", ""}};
    std::vector<std::vector<std::string>> drawn;
    for (auto& t : texts) {
        // The panel is painted from within OnPaint, as the helper needs the canvas that exists
        // only while the form paints.
        form.OnPaint = [&](TObject*) { PaintMessagePanel(&form, "正在加载......", t.first); };
        std::vector<std::string> ops, lines;
        form.PaintToBitmap(&ops);
        for (const std::string& op : ops)
            if (op.rfind("TextOut", 0) == 0 || op.rfind("RoundRect", 0) == 0)
                lines.push_back(op);
        drawn.push_back(lines);
    }
    // Two nested outlines, the two halves of the text, then the waiting title. The size is
    // asserted before the entries are indexed.
    ASSERT_EQ(drawn[0].size(), 5u);
    EXPECT_EQ(drawn[0][0], "RoundRect 3,3,298,118 8x8 #F7F7FF #151313");
    EXPECT_EQ(drawn[0][1], "RoundRect 3,3,297,117 5x5 #F7F7FF #151313");
    EXPECT_EQ(drawn[0][2], "TextOut 42,18 #000000 a");
    EXPECT_EQ(drawn[0][3], "TextOut 42,32 #000000 b");
    EXPECT_EQ(drawn[0][4].rfind("TextOut ", 0), 0u);
    EXPECT_NE(drawn[0][4].find("#0000FF 正在加载......"), std::string::npos) << drawn[0][4];
    EXPECT_EQ(drawn[1][2], "TextOut 42,18 #000000 ") << "no 0x03: the first line is empty";
    EXPECT_EQ(drawn[1][3], "TextOut 42,32 #000000 only");
    // Only the first 0x03 splits; the second stays in the text of the second line.
    EXPECT_EQ(drawn[2][3], "TextOut 42,32 #000000 y\x03z");

    // Outside painting there is no canvas, and nothing is drawn.
    PaintMessagePanel(&form, "t", "x");
}

TEST_F(Helpers, NavigateToFileLoadsTheFileOrABlankPageAndWaitsForIt)
{
    TForm form;
    TCppWebBrowser browser(&form);
    // The view completes its loads by itself, so the wait inside NavigateToFile comes to an end
    // without the test raising any event.
    View(browser).SetAutoComplete(true);
    WriteFileAtomically(folder.Path() + "page.html", "<html></html>");

    NavigateToFile(&browser, folder.Path() + "page.html");
    EXPECT_FALSE(browser.Busy());
    NavigateToFile(&browser, folder.Path() + "missing.html");
    EXPECT_EQ(View(browser).Navigations(),
        (std::vector<std::string>{folder.Path() + "page.html", "about:blank"}));
    // A null browser is accepted and nothing happens.
    NavigateToFile(nullptr, "x");

    NavigatePost(&browser, "https://www.velmora.example/survey.aspx", "a=1&b=%D5%C5");
    NavigatePost(&browser, "file:///etc/passwd", "a=1");
    // Only the https post reaches the view; the one to a file URL is dropped before it gets there.
    EXPECT_EQ(View(browser).Posts(),
        (std::vector<THeadlessWebView::TPost>{{"https://www.velmora.example/survey.aspx", "a=1&b=%D5%C5"}}));
}

TEST_F(Helpers, IsPageLoadedReadsTheFrameStateOfAnIndexPage)
{
    TForm form;
    TCppWebBrowser browser(&form);
    THeadlessWebView& view = View(browser);
    view.SetAutoComplete(true);
    EXPECT_FALSE(IsPageLoaded(&browser)) << "no document";
    NavigateToFile(&browser, "about:blank");
    view.SetTitle("Jrsd.html");
    // The document is complete, but its title is not that of an index page, so it does not count
    // as loaded.
    EXPECT_FALSE(IsPageLoaded(&browser));

    view.SetTitle("INDEX.HTML");
    // The frame's state is read from the element velFrameState, without regard to case. A missing
    // element and "interactive" each print their own message, while "loading" returns false
    // silently.
    struct Case {
        const char* state;  // nullptr: no frame document
        bool loaded;
        std::string console;
    } cases[] = {
        {nullptr, false, "页面模板有问题,请检查!\n"},
        {"interactive", false, "页面加载错误,请检查网络后再重试!\n"},
        {"complete", true, ""},
        {"LOADED", true, ""},
        {"loading", false, ""},
    };
    for (const Case& c : cases) {
        if (c.state != nullptr)
            view.SetElement("velFrameState", c.state);
        else
            view.RemoveElement("velFrameState");
        ::testing::internal::CaptureStdout();
        // Output is captured only around this call, after the element was set, so the text
        // compared is what IsPageLoaded itself printed.
        EXPECT_EQ(IsPageLoaded(&browser), c.loaded) << (c.state ? c.state : "none");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ConsoleText(c.console));
    }
    // The size check keeps size() - 2 from wrapping round. The script looked at is the last but
    // one, which must mention the frame's container.
    ASSERT_GE(view.Scripts().size(), 2u);
    EXPECT_NE(view.Scripts()[view.Scripts().size() - 2].find("divIframe"), std::string::npos);
}

}  // namespace
