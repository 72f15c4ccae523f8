// The page switcher on the headless back end, with recording page forms:
// forms made once and kept, the panel step, the pressed button and the
// current page id after each switch, a switch asked for while a page loads,
// a load that throws, releasing, the factories and the information boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/PageSwitcher.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/WebBrowser.h"
#include "platform/desktop/WebView.h"

namespace {

// A page form that writes each call into the test's log.
class RecordingPage : public TForm, public IPageForm {
public:
    // The form keeps references to the row, the log and the counter, so all three must outlive it.
    RecordingPage(const TPageRow& row, std::vector<std::string>& log, int& alive)
        : row(row), m_log(log), m_alive(alive), panel(std::make_unique<TPanel>(this))
    {
        panel->SetAlign(alClient);
        // Counts forms that really exist, which differs from the switcher's slots: a released form
        // leaves its slot before it is destroyed.
        ++m_alive;
    }
    ~RecordingPage() override { --m_alive; }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *panel; }
    void LoadPage(const AnsiString& code, int listKind) override
    {
        // Logged before the hook runs, so whatever the hook logs, asks for or throws comes after
        // the load's own entry.
        m_log.push_back(std::string(row.formName) + ".LoadPage(" + code.str() + "," + std::to_string(listKind) + ")");
        if (onLoad)
            onLoad();
    }
    int RunScript(const AnsiString& script) override
    {
        m_log.push_back(std::string(row.formName) + ": " + script.str());
        return 1;
    }

    const TPageRow& row;
    // Empty until set. A test that sets it through Page(id) misses the form's first load, since
    // the form exists only after a show; the derived pages below set it in their constructors and
    // catch that load too.
    std::function<void()> onLoad;

private:
    std::vector<std::string>& m_log;
    int& m_alive;

public:
    // Declared last, so it is destroyed before the other members and before the TForm base it was
    // built on.
    std::unique_ptr<TPanel> panel;
};

// The factory, the forms and the two host callbacks all write into one log, so comparing that
// single vector checks the order of steps across them, not just that each took place.
struct SwitcherTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        main = std::make_unique<TForm>();
        content = std::make_unique<TPanel>(main.get());
        content->SetBounds(19, 82, 1070, 468);
        label = std::make_unique<TControl>(content.get());
        // Button and page id are reported through separate callbacks because some pages set the id
        // without pressing a button.
        switcher.SetHost({main.get(), content.get(),
            [this](int32_t id) {
                pressed = id;
                log.push_back("press " + std::to_string(id));
            },
            [this](int32_t id) {
                current = id;
                log.push_back("current " + std::to_string(id));
            }});
        // Used for a page that has no factory registered under its id, which is why made does not
        // count forms from Register.
        switcher.SetFallbackFactory([this](const TPageRow& row, TForm* owner) -> std::unique_ptr<IPageForm> {
            EXPECT_EQ(owner, main.get());
            ++made;
            log.push_back(std::string("make ") + row.formName);
            return std::make_unique<RecordingPage>(row, log, alive);
        });
    }
    // The order matters: the forms are released, the loop turns once to delete them while main and
    // the log still exist, then the controls go from child to parent, and the back end goes last.
    void TearDown() override
    {
        switcher.ReleaseAll();
        ProcessMessages();
        label.reset();
        content.reset();
        main.reset();
        SetDesktopBackend(nullptr);
    }
    // The page must have been shown and not released since: Page(id) gives null for a form not
    // made, and that is dereferenced here.
    RecordingPage& Page(int32_t id) { return dynamic_cast<RecordingPage&>(*switcher.Page(id)); }
    THeadlessWindowPeer& MainPeer() { return dynamic_cast<THeadlessWindowPeer&>(main->Peer()); }
    // The page ids whose panels are visible in the content area.
    std::vector<int32_t> VisiblePages()
    {
        // Collected in the order of kPageRows, not in the order of showing.
        std::vector<int32_t> ids;
        for (const TPageRow& row : kPageRows)
            if (switcher.IsVisible(row.pageId))
                ids.push_back(row.pageId);
        return ids;
    }

    THeadlessBackend* headless = nullptr;
    std::unique_ptr<TForm> main;
    std::unique_ptr<TPanel> content;
    std::unique_ptr<TControl> label;
    // Declared before log and alive, so destroyed after them. Its forms refer to both, so TearDown
    // has to empty it while they still exist.
    CPageSwitcher switcher;
    std::vector<std::string> log;
    int32_t pressed = -100;
    int32_t current = -1;
    int made = 0;
    int alive = 0;
};

TEST_F(SwitcherTest, EachShowMakesItsFormOnceLoadsItFrozenAndPressesItsButton)
{
    switcher.ShowCzclPage();
    // Set only after the first show, so the log checked next has no "frozen" entry; the hook first
    // speaks when the page is shown again below.
    Page(kPageCzcl).onLoad = [this] { log.push_back("frozen " + MainPeer().Calls().back()); };
    EXPECT_EQ(log, (std::vector<std::string>{"make TfrmCzclPage", "TfrmCzclPage.LoadPage(,0)", "press 0", "current 0"}));
    EXPECT_EQ(Page(kPageCzcl).panel->Parent(), content.get());
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageCzcl});

    IPageForm* strategy = switcher.Page(kPageCzcl);
    log.clear();
    switcher.ShowDjbgPage();
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageDjbg}) << "the strategy panel is hidden";
    EXPECT_EQ(switcher.Page(kPageCzcl), strategy) << "and kept";
    EXPECT_EQ(pressed, kPageDjbg);
    EXPECT_EQ(current, kPageDjbg);
    EXPECT_TRUE(label->Visible()) << "controls that are not panels stay as they are";

    log.clear();
    switcher.ShowCzclPage();
    EXPECT_EQ(made, 2) << "the strategy form is reused";
    // The form is reused, so there is no "make". "frozen Freeze" says that the window's latest
    // call during the load was Freeze, so the window is not thawed until the load is over.
    EXPECT_EQ(log, (std::vector<std::string>{"TfrmCzclPage.LoadPage(,0)", "frozen Freeze", "press 0", "current 0"}));
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageCzcl});
}

TEST_F(SwitcherTest, TheStockPageAndAssetManagerPressNoButton)
{
    switcher.ShowHydtPage();
    log.clear();
    switcher.ShowStockPage("600000", 1);
    // The missing "press" entry is the point: the page id becomes -2 while the button of the page
    // before stays as it was.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "make TfrmStockPageDialog", "TfrmStockPageDialog.LoadPage(600000,1)", "current -2"}));
    EXPECT_EQ(pressed, kPageHydt) << "the button pressed before stays down";
    switcher.ShowAssetManager();
    EXPECT_EQ(current, kPageAsset);
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageAsset});
    // An id without a page is refused with false, and the current id stays.
    EXPECT_FALSE(switcher.ShowPage(9));
    EXPECT_FALSE(switcher.ShowPage(-1));
    EXPECT_EQ(current, kPageAsset);
}

// Loading a page handles input: a click on another page's button then asks
// for a switch while the first still runs. Run at once, it would finish
// first and the outer switch would then press its own button and set its
// own id over a panel it no longer shows.
TEST_F(SwitcherTest, ASwitchAskedForDuringALoadRunsAfterItSoIdButtonAndPanelAgree)
{
    switcher.ShowLschPage();
    // Shown once beforehand so that its form exists and can take the hook; kPageLsch too is made
    // already, so the log below has "make" only for kPageHydt.
    switcher.ShowJrsdPage();
    Page(kPageJrsd).onLoad = [this] {
        EXPECT_TRUE(switcher.Switching());
        // True here means accepted, not done: the switch waits for the one under way.
        EXPECT_TRUE(switcher.ShowPage(kPageHydt));
        // Plain work shares one queue with the switches, so "after" lands between page 5 and page
        // 1, in the order asked for.
        switcher.RunAfterSwitch([this] { log.push_back("after"); });
        switcher.ShowLschPage();
    };
    log.clear();
    switcher.ShowJrsdPage();
    // The whole queue is worked off before the outer call returns. Each switch finishes its load,
    // button and id before the next begins, so pages 2, 5 and 1 never mix.
    EXPECT_EQ(log, (std::vector<std::string>{"TfrmJrsdPage.LoadPage(,0)", "press 2", "current 2", "make TfrmHydtPage",
                       "TfrmHydtPage.LoadPage(,0)", "press 5", "current 5", "after", "TfrmLschPage.LoadPage(,0)",
                       "press 1", "current 1"}));
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageLsch});
    EXPECT_EQ(pressed, kPageLsch);
    EXPECT_EQ(current, kPageLsch);
    EXPECT_FALSE(switcher.Switching());
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");
}

// A page whose view loads its file: the switch starts the load and returns,
// the loop runs on (nothing runs nested in the switch), and the switch ends
// with the load: a page that loads at its creation (the stock page) ends
// that load before the switch's own starts.
TEST_F(SwitcherTest, ASwitchReturnsAtOnceAndEndsWithItsPagesLoad)
{
    struct ViewPage : RecordingPage {
        // A page with a real view, whose load ends only when the test calls CompleteNavigation.
        // With loadsAtCreation set, a load is already running when the factory hands the form
        // over.
        ViewPage(const TPageRow& row, std::vector<std::string>& log, int& alive, bool loadsAtCreation)
            : RecordingPage(row, log, alive), browser(panel.get())
        {
            // The captured log is itself a reference, so it stays bound to the test's vector after
            // the constructor returns.
            View().OnDocumentComplete = [this, &log](TWebView*, const std::string& url) {
                log.push_back("complete " + url);
            };
            if (loadsAtCreation)
                View().Navigate("created.html");
            // this->row is the member; the bare name would be the constructor's parameter, which
            // the lambda does not capture.
            onLoad = [this] { View().Navigate(std::string(this->row.formName) + ".html"); };
        }
        THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(browser.View()); }
        // A member of the derived class, so it is built after the panel it sits on and destroyed
        // before it.
        TCppWebBrowser browser;
    };
    switcher.SetFallbackFactory([this](const TPageRow& row, TForm*) -> std::unique_ptr<IPageForm> {
        log.push_back(std::string("make ") + row.formName);
        return std::make_unique<ViewPage>(row, log, alive, row.pageId == kPageStock);
    });
    auto view = [this](int32_t id) -> THeadlessWebView& { return dynamic_cast<ViewPage&>(*switcher.Page(id)).View(); };
    int handled = 0;
    const HWND other = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { ++handled; });

    // A probe: posted before the switch, it would be handled inside ShowDjbgPage if the switch
    // turned the loop itself.
    PostMessage(other, WM_USER, 0, 0);
    switcher.ShowDjbgPage();
    EXPECT_EQ(handled, 0) << "no nested loop in the switch";
    EXPECT_TRUE(switcher.Switching());
    EXPECT_EQ(VisiblePages(), std::vector<int32_t>{kPageDjbg}) << "its panel is placed";
    EXPECT_EQ(MainPeer().Calls().back(), "Freeze");
    // Asked for while the page loads: after it.
    switcher.ShowStockPage("600000", 0);
    // The stock page is not even made yet; a waiting switch does nothing until its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"make TfrmDjbgPage", "TfrmDjbgPage.LoadPage(,0)"}));

    ProcessMessages();
    EXPECT_EQ(handled, 1);
    // Ending this load finishes the first switch and starts the waiting one within the same call.
    // The stock form is made but gets no LoadPage yet, because its created.html is still loading.
    view(kPageDjbg).CompleteNavigation();
    EXPECT_EQ(log, (std::vector<std::string>{"make TfrmDjbgPage", "TfrmDjbgPage.LoadPage(,0)",
                       "complete TfrmDjbgPage.html", "press 4", "current 4", "make TfrmStockPageDialog"}));
    EXPECT_TRUE(switcher.Switching()) << "the stock page's own first load runs";
    log.clear();
    // The stock page needs two completions: this one ends created.html and lets the switch call
    // LoadPage, the next one ends that load and sets the id.
    view(kPageStock).CompleteNavigation();
    EXPECT_EQ(log, (std::vector<std::string>{"complete created.html", "TfrmStockPageDialog.LoadPage(600000,0)"}));
    EXPECT_EQ(current, kPageDjbg) << "button and id wait for the page";
    view(kPageStock).CompleteNavigation();
    EXPECT_EQ(current, kPageStock);
    EXPECT_FALSE(switcher.Switching());
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");

    // A page released while its switch loads ends the switch: the window
    // thaws and the next switch runs.
    switcher.ShowDjbgPage();
    switcher.ReleasePage(kPageDjbg);
    EXPECT_FALSE(switcher.Switching());
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");
    // The id is set only at a load's end, so the page released halfway never became current.
    EXPECT_EQ(current, kPageStock);
    // The window's handler refers to the local counter, so the window must go before the test
    // returns.
    DestroyMessageWindow(other);
}

// A page's load hides its view until the page has loaded, as the web page
// forms do. A revisited view was shown at its last load's end: placed before
// its load began, it would be shown and hidden again at once, and the web
// process kept busy with both before the load may start.
TEST_F(SwitcherTest, ARevisitedViewIsShownOnceAtItsLoadsEndAndAFirstVisitsNotBefore)
{
    struct HidingPage : RecordingPage {
        HidingPage(const TPageRow& row, std::vector<std::string>& log, int& alive)
            : RecordingPage(row, log, alive), browser(panel.get())
        {
            // Hidden from the start, so that a first visit does not show an empty view before its
            // load.
            browser.SetVisible(false);
            View().OnDocumentComplete = [this](TWebView*, const std::string&) { browser.SetVisible(true); };
            onLoad = [this] {
                browser.SetVisible(false);
                View().Navigate(std::string(this->row.formName) + ".html");
            };
        }
        THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(browser.View()); }
        TCppWebBrowser browser;
    };
    switcher.SetFallbackFactory([this](const TPageRow& row, TForm*) -> std::unique_ptr<IPageForm> {
        return std::make_unique<HidingPage>(row, log, alive);
    });
    auto view = [this](int32_t id) -> THeadlessWebView& {
        return dynamic_cast<HidingPage&>(*switcher.Page(id)).View();
    };
    struct Visit {
        int32_t pageId;
        const char* what;
    };
    // The order of the rows matters: each revisit relies on the forms made by the rows above it,
    // and the last row shows a page whose panel is already in place.
    const Visit visits[] = {
        {kPageLsch, "first visit"},
        {kPageHydt, "first visit of a second page"},
        {kPageLsch, "revisit"},
        {kPageHydt, "revisit of the page hidden by it"},
        {kPageHydt, "the page on show again"},
    };
    for (const Visit& visit : visits) {
        // Asked before the show, which makes the form. A revisited view drops its old record here,
        // so only this visit counts; a new view is judged on everything since its creation.
        const bool made = switcher.Page(visit.pageId) != nullptr;
        if (made)
            view(visit.pageId).ClearVisibilityChanges();
        switcher.ShowPage(visit.pageId);
        THeadlessWebView& shown = view(visit.pageId);
        EXPECT_EQ(VisiblePages(), std::vector<int32_t>{visit.pageId}) << visit.what;
        EXPECT_FALSE(shown.Visible()) << visit.what << ": no view before its page has loaded";
        // Only changes to visible are counted, since the page may hide its view again at the start
        // of a load.
        EXPECT_EQ(std::count(shown.VisibilityChanges().begin(), shown.VisibilityChanges().end(), true), 0)
            << visit.what << ": never shown until its load ends";
        shown.ClearVisibilityChanges();
        // Must succeed before going on: with this switch still under way the next visit would only
        // be queued, and view() would look for a form not yet made.
        ASSERT_TRUE(shown.CompleteNavigation()) << visit.what;
        EXPECT_EQ(shown.VisibilityChanges(), std::vector<bool>{true}) << visit.what << ": shown once";
        EXPECT_EQ(current, visit.pageId) << visit.what;
        for (const TPageRow& row : kPageRows) {
            if (row.pageId != visit.pageId && switcher.Page(row.pageId) != nullptr) {
                // These pages finished their loads with the browser set visible and no hook hides
                // it when another page is shown, so their views must vanish with their panels.
                EXPECT_FALSE(view(row.pageId).Visible()) << visit.what << ": " << row.formName;
            }
        }
    }
}

TEST_F(SwitcherTest, ALoadThatThrowsThawsTheWindowKeepsTheFormAndChangesNeitherButtonNorId)
{
    switcher.ShowLschPage();
    switcher.ShowTzwdPage();
    Page(kPageTzwd).onLoad = [] { throw std::runtime_error("page"); };
    // Going back first makes the button and id differ from the page about to fail; otherwise the
    // checks below could not tell a change from none.
    switcher.ShowLschPage();
    EXPECT_THROW(switcher.ShowTzwdPage(), std::runtime_error);
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");
    EXPECT_FALSE(switcher.Switching());
    EXPECT_NE(switcher.Page(kPageTzwd), nullptr);
    EXPECT_EQ(pressed, kPageLsch);
    EXPECT_EQ(current, kPageLsch);

    // A factory that fails leaves no form behind.
    switcher.Register(kPageLcjl, [](const TPageRow&, TForm*) -> std::unique_ptr<IPageForm> { return nullptr; });
    // A factory that returns null surfaces as an exception from the show, and the window must thaw
    // on this path too.
    EXPECT_THROW(switcher.ShowLcjlPage(), std::runtime_error);
    EXPECT_EQ(switcher.Page(kPageLcjl), nullptr);
    EXPECT_EQ(MainPeer().Calls().back(), "Thaw");
}

TEST_F(SwitcherTest, RegisteredFactoriesWinAndReleasingDestroysOnlyTheForm)
{
    int own = 0;
    switcher.Register(kPageXxrs, [this, &own](const TPageRow& row, TForm*) -> std::unique_ptr<IPageForm> {
        ++own;
        return std::make_unique<RecordingPage>(row, log, alive);
    });
    switcher.Register(99, [](const TPageRow&, TForm*) -> std::unique_ptr<IPageForm> { return nullptr; });
    switcher.ShowXxrsPage();
    switcher.ShowLcjlPage();
    EXPECT_EQ(own, 1);
    // One form came from the registered factory and one from the fallback, so each counter stands
    // at 1 while two forms are alive.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alive, 2);

    log.clear();
    // With true the call releases the page instead of showing it. kPageJrsd was never made, so
    // releasing it must change nothing.
    switcher.ShowLcjlPage(true);
    switcher.ShowJrsdPage(true);
    EXPECT_EQ(switcher.Page(kPageLcjl), nullptr);
    EXPECT_TRUE(log.empty()) << "no load, no button, no id";
    EXPECT_EQ(current, kPageLcjl);
    // The slot is empty at once, but deleting the form is left to the loop, so alive is checked
    // only after this.
    ProcessMessages();
    EXPECT_EQ(alive, 1) << "the loop deleted the released form";
    switcher.ShowLcjlPage();
    EXPECT_EQ(made, 2) << "a released page is made anew";
}

TEST_F(SwitcherTest, PlacePanelShowsThePanelAndHidesEveryOtherPanelOnly)
{
    TPanel a(content.get()), b(content.get());
    TPanel stray;
    // A position away from the origin, so that 0,0 afterwards proves the panel was moved.
    stray.SetBounds(30, 40, 200, 100);
    CPageSwitcher::PlacePanel(content.get(), &stray);
    EXPECT_EQ(stray.Parent(), content.get());
    EXPECT_EQ(stray.Left(), 0);
    EXPECT_EQ(stray.Top(), 0);
    EXPECT_TRUE(stray.Visible());
    EXPECT_FALSE(a.Visible());
    EXPECT_FALSE(b.Visible());
    EXPECT_TRUE(label->Visible());
    // The panel lives on the stack while content lives until TearDown, so it is taken out before
    // it goes.
    stray.SetParent(nullptr);
}

TEST_F(SwitcherTest, TipMessagesAreSystemModalBoxesTimedOrWaiting)
{
    // Taken here because showing a box must invalidate the window anew; earlier invalidations do
    // not count.
    const int before = MainPeer().Invalidations();
    switcher.ShowTipMessage("版本不匹配", 0);
    switcher.ShowTipMessage("稍后关闭", 5);
    EXPECT_GT(MainPeer().Invalidations(), before);
    // The time is given in seconds and reaches the box in milliseconds: 5 becomes 5000, and 0 sets
    // no limit. The timed box also carries the extra flag 0x10000.
    EXPECT_EQ(headless->Boxes(), (std::vector<TMessageBoxRequest>{{"版本不匹配", "提示信息", 0x1040, 0},
                                     {"稍后关闭", "提示信息", 0x11040, 5000}}));
}

}  // namespace
