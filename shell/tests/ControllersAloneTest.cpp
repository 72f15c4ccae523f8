// The data-centre controller and the page controller made with small fakes
// of the parts they use, without a main window: what each message and each
// button reaches is only what the controller was given.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"
#include "shell/DataCentreController.h"
#include "shell/MainWindowFlags.h"
#include "shell/PageController.h"
#include "shell/PageHistory.h"
#include "shell/tests/LoginStandIns.h"
#include "shell/tests/PagesWindowFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A status window that writes down where each hover and click placed it.
struct PlacedStatusWindow : IStatusIconWindow {
    // The flag goes through std::to_string, so it is logged as 1 or 0; a leave that carries no
    // position therefore shows up as "0,0,0".
    void IconHover(bool over, int top, int right) override
    {
        placed.push_back(std::to_string(over) + "," + std::to_string(top) + "," + std::to_string(right));
    }
    void IconClick(int top, int right) override
    {
        placed.push_back("click " + std::to_string(top) + "," + std::to_string(right));
    }
    Lines placed;
};

// A window side that writes each call into one log, with a message window
// of its own that logs what is posted to it.
struct FakeWindow : IDataCentreWindow, IPageWindow {
    explicit FakeWindow(Lines& log) : log(log)
    {
        // The lambda has to say this->log because the constructor's parameter of the same name
        // hides the member and is not captured. The text that lParam carries ends up in a
        // unique_ptr, so it is freed once the entry is written; a null text is logged as nothing
        // after the last comma.
        handle = CreateMessageWindow([this](UINT msg, WPARAM wParam, LPARAM lParam) {
            const std::unique_ptr<char[]> text = TakeStrCopy(lParam);
            this->log.push_back("post " + std::to_string(msg) + "," + std::to_string(wParam) + "," +
                (text ? text.get() : ""));
        });
    }
    ~FakeWindow() override { DestroyMessageWindow(handle); }
    HWND WindowHandle() override { return handle; }
    bool WindowEnding() override { return false; }
    void ServerStatusLine(const AnsiString& text, int picture) override
    {
        // Picture number and text are joined without a separator, so picture 2 with "地址:…" is
        // logged as "status 2地址:…".
        log.push_back("status " + std::to_string(picture) + text.str());
    }
    void ShowMarqueeText(const AnsiString& text) override { log.push_back("marquee " + text.str()); }
    int32_t ShownPageId() override { return shownPage; }
    int WindowRightEdge() override { return 777; }
    IStatusIconWindow* StatusIconWindow() override { return statusWindow; }

    Lines& log;
    IStatusIconWindow* statusWindow = nullptr;
    HWND handle = 0;
    int32_t shownPage = -1;
};

struct IndexDayBars : IIndexDayBarsRequests {
    void RequestKLine(uint32_t, uint16_t, int, int16_t) override { ++asked; }
    int asked = 0;
};

struct ControllersAlone : HeadlessProgramFixture {
    void SetUp() override
    {
        HeadlessProgramFixture::SetUp();
        ResetPagesState();
        login.onHandled = [this](uintptr_t wParam) { log.push_back("handled " + std::to_string(wParam)); };
        login.onReturnToLogin = [this] { log.push_back("return to login"); };
    }
    void TearDown() override
    {
        // The link stops first and the queue is run last, while the fake window and its handle
        // still exist, so what is still queued is handled before the base fixture ends.
        link.Stop();
        ResetPagesState();
        ProcessMessages();
        HeadlessProgramFixture::TearDown();
    }

    Lines log;
    // Must stay below log: the window keeps a reference to it and writes through that reference.
    FakeWindow window{log};
    CKSSocket link{KSVar};
    TDataCentreLoginStandIn login;
    IndexDayBars indexDayBars;
    MyHistory<std::string> history;
};

TEST_F(ControllersAlone, EachDataCentreMessageReachesTheWindowSideItWasGiven)
{
    TDataCentreController controller(window, link, login, indexDayBars);
    const struct {
        WPARAM wParam;
        const char* text;
        // The whole log in order. A "post" entry comes last in its row because it is written only
        // when ProcessMessages delivers the message, while the other entries are written during
        // OnKSMessage itself.
        Lines seen;
    } cases[] = {
        {1, "连接中", {"handled 1", "post " + std::to_string(WM_STATUS_TEXT) + ",1,连接中"}},
        {3, "地址:127.0.0.1已经断开", {"status 2地址:127.0.0.1已经断开", "handled 3"}},
        {8, "", {"status 2连接失败,请重新登录/启动应用.", "return to login", "handled 8"}},
        {3001, "1", {"status 1登录数据服务器成功", "handled 3001"}},
        {3101, "605", {"marquee ", "handled 3101"}},
        {3106, "", {"handled 3106", "post " + std::to_string(WM_CURVE_REFRESH) + ",1,"}},
    };
    for (const auto& c : cases) {
        log.clear();
        // Each row passes a fresh heap copy as the lParam, so the controller is never handed a
        // pointer into the table's literals.
        controller.OnKSMessage(c.wParam, reinterpret_cast<LPARAM>(NewStrCopy(c.text)));
        ProcessMessages();
        EXPECT_EQ(log, c.seen) << c.wParam;
    }
    EXPECT_EQ(indexDayBars.asked, 0) << "the first curve reply without a curve asks for no day bars";
    EXPECT_FALSE(controller.IsLoggedIn());
    EXPECT_FALSE(controller.IsConnected());
}

TEST_F(ControllersAlone, ThePageButtonsUseTheWindowsEdgeAndTheHistoryTheyWereGiven)
{
    TPageController pages(window, link, history);
    TForm form;
    TPanel icon(&form);
    icon.SetBounds(0, 0, 16, 16);
    // Without a status window the icon does nothing.
    pages.StatusMouseEnter(&icon);
    pages.StatusClick(&icon);
    pages.StatusMouseLeave();
    PlacedStatusWindow status;
    // The pointer is set after the controller was made, and the calls below still have to reach
    // it, so the controller must ask the window for it at each event instead of keeping the first
    // answer.
    window.statusWindow = &status;
    pages.StatusMouseEnter(&icon);
    pages.StatusClick(&icon);
    pages.StatusMouseLeave();
    // status is destroyed before pages and window are, so its pointer is withdrawn while it is
    // still valid.
    window.statusWindow = nullptr;
    // The icon is 16 high, so 17 below its top edge leaves one free pixel row: with the icon at
    // screen row 0 it covers rows 0 to 15 and the window starts at 17. The 777 is the fake
    // window's right edge.
    const std::string top = std::to_string(icon.ClientToScreen({0, 0}).y + 17);
    EXPECT_EQ(status.placed, (Lines{"1," + top + ",777", "click " + top + ",777", "0,0,0"}));

    pages.PushHistory(3);
    pages.PushHistory(5);
    // The pages are pushed as numbers and kept as their decimal text, oldest first.
    EXPECT_EQ(history.BackStack(), (std::vector<std::string>{"3", "5"}));
}

}  // namespace
