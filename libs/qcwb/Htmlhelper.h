#pragma once
// The web-browser scripting library: static helpers that fill and read the
// program's pages through the browser control of a page form. Every page is
// filled by building a script and handing it to RunJavaScriptEx; input fields
// are read with getElementByIdValueEx and focused with setFocusElementByIdEx.
//
// Texts are GBK on both sides of every call; the browser control converts
// at its own edge. A text the page holds that GBK cannot hold reads as "".
//
// Threads: main thread only, the thread that owns the browser controls.
// LoadPageEx handles the program's messages while the page loads, so other
// handlers may run inside it.
//
// Failures: a missing browser, document or element gives the empty result
// (0, false or "") and changes nothing; none of the calls throws.

#include "libs/qcwb/QcwbExport.h"
#include "platform/AnsiString.h"
#include "platform/desktop/WebBrowser.h"
#include "platform/desktop/WebView.h"

// The document object as an automation caller holds it.
using IDispatch = IHTMLDocument2;

class QCWB_EXPORT CHtmlHelper {
public:
    // The class holds no data; both do nothing.
    CHtmlHelper();
    ~CHtmlHelper();

    // Hands code to the document's window to run after the scripts handed
    // over before it; language is passed along ("JScript" from every caller)
    // and a null code runs as "". Returns 1 when the document had a window to
    // run it in, 0 for a null document or one without a window. Whether the
    // script then succeeds in the page is not reported: a script that fails
    // there still gives 1.
    static int RunJavaScriptEx(IHTMLDocument2* doc, const char* code, const char* language);

    // The value (innerText false) or the inner text (true) of the element
    // with that id in the browser's current document; "" for a null browser,
    // no document or no such element.
    static AnsiString getElementByIdValueEx(TCppWebBrowser* browser, AnsiString id, bool innerText);
    // Sets the inner HTML (html true) or the inner text (false) of the
    // element with that id to value; false when there is no such element or
    // no document.
    static bool setElementByIdValueEx(TCppWebBrowser* browser, AnsiString id, AnsiString value, bool html);
    // Gives the element with that id the focus; true when it was found.
    static bool setFocusElementByIdEx(TCppWebBrowser* browser, AnsiString id);

    // The document's title; "" for a null browser or when the browser has no
    // document, which is written to the program's log (never shown to the
    // user).
    static AnsiString getDocumentTitleEx(TCppWebBrowser* browser);
    // Whether the document's title equals title, ASCII letters compared
    // without case (the bytes of Chinese characters exactly). With no
    // document the title is "" and logged as above.
    static bool IsDocumentTitleEx(TCppWebBrowser* browser, AnsiString title);

    // Shows the page at path, or "about:blank" when no such file exists;
    // writes the address shown and a line feed to the standard output, then
    // handles the program's messages until the browser is no longer busy.
    // A navigation the browser refuses ends silently.
    static void LoadPageEx(TCppWebBrowser* browser, AnsiString path);
    // Takes the border and the scroll bars off the body of the current
    // document; nothing without a document or a body.
    static void SetBrowserStyleEx(TCppWebBrowser* browser);
    // Keeps Ctrl+N, Ctrl+P, Ctrl+A and Ctrl+F (new window, print, select all,
    // find) and the context menu from the browser's current document and the
    // documents it shows after; nothing when it has no document yet. The key
    // rule is one object for the whole process, made on the first call.
    static void DisableCtrlKeyEx(TCppWebBrowser* browser);
    // Keeps the script errors of the document from being reported outside the
    // page; nothing for a null document.
    static void DisableDebug(IDispatch* dispatch);
    // Posts data (form-urlencoded, the bytes as given) to url in the browser;
    // only http and https addresses are posted, anything else is ignored.
    static void WebPostData(TCppWebBrowser* browser, AnsiString url, AnsiString data);
};
