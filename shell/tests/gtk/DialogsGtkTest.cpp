// The small windows in real windows and a real browser view: each dialog on
// its own page in the three skins, empty and filled, photographed for the
// developer to look at; the pages' buttons reach the program as real
// navigations; the agreement dialog posts to a web server of the test's
// own; the server-status window lists a session's lines with their
// pictures.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CCryptoEx.h"
#include "foundation/tests/TestKeys.h"
#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/AboutForm.h"
#include "shell/AgreementForm.h"
#include "pages/Apphelper.h"
#include "shell/Config.h"
#include "shell/MobileRegForm.h"
#include "webforms/PageFolder.h"
#include "shell/ProxyForm.h"
#include "shell/RiskTipsForm.h"
#include "shell/ServerInfoForm.h"
#include "shell/tests/PostedCredentials.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

// The ids serve three ends: the argument of Skin, the tail of the picture's file name, and, in the
// about box test, the value expected in the page's velSkinId.
const char* const kSkins[] = {"black", "yellow", "lightgold"};

// A web server on 127.0.0.1 for one test: it records each request (first
// line, headers, body) and answers a stand-in agreement page (GBK, as the
// test's texts are) whose two links end in "$BTN_OK" and "$BTN_CLOSE".
class AgreementServer {
public:
    // The head is kept without the blank line that ends it, and the body is cut to the length the
    // head announces.
    struct Request {
        std::string head;
        std::string body;
    };
    AgreementServer()
    {
        // Port 0 lets the system choose a free port, so a test must build its address from Port().
        m_listener.Listen(0);
        // The thread starts in the constructor's body, when every member exists. Started from the
        // initialiser list it could run before m_mutex and m_requests, which are declared after
        // m_thread and which Serve uses.
        m_thread = std::thread([this] { Serve(); });
    }
    ~AgreementServer()
    {
        // Serve waits without a time limit, so the stop must be set before the join. The wait then
        // returns below zero and the thread ends; the other way round the join would hang.
        m_stop.Set();
        m_thread.join();
    }
    std::uint16_t Port() const { return m_listener.LocalPort(); }
    std::vector<Request> Requests()
    {
        // The server's thread may be adding a request at this moment, so the caller gets a copy
        // made under the lock and can read it afterwards without one.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Serve()
    {
        // Each entry pairs a connection with the bytes received on it so far, since a request may
        // arrive in several pieces.
        std::vector<std::pair<TSocket, std::string>> open;
        for (;;) {
            // The list is built anew on every turn because it holds pointers into open, and adding
            // or erasing a connection there may move the others. The listener stays at index 0,
            // which the check after the wait relies on.
            std::vector<TSocketWaitItem> items{{&m_listener, kSocketReadable, 0}};
            for (auto& c : open)
                items.push_back({&c.first, kSocketReadable, 0});
            if (WaitSockets(items.data(), static_cast<int>(items.size()), &m_stop, 0xFFFFFFFF) < 0)
                return;
            if (items[0].got != 0) {
                TSocket s = m_listener.Accept();
                if (s.IsOpen())
                    open.emplace_back(std::move(s), std::string());
            }
            // The index moves on only when a connection is kept. After an erase the next
            // connection has slid into the same place and would be skipped otherwise.
            for (std::size_t i = 0; i < open.size();) {
                char buffer[4096];
                // Every connection is read, not just the ones reported ready, so a negative result
                // other than kFailed simply means nothing has come yet. Bytes beyond the 4096 stay
                // in the socket and make the next wait return at once.
                const int n = open[i].first.Recv(buffer, sizeof buffer);
                if (n > 0)
                    open[i].second.append(buffer, static_cast<std::size_t>(n));
                if (n == 0 || n == TSocket::kFailed || Answered(open[i])) {
                    open.erase(open.begin() + static_cast<long>(i));
                    continue;
                }
                ++i;
            }
        }
    }
    // Answers a whole request; false while it is not whole yet.
    bool Answered(std::pair<TSocket, std::string>& c)
    {
        const std::size_t end = c.second.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::string head = c.second.substr(0, end);
        std::size_t length = 0;
        // Both spellings of the header are looked for. With neither present the length stays 0 and
        // the request counts as whole as soon as its head has ended.
        for (const char* name : {"Content-Length: ", "content-length: "}) {
            const std::size_t at = head.find(name);
            if (at != std::string::npos)
                length = std::stoul(head.substr(at + std::strlen(name)));
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 200 bytes and a Content-Length of
        // 50, the request is whole at 254 bytes; at 253 the connection goes back to waiting.
        if (c.second.size() < end + 4 + length)
            return false;
        {
            // The request is recorded before the reply goes out, so a test that has seen the page
            // load is sure to find it in Requests(). The lock is released before the sending,
            // which may have to wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back({head, c.second.substr(end + 4, length)});
        }
        const std::string page =
            "<!DOCTYPE html><html><head><meta charset='gbk'><title>agreement</title></head>"
            "<body style='font:14px sans-serif;padding:24px'><h2>用户协议（测试）</h2>"
            "<p>请阅读并同意用户协议。</p>"
            "<a id='ok' href='/agreement/accept$BTN_OK'>同意</a> "
            "<a id='close' href='/agreement/close$BTN_CLOSE'>关闭</a></body></html>";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
            std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // Send may take just a part of the reply, so the next call carries on from what was
            // sent. A result that is neither positive nor kFailed means the socket is full for
            // now, and the loop waits until it is writable.
            const int n = c.first.Send(reply.data() + sent, reply.size() - sent);
            if (n == TSocket::kFailed)
                break;
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else {
                TSocketWaitItem item{&c.first, kSocketWritable, 0};
                WaitSockets(&item, 1, &m_stop, 0xFFFFFFFF);
            }
        }
        // True is returned after a failed send too: the request is on record and Serve is to drop
        // the connection either way.
        return true;
    }

    TSocket m_listener;
    TSocketWakeup m_stop;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Request> m_requests;  // guarded by m_mutex
};

// A program folder with the pages, the skins and the test key; a plain
// ASCII path.
struct DialogWindows : ProgramFolderFixture {
    void SetUp() override
    {
        ProgramFolderFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before the rest is prepared.
        if (IsSkipped())
            return;
        fs::create_directories(fs::path(root) / "res");
        fs::copy_file(fs::path(VELMORA_PROGRAM_DIR) / "res" / "logmsg.png", fs::path(root) / "res" / "logmsg.png");
        // Message boxes are recorded and answered without being shown. Answers are used up from
        // the front, and No is given once none are left: with answers = {IDYES} the first box gets
        // Yes and the second No.
        backend->BoxHookForTests = [this](const TMessageBoxRequest& r) {
            boxes.push_back(r);
            const int answer = answers.empty() ? IDNO : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        };
        Skin("black");
    }
    // The skin the frames and the pages take from now on.
    void Skin(const char* id)
    {
        // The tests call this before they build a form, so that frame and page start out in the
        // same skin.
        SetDefaultSkin(id);
        AppHelper.ApplySkinToPages(id, id, false);
    }
    // Shows form on its page, as its opener does but without a modal loop.
    void Open(TWebPageForm& form)
    {
        form.LoadPage();
        form.Show();
        // A failed assertion here leaves just this helper; the test that called it goes on.
        ASSERT_TRUE(PumpUntil([&] { return !form.PageControl.Loading; })) << form.ClassName();
    }
    // Photographs a page form once its view has drawn two frames since now.
    void Shot(TWebPageForm& form, const std::string& name)
    {
        // The page reports its drawing through a hidden input, made on the first call and reused
        // later. Its value is cleared first, because a second picture of the same page, as mobile
        // registration takes in black, would otherwise find the "1" of the first and not wait.
        ASSERT_EQ(form.RunScript("var p = document.getElementById('velPainted');"
                                 "if (!p) { p = document.createElement('input'); p.type = 'hidden';"
                                 " p.id = 'velPainted'; document.body.appendChild(p); }"
                                 "p.value = '';"
                                 "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                                 " p.value = '1'; }); });"),
            1);
        ASSERT_TRUE(PumpUntil([&] { return form.ElementValue("velPainted") == "1"; })) << name;
        // The cast selects the overload for plain forms; without it this method would call itself
        // without end.
        Shot(static_cast<TForm&>(form), name);
    }
    void Shot(TForm& form, const std::string& name)
    {
        WaitForPaint();
        ASSERT_TRUE(SaveScreenRect(form.BoundsRect(), ArtefactPath(name + ".png"))) << name;
    }
    // Runs script in the page and waits until done says the program has
    // handled what the page sent.
    template <class Done> void Do(TWebPageForm& form, const std::string& script, Done done)
    {
        // RunScript must report 1 before the wait begins. The condition may look at the page, the
        // form or the recorded boxes, whichever shows that the step is done.
        ASSERT_EQ(form.RunScript(script), 1);
        ASSERT_TRUE(PumpUntil(done)) << script;
    }

    std::vector<TMessageBoxRequest> boxes;
    std::vector<int> answers;
};

TEST_F(DialogWindows, TheAboutBoxShowsTheTitleAndBuildInEachSkin)
{
    for (const char* skin : kSkins) {
        Skin(skin);
        TfrmAbout box;
        Open(box);
        EXPECT_EQ(box.ElementValue("aboutTitle", true), "澜川擎舟手 岚枢丙款 v1.2.3.0");
        // The build is compared with the program's own BuildLine(), while the title's version
        // above is a fixed text that has to change along with the program's.
        EXPECT_EQ(box.ElementValue("aboutBuild", true), BuildLine());
        EXPECT_EQ(box.ElementValue("velSkinId"), skin);
        Shot(box, std::string("dialog-about-") + skin);
        Do(box, "document.getElementById('btnOk').click();", [&] { return !box.Visible(); });
    }
}

TEST_F(DialogWindows, TheProxyDialogSavesWhatThePageChecksAndShowsItOnReopening)
{
    {
        TfrmProxy proxy;
        Open(proxy);
        EXPECT_EQ(proxy.ElementValue("hidIsUseProxy"), "0");
        EXPECT_EQ(proxy.ElementValue("txtFwqdk"), "1080");
        Shot(proxy, "dialog-proxy-empty");
        // The page refuses a port out of range and sends nothing.
        Do(proxy,
            "var u = document.getElementById('cboUseProxy'); u.checked = true; u.dispatchEvent(new Event('change'));"
            "document.getElementById('txtFwqdz').value = '代理.local';"
            "document.getElementById('txtFwqdk').value = '70000';"
            "document.getElementById('btnOk').click();",
            [&] { return !proxy.ElementValue("proxyMsg", true).IsEmpty(); });
        // 70000 is above 65535, the highest port. The message in the page ended the wait, so the
        // refusal has already happened when these checks run.
        EXPECT_TRUE(proxy.Visible());
        EXPECT_EQ(ReadConf(ConfDat::proxy), 0) << "nothing written";
        // Index 3 is the fourth kind, stored as 4. The tick and the address are still in the page
        // from the refused attempt, so they are not entered again. The quote in the user name and
        // the space in the password must survive the way to the program and, on reopening, back
        // into the page.
        Do(proxy,
            "document.querySelectorAll('.dlg-kinds input')[3].click();"
            "document.getElementById('txtFwqdk').value = '1081';"
            "document.getElementById('txtYhzh').value = \"o'user\";"
            "document.getElementById('txtYhmm').value = 'pa ss';"
            "document.getElementById('btnOk').click();",
            [&] { return !proxy.Visible(); });
    }
    EXPECT_EQ(ReadConf(ConfDat::proxy), 1);
    EXPECT_EQ(ReadConf(ConfDat::proxyType), 4);
    EXPECT_EQ(ReadConf(ConfDat::proxyAddress), "代理.local");
    EXPECT_EQ(ReadConf(ConfDat::proxyPort), 1081);
    EXPECT_EQ(ReadConf(ConfDat::proxyUser), "o'user");
    EXPECT_EQ(ReadConf(ConfDat::proxyPass), "pa ss");
    // Each skin gets a new dialog, so the values shown come from the stored settings. It is left
    // by the close button, and the next skin expects the same values again.
    for (const char* skin : kSkins) {
        Skin(skin);
        TfrmProxy proxy;
        Open(proxy);
        EXPECT_EQ(proxy.ElementValue("hidIsUseProxy"), "1");
        EXPECT_EQ(proxy.ElementValue("hidDlValue"), "4");
        EXPECT_EQ(proxy.ElementValue("txtFwqdz"), "代理.local");
        EXPECT_EQ(proxy.ElementValue("txtYhzh"), "o'user");
        EXPECT_EQ(proxy.ElementValue("txtYhmm"), "pa ss");
        Shot(proxy, std::string("dialog-proxy-") + skin);
        Do(proxy, "document.getElementById('btnClose').click();", [&] { return !proxy.Visible(); });
    }
}

TEST_F(DialogWindows, MobileRegistrationChecksTheNumberAndCloses)
{
    for (const char* skin : kSkins) {
        Skin(skin);
        TfrmMobileReg reg;
        Open(reg);
        // The skin is turned into a string so that the text is compared, not the pointers. The
        // empty page is photographed in one skin only.
        if (std::string(skin) == "black")
            Shot(reg, "dialog-mobilereg-empty");
        // A value set by script raises no input event, so the script sends one itself. The page's
        // listeners run before dispatchEvent returns, which is why the condition is true at once.
        Do(reg,
            "var t = document.getElementById('txtMobile'); t.value = '13800138000';"
            "t.dispatchEvent(new Event('input'));",
            [] { return true; });
        EXPECT_EQ(reg.ElementValue("regSms", true), "ZC13800138000");
        Shot(reg, std::string("dialog-mobilereg-") + skin);
        Do(reg, "document.getElementById('btnClose').click();", [&] { return !reg.Visible(); });
    }
}

TEST_F(DialogWindows, RiskTipsAcceptAndDecline)
{
    {
        TfrmWarnTipsDialog tips;
        Open(tips);
        Shot(tips, "dialog-risktips-empty");
        // Declined, and No keeps the dialog.
        Do(tips, "document.getElementById('btnOk').click();", [&] { return boxes.size() == 1; });
        // No answers were queued, so the hook gave No: the dialog stays open and the program keeps
        // running.
        EXPECT_EQ(boxes[0].text, RiskTipsDeclineText());
        EXPECT_TRUE(tips.Visible());
        EXPECT_FALSE(Application->Terminated());
        Do(tips, "document.getElementById('cboReaded').click(); document.getElementById('btnOk').click();",
            [&] { return !tips.Visible(); });
    }
    // Only the cboReaded box was ticked, so the acceptance is stored as 1 and the other choice as
    // 0.
    EXPECT_EQ(ReadConf(ConfDat::TipsAccept), 1);
    EXPECT_EQ(ReadConf(ConfDat::TipsOncePop), 0);
    for (const char* skin : kSkins) {
        Skin(skin);
        TfrmWarnTipsDialog tips;
        Open(tips);
        Shot(tips, std::string("dialog-risktips-") + skin);
        // The page's inputs are read with ReadRiskTipsChoice, so the test needs no knowledge of
        // how the ticks are held in the page.
        const auto inputs = tips.webBrowser->View().GetInputElements();
        const TRiskTipsChoice shown = ReadRiskTipsChoice(inputs);
        EXPECT_TRUE(shown.readed) << "the stored acceptance is shown";
        EXPECT_FALSE(shown.once);
        // Unticked, then Yes ends the program and writes nothing.
        answers = {IDYES};
        // The box starts ticked from the stored acceptance, so this click clears it and the OK
        // button counts as declining.
        Do(tips, "document.getElementById('cboReaded').click(); document.getElementById('btnOk').click();",
            [&] { return Application->Terminated(); });
        // The flag belongs to the whole application. Left set, it would satisfy the next skin's
        // wait before its page had done anything.
        Application->ResetTerminatedForTests();
        EXPECT_EQ(ReadConf(ConfDat::TipsAccept), 1);
    }
}

TEST_F(DialogWindows, TheAgreementDialogPostsToTheWebServerAndClosesOnItsLink)
{
    // The public key must lie in the program folder before it is checked there. The user and
    // password are expected encrypted in the post, and Decrypt turns them back for the comparison.
    fs::copy_file(testkeys::KeyPath("public.pem"), fs::path(root) / "public.pem");
    GetCryptoEx().CheckPublicKeyAtStartup(root);
    // The server is declared before the dialog and so outlives it, as locals are destroyed in
    // reverse order.
    AgreementServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/agreement?type=lslh";
    TfrmAcceptTheAgreementDialog dialog(url, "张三", "123456");
    // The dialog is shown before its page is loaded, the reverse of Open, so that the first
    // picture catches the window while it still has no page.
    dialog.Show();
    WaitForPaint();
    ASSERT_TRUE(SaveScreenRect(dialog.BoundsRect(), ArtefactPath("dialog-agreement-loading.png")));
    dialog.LoadPage();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.PageControl.Loading; }));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match at the very start only, so a result of 0 means
    // the head begins with this text.
    EXPECT_EQ(requests[0].head.rfind("POST /agreement?type=lslh HTTP/1.1", 0), 0u) << requests[0].head;
    EXPECT_NE(requests[0].head.find("application/x-www-form-urlencoded"), std::string::npos) << requests[0].head;
    const std::string& body = requests[0].body;
    EXPECT_EQ(body.rfind("pid=113300000&type=3&user=", 0), 0u) << body;
    EXPECT_EQ(Decrypt(Field(body, "user")), "张三") << body;
    EXPECT_EQ(Decrypt(Field(body, "pwd")), "123456");
    Shot(dialog, "dialog-agreement");
    Do(dialog, "document.getElementById('ok').click();", [&] { return !dialog.Visible(); });
}

TEST_F(DialogWindows, TheServerStatusWindowListsTheSessionsLinesWithTheirPictures)
{
    for (const char* skin : kSkins) {
        Skin(skin);
        TfrmServerInfo w;
        // The window is moved to a fixed place and keeps its own size.
        w.SetBounds(60, 60, w.Width(), w.Height());
        w.Show();
        Shot(w, std::string("status-window-empty-") + skin);
        w.AddText("登录行情服务器成功", 0);
        w.AddText("登录数据服务器成功", 1);
        w.AddText("行情连接断开: 100% 重连中", 2);
        w.AddText("数据服务器状态正常", 2);
        EXPECT_FALSE(w.LogMsgImageList.Count() < 6) << "six pictures from res/logmsg.png";
        Shot(w, std::string("status-window-") + skin);
        EXPECT_FALSE(w.imgCaptionBar->Picture().Empty()) << skin;
        // 27 is the Escape key, which must hide the window.
        w.HandleKeyPress(27);
        EXPECT_FALSE(w.Visible());
    }
}

TEST_F(DialogWindows, ShowProxyDialogRunsModallyUntilThePageCloses)
{
    // Closes the dialog from its page once it shows: runs inside the modal
    // loop.
    const guint driver = g_idle_add(
        +[](gpointer) -> gboolean {
            for (TForm* f : Application->Forms()) {
                // ShowProxyDialog builds the dialog itself and hands out no pointer, so it is
                // looked for among the application's forms.
                auto* proxy = dynamic_cast<TfrmProxy*>(f);
                // The page must have finished loading, or the button to be clicked might not exist
                // yet.
                if (proxy != nullptr && proxy->Visible() && !proxy->PageControl.Loading) {
                    proxy->RunScript("document.getElementById('btnClose').click();");
                    return G_SOURCE_REMOVE;
                }
            }
            // Until the dialog is ready the source stays in the loop and looks again on a later
            // idle turn. After the click it removes itself, so the button is pressed once.
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    EXPECT_TRUE(ShowProxyDialog());
    (void)driver;
}

}  // namespace
