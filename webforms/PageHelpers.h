#pragma once
// What every page form shares besides its base class: the page commands'
// three extraction forms, the script-call texts, and the page helpers
// NavigateToFile, NavigatePost, ShowBrowser, PaintMessagePanel, IsPageLoaded
// and FormatDouble.
//
// Program to page: a script is one text of calls "Name(arg,arg);"; text
// arguments stand in single quotes and go through the platform's one
// JavaScript-literal escaper (JsText), numbers and JSON texts stand bare.
// Page to program: the page navigates to a target that begins with "$"; the
// view hands the form the plain GBK path (or, for a remote page, the URL),
// and the form's extraction form cuts the command out of it.
//
// Threads: main thread only, except the pure functions marked "any thread".

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/AnsiString.h"
#include "platform/desktop/Controls.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/WebBrowser.h"

// How a form reads a command out of a navigation target.
enum class TCommandForm {
    // Drop the first prefixLength bytes (the page folder); the dropped bytes
    // are not compared with anything.
    Prefix,
    // As Prefix, then from the first "$" on (the rest stays whole without one).
    PrefixAndDollar,
    // From the first "$" on; the whole target when it holds none.
    Dollar,
};

// The rest of url under form; prefixLength is PageFolderLength() for the
// program's own pages. A url shorter than the prefix leaves "". Any thread.
AnsiString ExtractCommand(TCommandForm form, const AnsiString& url, std::size_t prefixLength);
// Whether rest is a page command: its first byte is "$". Any thread.
bool IsPageCommand(const AnsiString& rest);
// Whether the (upper-cased) command is name, compared without regard to ASCII
// case. Any thread.
bool CommandIs(const AnsiString& command, std::string_view name);
// Whether the command begins with prefix (ASCII case ignored); *arguments,
// when given, receives the rest after it. Any thread.
bool CommandStartsWith(const AnsiString& command, std::string_view prefix, AnsiString* arguments = nullptr);

// A text argument of a script call: the text escaped and in single quotes.
// Any thread.
AnsiString JsText(std::string_view gbk);
// "name(arg1,arg2,...);": each argument as given (JsText for texts, digits
// or JSON bare). Any thread.
AnsiString ScriptCall(std::string_view name, std::initializer_list<std::string_view> arguments = {});
// Runs script in doc through CHtmlHelper::RunJavaScriptEx with "JScript";
// 1 when the document took it, 0 for a null document.
int RunPageScript(IHTMLDocument2* doc, const AnsiString& script);

// Navigates browser to the local file at gbkPath, or to "about:blank" when
// there is no such file, and handles the program's messages until the
// browser is no longer busy (other handlers, timers and posted messages run
// meanwhile). Nothing for a null browser.
void NavigateToFile(TCppWebBrowser* browser, const AnsiString& gbkPath);
// Posts body (form-urlencoded bytes as given, no terminator) to url in
// browser; only http and https URLs are posted. Never waits.
void NavigatePost(TCppWebBrowser* browser, const AnsiString& url, const AnsiString& body);
// Shows or hides browser. Without place only its visibility changes. With
// place: shown, it leaves its alignment and takes the bounds (a width or
// height of 0 takes the host's); hidden, it leaves its alignment and shrinks
// to nothing at (0, 0); then the host takes the skin's colour: black for the
// skin "black" (any case), 0x797550 for the others.
void ShowBrowser(TControl* browser, TControl* host, bool show, bool place, int left, int top, int width, int height);
// The host colour of a skin id, as ShowBrowser gives it. Any thread.
TColor SkinHostColor(const AnsiString& skinId);
// Paints the waiting panel on form's canvas: two rounded outlines, text's two
// lines (split at its first 0x03; the first is empty without one) and title
// centred in blue. Call it while form paints (OnPaint); nothing otherwise.
void PaintMessagePanel(TForm* form, const AnsiString& title, const AnsiString& text);
// Whether the frame "divIframe" of an "index.html" document has loaded: false
// for another title; a frame without a document writes "页面模板有问题,请检查!"
// to the console, one still "interactive" writes "页面加载错误,请检查网络后再重试!";
// "complete" and "loaded" answer true. Reads a value of the page, so it runs
// the message loop.
bool IsPageLoaded(TCppWebBrowser* browser);
// value printed with "%lf", kept up to decimals digits after the point (the
// point itself for 0); with round, a next digit of 5 to 9 rounds the kept
// digits up with carry ("9.96", 1 -> "10.0"). A printed text without a point
// (inf, nan) comes back as printed. Any thread.
std::string FormatDouble(double value, int decimals, bool round);
