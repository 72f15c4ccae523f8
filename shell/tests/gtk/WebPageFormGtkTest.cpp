// The web-form base and the page kit in a real browser view, from a program
// folder whose path holds a blank and Chinese characters: the kit page in
// each skin, scripts and values, page commands of each extraction form from
// real navigations, one completion for a page with frames; and the own
// controls on a shown window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/Exbutton.h"
#include "webforms/PageFolder.h"
#include "webforms/Qxgradientpanel.h"
#include "webforms/WebPageForm.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

// What js/JVelConfig.js holds after the program chose a skin: FF FE and the
// two lines as UTF-16LE (the bytes the application helper's tests pin).
std::string JVelConfig(const std::string& gbkSkin, const std::string& gbkTitle)
{
    // The text is turned from GBK to UTF-16 before it is split into bytes, low byte first, so 'v'
    // becomes 76 00. The result is full of zero bytes and must be handled by its length, never as
    // a C string.
    return "\xFF\xFE" +
        Utf16ToLeBytes(GbkToUtf16("var currskin  = '" + gbkSkin + "';\nvar currtitle = '" + gbkTitle + "';"));
}

// A form of the table with the page file it is given, recording what the
// program sees.
class KitForm : public TWebPageForm {
public:
    // FindWebForm's result is dereferenced unchecked, so formName must be a name the table holds.
    // The handler below captures this, so a form must stay where it was built; Open hands it out
    // by unique_ptr for that.
    KitForm(const char* formName, std::string page) : TWebPageForm(*FindWebForm(formName)), m_page(std::move(page))
    {
        SetBounds(60, 60, 720, 460);
        // Every completion the view reports, before the form judges it.
        webBrowser->View().OnDocumentComplete = [this](TWebView* sender, const std::string& url) {
            ++completions;
            // Our handler takes the view's slot, so the completion has to be handed on here for
            // the form to act on it.
            webBrowserDocumentComplete(sender, url);
        };
    }
    std::string PageFile() const override { return m_page; }

    // Counts what the view reports, while pageLoads counts what the form accepts as its page's
    // load. The two part when the view navigates again later.
    int completions = 0;
    int pageLoads = 0;
    std::vector<std::string> commands;

protected:
    void PageLoaded() override
    {
        ++pageLoads;
        // Runs for whichever page the form opens, so a page without a ShowPlaceholder of its own
        // has to define one; frames.html carries an empty one.
        RunScript(ScriptCall("ShowPlaceholder", {JsText("岚枢晨会"), JsText("")}));
    }
    void ExecuteCommand(const AnsiString& command) override { commands.push_back(command.str()); }

private:
    std::string m_page;
};

struct KitPages : PageKitFixture {
    void SetUp() override
    {
        PageKitFixture::SetUp();
        // A skip in the base's SetUp returns only from that function, so it is asked for again
        // here before the folder is touched.
        if (IsSkipped())
            return;
        ASSERT_EQ(PageFolder(), pages.Gbk());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test opens a page. Yellow is therefore the skin each test starts from.
        std::ofstream(kit / "js/JVelConfig.js", std::ios::binary) << JVelConfig("yellow", "黄色");
    }
    std::unique_ptr<KitForm> Open(const char* formName, const std::string& page)
    {
        auto form = std::make_unique<KitForm>(formName, page);
        form->Show();
        form->LoadPage();
        // EXPECT, because ASSERT can't be used in a function that returns a value. After a failed
        // load the caller still gets the form, and its own checks go on.
        EXPECT_TRUE(AwaitLoadEnd(form->webBrowser->View())) << formName;
        return form;
    }
    // Runs script in the form's page and waits for the command it sends.
    void SendFrom(KitForm& form, const std::string& script)
    {
        // Taken before the script runs, so a command that arrives at once still counts as new.
        const std::size_t before = form.commands.size();
        // A failed ASSERT leaves only this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE so
        // that the test stops too.
        ASSERT_EQ(form.RunScript(script), 1);
        ASSERT_TRUE(PumpUntil([&] { return form.commands.size() > before; })) << script;
    }
};

TEST_F(KitPages, ThePlaceholderShowsInEachSkinAndAnswersScriptsAndReads)
{
    auto form = Open("TfrmLschPage", "VelPlaceholder.html");
    EXPECT_EQ(form->pageLoads, 1);
    EXPECT_FALSE(form->PageControl.Loading);
    EXPECT_EQ(form->ElementValue("pageTitle", true), "岚枢晨会") << "the first script ran before the page showed";
    EXPECT_EQ(form->ElementValue("velSkinId"), "yellow") << "js/JVelConfig.js, UTF-16 with its mark, was read";
    EXPECT_EQ(form->ElementValue("velSkinTitle", true), "黄色");

    // The page starts in yellow, so black comes first and every step, yellow included, is a real
    // change of skin.
    struct Skin {
        const char* id;
        const char* title;
        TColor background;
    } skins[] = {{"black", "黑色", RGB(0x11, 0x13, 0x17)}, {"yellow", "黄色", RGB(0x14, 0x12, 0x0a)},
        {"lightgold", "浅金色", RGB(0xf4, 0xef, 0xe2)}};
    for (const Skin& s : skins) {
        form->RunScript(ScriptCall("SetStyle", {JsText(s.id), JsText(s.title), JsText("VelPlaceholder.html")}));
        EXPECT_EQ(form->ElementValue("velSkinId"), s.id);
        EXPECT_EQ(form->ElementValue("velSkinTitle", true), s.title);
        const std::string shot = ArtefactPath(std::string("kit-placeholder-") + s.id + ".png");
        ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), shot, 10000));
        TBitmap image;
        ASSERT_TRUE(image.LoadFromFile(shot));
        // PNG keeps colours exactly, so a pixel near the corner can be compared for equality with
        // the skin's background.
        EXPECT_EQ(image.GetPixel(3, 3), s.background) << s.id;
    }
}

TEST_F(KitPages, EachExtractionFormGetsItsCommandFromRealNavigationsAndCancelsThem)
{
    // Prefix form: the kit's command, with Chinese, "|" and "#" in it.
    auto news = Open("TfrmLschPage", "VelPlaceholder.html");
    ASSERT_NO_FATAL_FAILURE(SendFrom(*news, "VelKit.send('$btnSubPage|中文 #1');"));
    // The letters arrive in upper case, while the Chinese, the bar, the blank and the "#" come
    // through as sent.
    EXPECT_EQ(news->commands.back(), "$BTNSUBPAGE|中文 #1");
    EXPECT_EQ(news->ElementValue("pageTitle", true), "岚枢晨会") << "the page stays after a command";
    EXPECT_EQ(news->completions, 1);

    // Prefix and dollar: a command behind a subfolder.
    auto manager = Open("TfrmAssetManageDialog", "VelPlaceholder.html");
    ASSERT_NO_FATAL_FAILURE(SendFrom(*manager, "location.href = 'zcglq/$FUN_ZCGLQ';"));
    // The folder is dropped: 'zcglq/$FUN_ZCGLQ' arrives as "$FUN_ZCGLQ".
    EXPECT_EQ(manager->commands.back(), "$FUN_ZCGLQ");
    EXPECT_EQ(manager->completions, 1);

    // Dollar form: a command at the end of a remote address, never loaded.
    auto agreement = std::make_unique<KitForm>("TfrmAcceptTheAgreementDialog", "");
    agreement->Show();
    // This form is given no page file, so LoadPage is not used: the flag is set and the kit page
    // navigated to by hand.
    agreement->PageControl.Loading = true;
    NavigateToFile(agreement->webBrowser.get(), PageFolder() + "VelPlaceholder.html");
    ASSERT_NO_FATAL_FAILURE(SendFrom(*agreement, "location.href = 'https://www.velmora.example/agree.aspx?pid=1133$BTN_OK';"));
    // Only the part from the dollar sign on is the command; the address and "pid=1133" before it
    // are left out.
    EXPECT_EQ(agreement->commands.back(), "$BTN_OK");
    EXPECT_EQ(agreement->completions, 1);
    EXPECT_FALSE(agreement->webBrowser->Busy());

    // In the prefix form the subfolder's command is none: the view goes on.
    pages.Write("zcglq/$FUN_ZCGLQ", "<html><body>zcglq</body></html>");
    const std::size_t before = news->completions;
    ASSERT_EQ(news->RunScript("location.href = 'zcglq/$FUN_ZCGLQ';"), 1);
    // Both conditions are needed: the view may not be busy yet just after the script ran, and the
    // count alone says nothing about the view having come to rest.
    ASSERT_TRUE(PumpUntil([&] { return !news->webBrowser->Busy() && news->completions > static_cast<int>(before); }));
    EXPECT_EQ(news->commands.size(), 1u);
    EXPECT_EQ(news->pageLoads, 1) << "a later navigation runs no first scripts";
}

TEST_F(KitPages, APageWithFramesCompletesOnceAndItsChartsDrawOffline)
{
    const std::string utf8 = GbkToUtf8(pages.Gbk());
    // Both frames load the placeholder page, so three documents load for one expected completion.
    // The chart callback counts its runs and writes the count and skin into "state", which the
    // test reads; flush draws at once instead of at the next animation frame.
    std::ofstream(utf8 + "frames.html") << GbkToUtf8(R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="css/vel.css"><script src="js/JVelConfig.js"></script>
<script src="js/velkit.js"></script><script src="js/echarts.min.js"></script>
<script>function ShowPlaceholder() {}</script></head><body>
<div class="vel-page"><div class="vel-row" style="height:180px">
<iframe src="VelPlaceholder.html" style="width:50%;border:0"></iframe>
<iframe src="VelPlaceholder.html" style="width:50%;border:0"></iframe></div>
<div id="chart" class="vel-chart" style="height:200px"></div><p id="state">none</p></div>
<script>
var drawn = 0;
VelKit.initChart(document.getElementById('chart'), function (chart) {
  var o = VelKit.chartBase();
  o.xAxis = VelKit.chartAxis('category'); o.xAxis.data = ['09:30', '10:30', '11:30', '14:00', '15:00'];
  o.yAxis = VelKit.chartAxis('value');
  o.series = [{ type: 'line', data: [3010, 3022, 3018, 3031, 3040], symbol: 'none' }];
  chart.setOption(o);
  chart.getZr().flush();
  drawn++;
  document.getElementById('state').innerText = 'drawn ' + drawn + ' ' + VelKit.skin();
});
</script></body></html>)");
    auto form = Open("TfrmCzclPage", "frames.html");
    EXPECT_EQ(form->ElementValue("state", true), "drawn 1 yellow");
    EXPECT_EQ(form->completions, 1) << "the frames raise no completion of their own";
    EXPECT_EQ(form->pageLoads, 1);

    form->RunScript(ScriptCall("SetStyle", {JsText("lightgold"), JsText("浅金色"), JsText("frames.html")}));
    EXPECT_EQ(form->ElementValue("state", true), "drawn 2 lightgold") << "a skin change redraws the kit's charts";
    ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("kit-frames-chart-lightgold.png"), 10000));
    // Still one: the skin changed within the loaded page, without a new navigation.
    EXPECT_EQ(form->completions, 1);
}

TEST_F(KitPages, GroupedButtonsOnAGradientPanel)
{
    TForm form;
    form.SetBounds(80, 80, 760, 120);
    TQXGradientPanel panel(&form);
    panel.SetAlign(alClient);
    panel.SetGradientStartColor(RGB(60, 64, 74));
    panel.SetGradientEndColor(RGB(18, 20, 24));
    panel.SetBorderColor(RGB(230, 190, 90));
    const char* captions[] = {"操盘策略", "岚枢晨会", "今日视点", "互动俱乐部", "独家报道", "行业动态", "投资闻道",
        "理财锦囊", "休闲人生"};
    // Declared after the panel and the form, so the buttons are destroyed first, while their
    // parent still exists.
    std::vector<std::unique_ptr<TExButton>> buttons;
    for (int i = 0; i < 9; ++i) {
        auto b = std::make_unique<TExButton>(&panel);
        // Button i starts at x = 12 + 82i and is 78 wide, which leaves gaps of 4; the last ends at
        // 746, inside the form's 760.
        b->SetBounds(12 + i * 82, 40, 78, 34);
        // One shared group: the clicked button stays down after the mouse is released, which the
        // check on button 2 relies on.
        b->SetGroupIndex(1);
        b->SetDrawFrame(true);
        b->SetTransparent(true);  // an opaque button paints its background over its frame
        b->SetFlat(true);
        b->SetColor(RGB(32, 35, 42));
        b->SetFrameColor(RGB(70, 74, 84));
        b->SetHotFrameColor(RGB(230, 190, 90));
        b->SetHotColor(RGB(70, 58, 28));
        b->SetRoundX(8);
        b->SetRoundY(8);
        b->SetCaption(captions[i]);
        b->SetAlignHorizontal(haCenter);
        b->SetAlignVertical(vaCenter);
        b->Font.Color = RGB(216, 220, 227);
        TFont hot = b->Font;
        hot.Color = RGB(255, 224, 140);
        b->SetHotFont(hot);
        buttons.push_back(std::move(b));
    }
    form.Show();
    // x = 186 falls in button 2 (176 to 254). The later move to x = 432 falls in button 5 (422 to
    // 500), so one button is down while another is hot.
    form.HandleMouseDown(mbLeft, ssLeft, 12 + 2 * 82 + 10, 50);
    form.HandleMouseUp(mbLeft, 0, 12 + 2 * 82 + 10, 50);
    form.HandleMouseMove(0, 12 + 5 * 82 + 10, 50);
    EXPECT_TRUE(buttons[2]->Down());
    EXPECT_TRUE(buttons[5]->Hot());
    const auto image = form.PaintToBitmap();
    ASSERT_TRUE(image->SaveToFile(ArtefactPath("own-controls-grouped-buttons.png")));
    // Four pixels in from the left edge and at mid-height, the point misses the frame, the rounded
    // corners and the centred caption. The down button is filled with the hot colour although the
    // mouse is over button 5.
    EXPECT_EQ(image->GetPixel(12 + 2 * 82 + 4, 60), RGB(70, 58, 28)) << "the down button's fill";
    EXPECT_EQ(image->GetPixel(12 + 0 * 82 + 4, 60), RGB(32, 35, 42)) << "a normal button's fill";

    // The window on the display shows the same, once the server has drawn it.
    const TPoint origin = form.ClientToScreen({0, 0});
    // The server paints in its own time, so the down button's pixel is waited for; once it is
    // there, the normal button is read without waiting.
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(origin.x + 12 + 2 * 82 + 4, origin.y + 60) == RGB(70, 58, 28); }));
    EXPECT_EQ(ScreenPixel(origin.x + 12 + 0 * 82 + 4, origin.y + 60), RGB(32, 35, 42));
    EXPECT_TRUE(SaveScreenRect(Rect(origin.x, origin.y, origin.x + 760, origin.y + 120),
        ArtefactPath("own-controls-grouped-buttons-screen.png")));
}

TEST(PageKit, EveryFileIsUtf8ThatGbkCanHold)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VELMORA_PAGE_KIT_DIR)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // EXPECT rather than ASSERT, so one run names every file that fails to convert.
        EXPECT_NO_THROW(Utf8ToGbk(bytes.str())) << entry.path();
        ++files;
    }
    // Without a lower bound, an empty kit folder would pass, as the loop would check nothing.
    EXPECT_GE(files, 3);
}

}  // namespace
