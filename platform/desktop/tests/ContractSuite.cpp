/*
 * Holds the contract itself: each test drives forms, boxes, menus or pages and checks what the
 * program relies on, whichever driver is installed. A test tells the driver what the user or page
 * will do, then makes the call that meets it. Where something has to happen inside a modal loop, a
 * read or a wait, the test posts a message to a window first, and the pumping of that call runs
 * the handler. Handlers write into locals captured by reference, so they must not run after their
 * test has ended.
 */
#include "ContractSuite.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/StdCtrls.h"

namespace {

TEST_P(BackendContract, BoxesAnswerWithTheButtonPressed)
{
    // Each row gives the box's flags, the button pressed and the result expected, which is the
    // pressed button itself. The press is announced before the box opens, since MessageBox() does
    // not return until the box is answered.
    struct Case {
        unsigned flags;
        int press;
        int want;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, IDYES, IDYES},
        {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
        {MB_OK | MB_ICONERROR, IDOK, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, IDCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) {
        driver->AnswerNextBox(c.press);
        EXPECT_EQ(MessageBox("你是否真的退出本程序?", "关闭程序", c.flags), c.want) << c.flags;
    }
    // With no button pressed, just the 50 ms limit can end this box, and the caller must be able
    // to tell that from a press: IDTIMEOUT, not IDOK.
    driver->AnswerNextBox(0);
    EXPECT_EQ(MessageBoxTimeout("正在更新", "", MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL, 50), IDTIMEOUT);
}

TEST_P(BackendContract, PopupRunsTheChosenItemOnly)
{
    TPopupMenu menu;
    std::vector<int> clicked;
    for (int tag : {1, 2, 3}) {
        TMenuItem* item = menu.Items.Add("项" + std::to_string(tag), tag);
        // The tag is captured by value because the loop variable is gone by the time the item is
        // clicked; the list is captured by reference so that the test sees the entries.
        item->OnClick = [&clicked, tag](TObject*) { clicked.push_back(tag); };
    }
    menu.Items.Add("-");
    // Tag 12 sits one level down, so choosing it requires the search for a tag to enter submenus.
    TMenuItem* sub = menu.Items.Add("皮肤");
    sub->Add("黄色", 12)->OnClick = [&](TObject*) { clicked.push_back(12); };
    driver->ChooseNextMenuTag(2);
    menu.Popup(100, 100);
    driver->ChooseNextMenuTag(12);
    menu.Popup(100, 100);
    // No item has tag 99, so the third popup adds nothing: three popups leave the two entries 2
    // and 12.
    driver->ChooseNextMenuTag(99);
    menu.Popup(100, 100);
    EXPECT_EQ(clicked, (std::vector<int>{2, 12}));
}

TEST_P(BackendContract, ChooserGivesTheChosenFile)
{
    const std::string file = driver->PageFolder() + "导入.xml";
    TOpenDialog chooser;
    chooser.Title = "导入交易记录";
    chooser.Filter = "XML 文件|*.xml|全部|*.*";
    driver->ChooseNextFile(file);
    ASSERT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.FileName, file);
    // The same chooser is run again after a success, so a file chosen earlier must not turn a
    // cancelled run into a true result.
    driver->ChooseNextFile("");
    EXPECT_FALSE(chooser.Execute());
}

TEST_P(BackendContract, FormsCloseOnlyWhenAllowedAndModalLoopsEnd)
{
    TForm form;
    form.SetCaption("服务器状态");
    form.SetBounds(10, 10, 351, 162);
    bool allow = false;
    // Reads allow when it is asked, so one handler first refuses the close and then lets it
    // through.
    form.OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
    form.Show();
    form.HandleCloseRequest();
    EXPECT_TRUE(form.Visible());
    allow = true;
    form.HandleCloseRequest();
    EXPECT_FALSE(form.Visible());

    // Application is shared by the whole process, so a termination left by an earlier test is
    // cleared before the modal loop starts.
    Application->ResetTerminatedForTests();
    TForm dialog;
    dialog.SetBounds(20, 20, 200, 100);
    // The modal result comes from a message handled inside the nested loop.
    const HWND closer = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { dialog.SetModalResult(mrOk); });
    // Posting, rather than setting the result here, leaves the work to a message dispatched once a
    // loop pumps, so the test shows that the nested loop delivers messages of other windows.
    dialog.OnShow = [&](TObject*) { PostMessage(closer, WM_USER + 7, 0, 0); };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    DestroyMessageWindow(closer);
}

TEST_P(BackendContract, PageCommandsAreCancelledAndReadTheShownPage)
{
    const std::string folder = driver->PageFolder();
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    TCppWebBrowser browser(&form);
    browser.SetAlign(alClient);
    form.Show();
    std::vector<std::string> completed, commands, passed;
    browser.View().OnDocumentComplete = [&](TWebView*, const std::string& url) { completed.push_back(url); };
    browser.View().OnBeforeNavigate2 = [&](TWebView* v, const std::string& url, bool& cancel) {
        // Cuts the folder off an address below it: folder + "$BTN_LOGIN|登录" leaves
        // "$BTN_LOGIN|登录", which starts with "$" and is a command. An address outside the folder
        // leaves an empty rest and is listed as passed.
        const std::string rest = url.compare(0, folder.size(), folder) == 0 ? url.substr(folder.size()) : "";
        if (!rest.empty() && rest[0] == '$') {
            cancel = true;
            // The value is read while the navigation is still being asked about, so it has to come
            // from the page on show. The text after "#" in the entry proves which page answered.
            commands.push_back(rest + "#" + v->GetElementValue("txtUser", false));
        } else {
            passed.push_back(url);
        }
    };

    driver->LoadPage(browser, folder, "VelLogin.html", "李四");
    EXPECT_EQ(completed, std::vector<std::string>{folder + "VelLogin.html"});
    EXPECT_EQ(passed, std::vector<std::string>{folder + "VelLogin.html"})
        << "the program's own navigation is asked too";
    ASSERT_NE(browser.Document(), nullptr);
    EXPECT_EQ(browser.View().GetElementValue("txtUser", false), "李四");

    // The condition lets a back end whose page works on its own time keep its loop going until the
    // command has come in.
    driver->FollowLink(browser, folder, "$BTN_LOGIN|登录", [&] { return !commands.empty(); });
    EXPECT_EQ(commands, std::vector<std::string>{"$BTN_LOGIN|登录#李四"});
    EXPECT_FALSE(browser.Busy());
    // Still the one completion of the first load: a cancelled command must not look like a new
    // page having arrived.
    EXPECT_EQ(completed.size(), 1u);
}

TEST_P(BackendContract, APageAskingForANewWindowOpensNone)
{
    const std::string folder = driver->PageFolder();
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    TCppWebBrowser browser(&form);
    browser.SetAlign(alClient);
    form.Show();
    driver->LoadPage(browser, folder, "VelZxgg.html", "王五");
    int completed = 0;
    std::vector<std::string> asked;
    // Both handlers are set after LoadPage(), so the load itself is neither counted nor listed and
    // the checks below start from zero.
    browser.View().OnDocumentComplete = [&](TWebView*, const std::string&) { ++completed; };
    browser.View().OnBeforeNavigate2 = [&](TWebView*, const std::string& url, bool& cancel) {
        asked.push_back(url);
        cancel = url.find('$') != std::string::npos;
    };

    // A command aimed at a new window is a command; any other address is
    // asked about and then goes nowhere, whatever the handler answers.
    driver->AskForNewWindow(browser, folder, "$NEWS_101_7|新窗口", [&] { return asked.size() == 1; });
    // The list still holds the first request, so the second has arrived when the size is 2. The
    // handler leaves this address uncancelled, yet the page must stay.
    driver->AskForNewWindow(browser, folder, "VelOther.html", [&] { return asked.size() == 2; });
    EXPECT_EQ(asked, (std::vector<std::string>{folder + "$NEWS_101_7|新窗口", folder + "VelOther.html"}));
    EXPECT_FALSE(browser.Busy());
    EXPECT_EQ(browser.View().GetElementValue("txtUser", false), "王五") << "the page shown stays";
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(asked.size(), 2u) << "each request is asked about once";
}

// A form that holds its page and says when it is deleted.
struct TPageForm : TForm {
    // The flag belongs to the test and has to outlive the form, since the destructor writes to it.
    // The browser is a member, so it is destroyed along with the form.
    explicit TPageForm(bool* deleted) : deleted(deleted), browser(this)
    {
        SetBounds(0, 0, 400, 300);
        browser.SetAlign(alClient);
        // caFree hands the form's deletion to the loop, so such a form must be created with new
        // and not deleted by the test as well.
        OnClose = [this](TObject*, TCloseAction& action) {
            action = caFree;
            closed = true;
        };
    }
    ~TPageForm() override { *deleted = true; }
    bool* deleted;
    bool closed = false;
    TCppWebBrowser browser;
};

TEST_P(BackendContract, AFormClosedInsideItsOwnReadIsDeletedAfterTheRead)
{
    const std::string folder = driver->PageFolder();
    // The ways a read of the form's page is entered: by the program outside
    // the loop, from a message handler, from a page command of that page.
    enum Entry { Direct, FromMessage, FromCommand };
    // In the two later cases the read runs below a handler that is still on the stack. Deleting
    // the form at the end of the read would then be too early for the code that has to return
    // through it.
    for (Entry entry : {Direct, FromMessage, FromCommand}) {
        SCOPED_TRACE(entry);
        bool deleted = false;
        // No owner holds this pointer: the close frees the form, and the flag is the one thing
        // that may be looked at afterwards.
        auto* form = new TPageForm(&deleted);
        form->Show();
        driver->LoadPage(form->browser, folder, "VelLogin.html", "李四");

        std::string value;
        bool closedInRead = false, aliveAfterRead = false;
        // The close is posted first, so the read's own pumping runs it.
        auto closeAndRead = [&] {
            PostMessage(form->Handle(), WM_CLOSE, 0, 0);
            value = form->browser.View().GetElementValue("txtUser", false);
            // Reads a member of the form after it has been closed, which is valid just because
            // deletion waits until the handlers have returned.
            closedInRead = form->closed;
            aliveAfterRead = !deleted;
        };
        if (entry == Direct) {
            closeAndRead();
        } else if (entry == FromMessage) {
            const HWND reader = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { closeAndRead(); });
            PostMessage(reader, WM_USER + 3, 0, 0);
            // This is the outer loop for the case: it runs the reader's handler, inside which the
            // read pumps the close.
            ProcessMessages();
            DestroyMessageWindow(reader);
        } else {
            form->browser.View().OnBeforeNavigate2 = [&](TWebView*, const std::string& url, bool& cancel) {
                // cancel is set before the nested read, so the navigation's answer is already in
                // place while other messages run.
                cancel = url.find('$') != std::string::npos;
                if (cancel)
                    closeAndRead();
            };
            // The condition looks at a local and not at form->closed, because the form may be gone
            // by the time it is evaluated.
            driver->FollowLink(form->browser, folder, "$BTN_LOGIN", [&] { return closedInRead; });
        }
        EXPECT_EQ(value, "李四");
        EXPECT_TRUE(closedInRead) << "the close ran inside the read";
        EXPECT_TRUE(aliveAfterRead) << "the form outlived the read";
        ProcessMessages();
        EXPECT_TRUE(deleted) << "the loop deleted it once back at its outer level";
    }
}

TEST_P(BackendContract, AViewDestroyedDuringItsOwnWaitEndsTheWait)
{
    const std::string folder = driver->PageFolder();
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    form.Show();
    std::unique_ptr<TCppWebBrowser> browser;
    // Destroys the browser, and its view with it, from a message, while a call on that view is
    // further up the stack.
    const HWND destroyer = CreateMessageWindow([&](UINT, WPARAM, LPARAM) { browser.reset(); });
    // Every call is turned into text so that one loop can compare them: false and an empty list
    // both become "0", and a missing value is "".
    struct Read {
        const char* name;
        std::function<std::string(TWebView&)> call;
    } reads[] = {
        {"GetElementValue", [](TWebView& v) { return v.GetElementValue("txtUser", false); }},
        {"SetElementText", [](TWebView& v) { return std::to_string(v.SetElementText("txtUser", "x", false)); }},
        {"FocusElement", [](TWebView& v) { return std::to_string(v.FocusElement("txtUser")); }},
        {"GetInputElements", [](TWebView& v) { return std::to_string(v.GetInputElements().size()); }},
    };
    const std::string none[] = {"", "0", "0", "0"};
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        browser = std::make_unique<TCppWebBrowser>(&form);
        browser->SetAlign(alClient);
        driver->LoadPage(*browser, folder, "VelLogin.html", "李四");
        // Posted before the call, so it is waiting when the call starts to pump. The call must
        // then come back with its empty result and touch nothing of the view.
        PostMessage(destroyer, WM_USER + 4, 0, 0);
        EXPECT_EQ(reads[i].call(browser->View()), none[i]) << reads[i].name;
        EXPECT_EQ(browser, nullptr) << reads[i].name;
    }

    // Waiting for a page that never comes: the view goes while busy.
    browser = std::make_unique<TCppWebBrowser>(&form);
    // Started without the driver's LoadPage(), which would wait for completion; here the view has
    // to be still busy when its destruction is posted.
    ASSERT_TRUE(browser->Navigate(folder + "VelNever.html"));
    ASSERT_TRUE(browser->Busy());
    // Taken while the browser exists, because the pointer is null once the message has run. The
    // reference must not be used after the wait.
    TWebView& view = browser->View();
    PostMessage(destroyer, WM_USER + 4, 0, 0);
    view.WaitWhileBusy();
    EXPECT_EQ(browser, nullptr);
    DestroyMessageWindow(destroyer);
}

// Runs RequestRaiseWindow in a second, real process and answers its result;
// this process keeps its loop running meanwhile, as the first copy does.
bool AskFromAnotherProcess(const std::string& name)
{
    // The child carries a copy of this process, its test state included, and does nothing but ask
    // and exit.
    const pid_t child = ::fork();
    // _exit() skips exit handlers and the flushing of buffers copied from the parent, so the child
    // cannot write the test program's output twice. Exit code 1 means that the first copy
    // answered, 0 that none did.
    if (child == 0)
        ::_exit(RequestRaiseWindow(name, 5000) ? 1 : 0);
    int status = 0;
    // WNOHANG makes waitpid() return 0 while the child runs, which leaves room for this process to
    // serve its loop. A blocking wait would keep the listener from answering, and the child would
    // run into its 5000 limit.
    while (::waitpid(child, &status, WNOHANG) == 0)
        g_main_context_iteration(nullptr, FALSE);
    // A child ended by a signal counts as no answer, as does any exit code other than 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_P(BackendContract, ASecondCopyRaisesTheFirstCopysVisibleWindow)
{
    TForm main;
    main.SetBounds(0, 0, 300, 200);
    main.SetCaption("岚枢");
    // Back end name and process id are part of the name, so test programs running side by side do
    // not answer each other.
    const std::string name = "velmora-contract-" + std::string(GetParam().name) + "-" + std::to_string(::getpid());
    auto listener = TInstanceListener::Listen(name, [&] {
        // Returning false tells the asker that there is no window to raise, so a listener alone is
        // not enough for a true answer.
        if (!main.Visible())
            return false;
        main.BringToFront();
        return true;
    });
    ASSERT_NE(listener, nullptr);
    EXPECT_FALSE(AskFromAnotherProcess(name)) << "no visible window: none found";
    main.Show();
    EXPECT_TRUE(AskFromAnotherProcess(name));
    listener.reset();
    EXPECT_FALSE(AskFromAnotherProcess(name)) << "nobody answers: none found";
}

TEST_P(BackendContract, AModalFormSitsOnTheActiveFormAndTheOthersTakeNoInput)
{
    TForm main, other, dialog;
    other.SetBounds(0, 0, 200, 150);
    // The order of showing matters: other comes first and main last, which makes main the active
    // form and so the owner expected for the dialog.
    other.Show();
    main.SetCaption("岚枢");
    main.SetBounds(100, 80, 600, 400);
    main.Show();
    dialog.SetBounds(0, 0, 200, 100);
    int keys = 0, closeAsked = 0;
    main.KeyPreview = true;
    main.OnKeyDown = [&](TObject*, unsigned short&, TShiftState) { ++keys; };
    main.OnCloseQuery = [&](TObject*, bool& can) {
        ++closeAsked;
        can = false;
    };

    // The input flags start out opposite to what is expected, so the checks on them fail if the
    // handler below did not run.
    struct Seen {
        TForm* owner = nullptr;
        bool mainInput = true, otherInput = true, dialogInput = false;
        int left = 0, top = 0, wantLeft = 0, wantTop = 0;
        TForm* boxOwnerActive = nullptr;
        bool dialogInputUnderBox = true;
    } seen;
    const HWND inside = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        seen.owner = dialog.ModalOwner();
        seen.mainInput = main.InputEnabled();
        seen.otherInput = other.InputEnabled();
        seen.dialogInput = dialog.InputEnabled();
        seen.left = dialog.Left();
        seen.top = dialog.Top();
        // Computed from the bounds the forms have now, as a window system may place them
        // elsewhere. With main at 100,80 sized 600 by 400 and the dialog 200 by 100, the place is
        // 300,230; the checks allow one pixel of rounding.
        seen.wantLeft = main.Left() + (main.Width() - dialog.Width()) / 2;
        seen.wantTop = main.Top() + (main.Height() - dialog.Height()) / 2;
        // Key and close request are sent straight to the form below, as a window system might
        // still deliver them; both counters must stay at 0.
        main.HandleKeyDown(VK_ESCAPE, 0);
        main.HandleCloseRequest();
        // A box over the modal form belongs to it.
        seen.boxOwnerActive = Application->ActiveForm();
        // The answer is queued from inside the modal loop, so the nested box comes back and the
        // handler can go on to end the dialog.
        driver->AnswerNextBox(IDOK);
        MessageBox("请选择", "提示", MB_OK);
        dialog.SetModalResult(mrOk);
    });
    dialog.OnShow = [&](TObject*) { PostMessage(inside, WM_USER + 9, 0, 0); };
    Application->ResetTerminatedForTests();
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    DestroyMessageWindow(inside);

    EXPECT_EQ(seen.owner, &main) << "owned by the form shown last";
    EXPECT_NEAR(seen.left, seen.wantLeft, 1) << "centred on its owner";
    EXPECT_NEAR(seen.top, seen.wantTop, 1);
    EXPECT_FALSE(seen.mainInput);
    EXPECT_FALSE(seen.otherInput);
    EXPECT_TRUE(seen.dialogInput);
    EXPECT_EQ(seen.boxOwnerActive, &dialog);
    EXPECT_EQ(keys, 0) << "keys of the form below were taken";
    EXPECT_EQ(closeAsked, 0) << "the form below was asked to close";

    EXPECT_TRUE(main.InputEnabled());
    EXPECT_TRUE(other.InputEnabled());
    // The same two calls as inside the loop now count once each, which shows that it was the modal
    // form that held them back.
    main.HandleKeyDown(VK_ESCAPE, 0);
    main.HandleCloseRequest();
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(closeAsked, 1);
    EXPECT_EQ(dialog.ModalOwner(), nullptr);
}

}  // namespace
