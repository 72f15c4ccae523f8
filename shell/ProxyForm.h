#pragma once
// TfrmProxy: the borderless dialog "设置代理". It shows the proxy keys of
// conf.dat [SYSTEM] in szdlfwq.html (SetProxy) and, on "$BTN_OK", writes the
// page's six fields back through the links' own key table; "$BTN_CLOSE"
// closes without saving. The links read the keys when they next start, so a
// change applies from the next login. A press in its top 30 pixels moves it.
//
// With the proxy on, a port outside 1..65535 is refused with a "提示信息" box:
// the dialog stays open and nothing is written. A field the page did not
// answer for (a read that timed out, a missing element), the proxy switch
// or, with the proxy on, any other, also leaves every key as it was and the
// dialog open; standard error says which field. The console line of
// SetProxy never shows the password.
//
// Main thread only.

#include "platform/AnsiString.h"
#include "shell/Config.h"
#include "webforms/WebPageForm.h"

class TfrmProxy : public TWebPageForm {
public:
    // Hidden, 443 x 370, in the middle of the screen.
    TfrmProxy();
    const char* ClassName() const override { return "TfrmProxy"; }

    // Reads the six keys and runs SetProxy in the page.
    void InitPage();
    // Writes proxy := use; only when use > 0 then proxyType, proxyAddress,
    // proxyPort, proxyUser and proxyPass, in this order. Returns false when
    // a write failed.
    static bool SaveProxySettings(
        int use, const AnsiString& address, int type, const AnsiString& password, const AnsiString& user, int port);

protected:
    void PageLoaded() override { InitPage(); }
    void ExecuteCommand(const AnsiString& command) override;

private:
    void Save();
};

// "SetProxy('use','type','address','port','user','password');" with every
// value escaped and the port as the unsigned 16-bit value of the number
// read; with maskPassword the password stands as one "*" per byte (the
// console's copy). Any thread.
AnsiString SetProxyScript(const CProxyConf& conf, bool maskPassword);
// The text of the box that refuses a port.
inline constexpr const char* kProxyPortRefused = "代理服务器端口必须是1到65535之间的数字,请重新输入!";

// Shows the dialog modally (the login page's "$BTN_SETPROXY", the menu's
// "设置代理"); false when its page is missing and it was not shown.
bool ShowProxyDialog();
