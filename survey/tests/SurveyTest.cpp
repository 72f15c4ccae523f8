// The survey program without a display: the table of starts, the post it
// sends, the page commands it obeys, and the frame it wears.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TIniFile.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "survey/Apphelper.h"
#include "survey/Mainform.h"
#include "survey/SurveyEntry.h"

namespace {

using namespace qxsurvey;

// A refused start still reports the number it read: "1133" with three or five arguments gives run
// false and product 1133, while text that is not all digits, or longer than nine of them, gives 0.
TEST(SurveyStart, ArgumentTable)
{
    const struct {
        std::vector<std::string> args;
        bool run;
        int product;  // as read, also when the start is refused
    } cases[] = {
        {{"1133", "alice", "black", "丙款"}, true, 1133},
        {{"1131", "张三", "yellow", ""}, true, 1131},
        {{"0001", "alice", "black", "x"}, true, 1},
        {{"0", "alice", "black", ""}, false, 0},
        {{"1133", "alice", "black"}, false, 1133},
        {{"1133", "alice", "black", "丙款", "extra"}, false, 1133},
        {{}, false, 0},
        {{"1133", "", "black", "丙款"}, false, 1133},
        {{"abc", "alice", "black", "丙款"}, false, 0},
        {{"1133x", "alice", "black", "丙款"}, false, 0},
        {{"+1133", "alice", "black", "丙款"}, false, 0},
        {{" 1133", "alice", "black", "丙款"}, false, 0},
        {{"-1133", "alice", "black", "丙款"}, false, 0},
        {{"99999999999", "alice", "black", "丙款"}, false, 0},
        {{"", "alice", "black", "丙款"}, false, 0},
    };
    for (const auto& c : cases) {
        // The row without arguments needs its own label, since it has no args[0] to read.
        const std::string label = c.args.empty() ? "(none)" : c.args[0] + "/" + std::to_string(c.args.size());
        const TSurveyPlan plan = PlanSurvey(c.args);
        EXPECT_EQ(plan.run, c.run) << label;
        EXPECT_EQ(plan.exitCode, 0) << label;
        EXPECT_EQ(plan.productNumber, c.product) << label;
        // PlanSurvey sets the mutex name only after its refusal test, so a refused plan must leave
        // it empty.
        if (!plan.run) {
            EXPECT_EQ(plan.mutexName, "") << label;
        }
    }
    const TSurveyPlan plan = PlanSurvey({"1133", "alice", "black", "丙款"});
    EXPECT_EQ(plan.title.str(), "岚枢 丙款 满意度调查");
    EXPECT_EQ(plan.mutexName, "QXVEL-SS1133");
    EXPECT_EQ(plan.userName.str(), "alice");
    // An empty suffix is still a fourth argument and is accepted; the spaces on both sides of it
    // stay, hence two in a row.
    EXPECT_EQ(PlanSurvey({"1131", "u", "black", ""}).title.str(), "岚枢  满意度调查");
}

TEST(SurveyStart, TraceLineAndPostBody)
{
    EXPECT_EQ(SurveyTraceLine({"1133", "alice", "black", "丙款"}), "ParamCount=4,ParamStr(1)=1133,ParamStr(2)=alice\n");
    EXPECT_EQ(SurveyTraceLine({}), "ParamCount=0,ParamStr(1)=,ParamStr(2)=\n");
    // The encrypted text goes in as it is: escaping it once more would turn %2b into %252b.
    EXPECT_EQ(SurveyPostBody(1133, "ab%2bc%3d").str(), "pid=1133&user=ab%2bc%3d");
    EXPECT_EQ(SurveyPostBody(1131, "").str(), "pid=1131&user=");
}

// Runs the survey form on the headless backend with a conf.dat of its own, and records what the
// form hands to its Encrypt and ExitProcess hooks. The tests hold their forms in local variables,
// so each form is gone before TearDown takes the backend away.
struct SurveyWindow : ::testing::Test {
    void SetUp() override
    {
        SetDesktopBackend(std::make_unique<THeadlessBackend>());
        SetProgramFolderForTests(folder.Path());
        SetSurveyPage("http://127.0.0.1:8080/survey");
    }
    void TearDown() override
    {
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    void SetSurveyPage(const std::string& url)
    {
        TIniFile ini(folder.Path() + "conf.dat");
        ini.WriteString("SYSTEM", "PageSatisfactionSurvey", url);
        // The skin differs from the "lightgold" that the frame test asks for, so that test can
        // tell that conf.dat decides.
        ini.WriteString("SYSTEM", "DefaultSkin", "yellow");
    }
    std::unique_ptr<TfrmMain> MakeForm()
    {
        TfrmMain::TSetup setup;
        setup.productNumber = 1133;
        setup.userName = "alice";
        setup.title = "岚枢 丙款 满意度调查";
        // The hooks capture this and write to the fixture's vectors, so a form must not outlive
        // the fixture. The fixed answer already holds %2b and %3d, which makes a second escaping
        // visible in the posted body.
        setup.Encrypt = [this](const std::string& text) {
            encrypted.push_back(text);
            return std::string("QUJD%2bx%3d");
        };
        // Recording the code instead of ending the process lets a test go on and check what else
        // the form did.
        setup.ExitProcess = [this](int code) { exits.push_back(code); };
        return std::make_unique<TfrmMain>(std::move(setup));
    }
    // The cast is to a reference, so a view of another kind throws std::bad_cast instead of giving
    // a null pointer to follow.
    static THeadlessWebView& View(TfrmMain& form) { return dynamic_cast<THeadlessWebView&>(form.webBrowser->View()); }

    TestFolder folder;
    std::vector<std::string> encrypted;
    std::vector<int> exits;
};

// FormCreate returns with the navigation still pending, and CompleteNavigation plays the arrival
// of the answer. That lets the test check the form both while it loads and after.
TEST_F(SurveyWindow, PostsTheProductAndTheEncryptedUserThenShowsThePageInsideTheFrame)
{
    auto form = MakeForm();
    EXPECT_EQ(frmMain, form.get());
    EXPECT_EQ(form->Caption(), "满意度调查") << "the taskbar entry's caption";
    form->FormCreate();
    EXPECT_EQ(form->CaptionLabel->Caption(), "岚枢 丙款 满意度调查");
    EXPECT_EQ(encrypted, std::vector<std::string>{"alice"});
    const std::string body = "pid=1133&user=QUJD%2bx%3d";
    ASSERT_EQ(View(*form).Posts().size(), 1u);
    EXPECT_EQ(View(*form).Posts()[0].url, "http://127.0.0.1:8080/survey?" + body);
    EXPECT_EQ(View(*form).Posts()[0].body, body);
    EXPECT_FALSE(View(*form).Visible()) << "hidden while the page loads";
    EXPECT_TRUE(form->PageControl.Loading);
    EXPECT_EQ(form->Document, nullptr);

    ASSERT_TRUE(View(*form).CompleteNavigation());
    EXPECT_FALSE(form->PageControl.Loading);
    EXPECT_NE(form->Document, nullptr);
    EXPECT_TRUE(View(*form).Visible());
    EXPECT_EQ(View(*form).Left(), 3);
    EXPECT_EQ(View(*form).Top(), 26);
    // The width loses two side edges of 3 pixels, the height the 26 of the caption bar and the 3
    // of the bottom edge: a form of 690 by 380 leaves the page 684 by 351.
    EXPECT_EQ(View(*form).Width(), form->Width() - 6);
    EXPECT_EQ(View(*form).Height(), form->Height() - 29);
    EXPECT_TRUE(exits.empty());
    form.reset();
    EXPECT_EQ(frmMain, nullptr);
}

// Commands match in any letter case but only as a whole: "$BTN_OKAY" begins like "$BTN_OK" yet is
// merely cancelled, as is the unknown "$BTN_HELP". An address without a command loads normally.
TEST_F(SurveyWindow, PageCommandsEndTheProgramOthersAreIgnored)
{
    const struct {
        const char* url;
        bool cancelled;
        bool exits;
        bool closes;
    } cases[] = {
        {"http://127.0.0.1:8080/survey/$btn_close", true, true, false},
        {"http://127.0.0.1:8080/survey/$BTN_CLOSE", true, true, false},
        {"http://127.0.0.1:8080/survey/$Btn_Ok", true, false, true},
        {"http://127.0.0.1:8080/survey/$BTN_OKAY", true, false, false},
        {"http://127.0.0.1:8080/survey/$BTN_HELP", true, false, false},
        {"http://127.0.0.1:8080/survey/next?a=1", false, false, false},
    };
    for (const auto& c : cases) {
        // The list belongs to the fixture, so a code from an earlier row would otherwise count for
        // this one.
        exits.clear();
        auto form = MakeForm();
        form->FormCreate();
        ASSERT_TRUE(View(*form).CompleteNavigation());
        // The closes column is read from Visible(), so the form has to be shown first; one never
        // shown would look closed in each row.
        form->Show();
        EXPECT_EQ(View(*form).RaiseNavigation(c.url), c.cancelled) << c.url;
        EXPECT_EQ(exits, c.exits ? std::vector<int>{0} : std::vector<int>{}) << c.url;
        EXPECT_EQ(!form->Visible(), c.closes) << c.url;
    }
}

TEST_F(SurveyWindow, SubmittingThanksTheUserOverTheWindowBeforeItCloses)
{
    auto form = MakeForm();
    form->FormCreate();
    ASSERT_TRUE(View(*form).CompleteNavigation());
    form->Show();
    auto* backend = static_cast<THeadlessBackend*>(&DesktopBackend());
    bool shownWhileBoxUp = false;
    // The box comes and goes within RaiseNavigation, and the form is hidden by the time that
    // returns, so its visibility has to be sampled from this hook.
    backend->WhileBoxIsUp = [&](const TMessageBoxRequest&) { shownWhileBoxUp = form->Visible(); };
    View(*form).RaiseNavigation("http://127.0.0.1:8080/survey/$BTN_OK");
    // The hook refers to locals of this test while the backend lives on until TearDown, so it is
    // taken off as soon as it has served.
    backend->WhileBoxIsUp = nullptr;
    ASSERT_EQ(backend->Boxes().size(), 1u);
    EXPECT_EQ(backend->Boxes()[0].text, "感谢您参与本次满意度调查。");
    EXPECT_EQ(backend->Boxes()[0].caption, "岚枢 丙款 满意度调查");
    EXPECT_EQ(backend->BoxOwners()[0], form.get()) << "over the survey window";
    EXPECT_TRUE(shownWhileBoxUp);
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(exits.empty());

    // Closing only hid the form; the object and its view still live, so a further command can be
    // raised on them.
    View(*form).RaiseNavigation("http://127.0.0.1:8080/survey/$BTN_CLOSE");
    EXPECT_EQ(backend->Boxes().size(), 1u) << "closing says nothing";
}

// Each key goes through PressKey twice, during the load and after it. Key 13 is held back under
// both messages, with or without ctrl, while the other keys pass at both times.
TEST_F(SurveyWindow, EnterReachesThePageExceptWhileTheBrowserLoads)
{
    const struct {
        std::uint32_t message;
        unsigned key;
        bool ctrl;
        bool whileLoading;  // reaches the page while the browser loads
    } keys[] = {
        {256, 13, false, false},
        {257, 13, false, false},
        {256, 13, true, false},
        {256, 'A', false, true},
        {256, 27, false, true},
        {257, 9, false, true},
    };
    auto form = MakeForm();
    THeadlessWebView& view = View(*form);
    form->FormCreate();
    ASSERT_TRUE(view.Busy());
    for (const auto& k : keys)
        EXPECT_EQ(view.PressKey(k.message, k.key, k.ctrl), k.whileLoading) << k.message << " " << k.key;
    ASSERT_TRUE(view.CompleteNavigation());
    for (const auto& k : keys)
        EXPECT_TRUE(view.PressKey(k.message, k.key, k.ctrl)) << k.message << " " << k.key;

    // The page sends its form: until the answer has come, Enter cannot send
    // it again.
    EXPECT_FALSE(view.RaiseNavigation("http://127.0.0.1:8080/survey/next?a=1"));
    // The navigation was not cancelled, so the view is busy again, and the block has to return for
    // this later load as well as for the first.
    ASSERT_TRUE(view.Busy());
    EXPECT_FALSE(view.PressKey(256, 13, false));
    EXPECT_FALSE(view.PressKey(257, 13, false));
    EXPECT_TRUE(view.PressKey(256, 'A', false));
    ASSERT_TRUE(view.CompleteNavigation());
    EXPECT_TRUE(view.PressKey(256, 13, false));
    EXPECT_TRUE(exits.empty());
}

// The recorder returns where a real exit would end the process, so FormCreate itself must stop
// after asking for code 0. The empty lists show that it did so before encrypting or posting.
TEST_F(SurveyWindow, AnEmptySurveyAddressEndsWithCodeZeroAndPostsNothing)
{
    SetSurveyPage("");
    auto form = MakeForm();
    form->FormCreate();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(View(*form).Posts().empty());
    EXPECT_TRUE(encrypted.empty());
}

TEST_F(SurveyWindow, FrameLaysOutItsButtonsAndLoadsTheSkinOfConfDat)
{
    auto form = MakeForm();
    form->FormCreate();
    EXPECT_FALSE(form->btnMore->Visible());
    EXPECT_TRUE(form->btnMin->Visible());
    EXPECT_TRUE(form->btnClose->Visible());
    // Two widths show that the buttons follow the right end on SetBounds alone. At 690 the close
    // button ends at 686 and, 43 wide, starts at 643; the minimise button, 28 wide, starts at 615,
    // where the hidden more button ends.
    for (int width : {690, 500}) {
        form->SetBounds(form->Left(), form->Top(), width, 380);
        EXPECT_EQ(form->btnClose->Left() + form->btnClose->Width(), width - 4) << width;
        EXPECT_EQ(form->btnMin->Left() + form->btnMin->Width(), form->btnClose->Left());
        EXPECT_EQ(form->btnMore->Left() + form->btnMore->Width(), form->btnMin->Left());
    }
    EXPECT_EQ(form->btnClose->Width(), 43);
    EXPECT_EQ(form->btnMin->Width(), 28);
    const std::vector<std::string> names = form->LoadedBitmapNames();
    // Stops the test on a shorter list, which the two index reads below would overrun.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "dialog_top");
    EXPECT_EQ(names[1], "dialog_title_icon");
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(form->imgLogo->Left(), 6);
    EXPECT_EQ(form->imgLogo->Top(), 4);
    // The helper answers conf.dat's skin whatever it is handed; a reskin
    // reaches the form only while it lives.
    EXPECT_EQ(AppHelper.ApplySkin("lightgold", "", true).str(), "yellow");
    // The list holds the names of one load, so it stays at 11 after a reskin instead of growing to
    // 22.
    EXPECT_EQ(form->LoadedBitmapNames().size(), 11u);
    form.reset();
    // The form's end must clear the helper's Reskin, or the next ApplySkin would reach a destroyed
    // form; the skin is still answered without one.
    EXPECT_FALSE(AppHelper.Reskin);
    EXPECT_EQ(AppHelper.ApplySkin("lightgold", "", true).str(), "yellow");
}

}  // namespace
