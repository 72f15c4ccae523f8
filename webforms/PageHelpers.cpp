/*
 * Holds the steps that page forms share when they work with their web views: cutting a command out
 * of an address and matching it, building and running script calls, navigating, placing the
 * browser, and probing whether a page has loaded. Command text is handled as GBK bytes, so lengths
 * and cuts count bytes, not characters. FormatDouble stands apart from the views and rounds a
 * number on its printed text.
 */
#include "webforms/PageHelpers.h"

#include <algorithm>
#include <cstdio>

#include "libs/qcwb/Htmlhelper.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/GbkChars.h"
#include "platform/JsLiteral.h"
#include "platform/TIniFile.h"
#include "webforms/PageFolder.h"
#include "webforms/ProgramConf.h"

namespace {

// The hidden field through which IsPageLoaded reads the frame's state: a
// page hands values to the program only through its elements.
constexpr const char* kFrameStateField = "velFrameState";

AnsiString FromDollar(const AnsiString& text)
{
    // GBK trail bytes start at 0x40, so a byte equal to '$' is a real dollar sign, not half of a
    // character. Text without one comes back whole.
    const std::size_t at = text.str().find('$');
    return at == std::string::npos ? text : AnsiString(text.str().substr(at));
}

}  // namespace

AnsiString ExtractCommand(TCommandForm form, const AnsiString& url, std::size_t prefixLength)
{
    switch (form) {
    case TCommandForm::Prefix:
        return url.str().size() > prefixLength ? AnsiString(url.str().substr(prefixLength)) : AnsiString();
    case TCommandForm::PrefixAndDollar:
        // The prefix goes first, so a '$' inside it is not taken for the command's start: with a
        // prefix length of 4, "a$b/x$go" becomes "x$go" and then "$go".
        return FromDollar(ExtractCommand(TCommandForm::Prefix, url, prefixLength));
    case TCommandForm::Dollar:
        return FromDollar(url);
    }
    return AnsiString();
}

bool IsPageCommand(const AnsiString& rest) { return !rest.IsEmpty() && rest.str()[0] == '$'; }

bool CommandIs(const AnsiString& command, std::string_view name) { return SameTextGbk(command.view(), name); }

bool CommandStartsWith(const AnsiString& command, std::string_view prefix, AnsiString* arguments)
{
    // The length test keeps a command shorter than the prefix from matching. arguments is left
    // untouched on a failed match and becomes empty on an exact one.
    if (command.str().size() < prefix.size() || !SameTextGbk(command.view().substr(0, prefix.size()), prefix))
        return false;
    if (arguments != nullptr)
        *arguments = AnsiString(command.str().substr(prefix.size()));
    return true;
}

AnsiString JsText(std::string_view gbk) { return AnsiString("'") + EscapeJsString(gbk) + "'"; }

AnsiString ScriptCall(std::string_view name, std::initializer_list<std::string_view> arguments)
{
    std::string script(name);
    script += '(';
    bool first = true;
    // Arguments go in as they are, so text needs JsText first: f with 1 and JsText("a") gives
    // f(1,'a');
    for (std::string_view a : arguments) {
        if (!first)
            script += ',';
        script += a;
        first = false;
    }
    script += ");";
    return AnsiString(std::move(script));
}

int RunPageScript(IHTMLDocument2* doc, const AnsiString& script)
{
    return CHtmlHelper::RunJavaScriptEx(doc, script.c_str(), "JScript");
}

void NavigateToFile(TCppWebBrowser* browser, const AnsiString& gbkPath)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr)
        return;
    browser->Navigate(PageFileExists(gbkPath.str()) ? gbkPath.str() : "about:blank");
    browser->View().WaitWhileBusy();
}

void NavigatePost(TCppWebBrowser* browser, const AnsiString& url, const AnsiString& body)
{
    MAIN_THREAD_ONLY();
    CHtmlHelper::WebPostData(browser, url, body);
}

TColor SkinHostColor(const AnsiString& skinId)
{
    return SameTextGbk(skinId.view(), "black") ? clBlack : static_cast<TColor>(0x797550);
}

void ShowBrowser(TControl* browser, TControl* host, bool show, bool place, int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr)
        return;
    if (!place) {
        browser->SetVisible(show);
        return;
    }
    // The parent's layout sets the bounds of an aligned control, so alignment goes off before
    // SetBounds.
    browser->SetAlign(alNone);
    if (show) {
        // Zero stands for the host's whole width or height; without a host it stays 0.
        if (width == 0 && host != nullptr)
            width = host->Width();
        if (height == 0 && host != nullptr)
            height = host->Height();
        browser->SetBounds(left, top, width, height);
        browser->SetVisible(true);
    } else {
        browser->SetVisible(false);
        browser->SetBounds(0, 0, 0, 0);
    }
    if (host != nullptr)
        host->SetColor(SkinHostColor(ReadConf(ConfDat::DefaultSkin)));
}

void PaintMessagePanel(TForm* form, const AnsiString& title, const AnsiString& text)
{
    MAIN_THREAD_ONLY();
    TCanvas* canvas = form != nullptr ? form->Canvas() : nullptr;
    if (canvas == nullptr)
        return;
    const TRect r = form->ClientRect();
    canvas->Font.Color = clBlack;
    canvas->FillRect(r);
    canvas->Brush.Color = 0xFFF7F7;
    canvas->Pen.Color = 0x131315;
    canvas->RoundRect(r.Left + 3, r.Top + 3, r.Right - 2, r.Bottom - 2, 8, 8);
    // Same top left corner, but one pixel less at the right than the outline above, which leaves a
    // double edge there and at the bottom.
    canvas->RoundRect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3, 5, 5);
    // 0x03 is never a byte of a GBK character, so the split is safe.
    const std::size_t split = text.str().find('\x03');
    const std::string first = split == std::string::npos ? std::string() : text.str().substr(0, split);
    // Without the separator the whole text goes on the lower line and the upper one stays empty.
    const std::string second = split == std::string::npos ? text.str() : text.str().substr(split + 1);
    canvas->TextOut(r.Left + 42, r.Top + 18, first);
    canvas->TextOut(r.Left + 42, r.Top + 32, second);
    canvas->Brush.Style = bsClear;
    canvas->Font.Color = clBlue;
    const TPoint extent = canvas->TextExtent(title.str());
    canvas->TextOut((form->Width() - extent.x) / 2, (form->Height() - extent.y) / 2, title.str());
}

bool IsPageLoaded(TCppWebBrowser* browser)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr || browser->Document() == nullptr || !CHtmlHelper::IsDocumentTitleEx(browser, "index.html"))
        return false;
    const std::string field = kFrameStateField;
    // The script copies the frame's readyState into a hidden field, which is then read as an
    // element value. An access error in the frame is caught and leaves the value empty, as a
    // missing frame does.
    RunPageScript(browser->Document(),
        "(function(){var f=window.frames['divIframe'],s='';try{s=f&&f.document?f.document.readyState:'';}"
        "catch(e){}var e=document.getElementById('" +
            field +
            "');if(!e){e=document.createElement('input');e.type='hidden';e.id='" + field +
            "';(document.body||document.documentElement).appendChild(e);}e.value=s;})();");
    const AnsiString state = CHtmlHelper::getElementByIdValueEx(browser, field, false);
    // Removed before the value is judged, so the returns below leave the page without the helper
    // field.
    RunPageScript(browser->Document(),
        "(function(){var e=document.getElementById('" + field + "');if(e)e.parentNode.removeChild(e);})();");
    if (state.IsEmpty()) {
        ConsoleWrite("页面模板有问题,请检查!\n");
        return false;
    }
    if (SameTextGbk(state.view(), "INTERACTIVE")) {
        ConsoleWrite("页面加载错误,请检查网络后再重试!\n");
        return false;
    }
    return SameTextGbk(state.view(), "complete") || SameTextGbk(state.view(), "loaded");
}

// Works on the six-decimal text of value, so decimals above 6 add no digits; below 0 they count as
// 0, and the point stays even then. 2.345678 to 2 decimals gives "2.35" with round and "2.34"
// without. Infinity and NaN print without a point and are returned as printed.
std::string FormatDouble(double value, int decimals, bool round)
{
    char printed[512];
    std::snprintf(printed, sizeof printed, "%lf", value);
    std::string text = printed;
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    const std::size_t keep = std::min(text.size(), point + 1 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals));
    const char next = keep < text.size() ? text[keep] : '\0';
    text.resize(keep);
    if (!round || next < '5' || next > '9')
        return text;
    // Add one to the last kept digit, carrying to the left over the point.
    for (std::size_t i = text.size(); i-- > 0;) {
        char& c = text[i];
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            break;
        if (c != '9') {
            ++c;
            return text;
        }
        c = '0';
    }
    // Reached when every kept digit was 9: 9.996 to 2 decimals is cut to "9.99", carries to "0.00"
    // and gets its leading 1 here, giving "10.00". A minus sign stays in front, so -9.996 gives
    // "-10.00".
    text.insert(text[0] == '-' ? 1 : 0, 1, '1');
    return text;
}
