#pragma once
// Document and element access behind CHtmlHelper: the few steps every helper
// shares (finding the view and its document), kept apart from the exported
// class. Not part of the library's interface. Main thread only.

#include <string>

class TCppWebBrowser;
class TWebView;

// The view of browser when it shows a document; nullptr for a null browser
// or a view without a document yet.
TWebView* DocumentView(TCppWebBrowser* browser);

// Whether the page file at gbkPath is there for the view to open. The view
// opens a local path by its UTF-8 form, so that is the name looked for; a
// path that is not GBK names no file.
bool PageFileExists(const std::string& gbkPath);

// The script that takes the body's border and scroll bars away; it does
// nothing in a document without a body.
extern const char kBrowserStyleScript[];
// The script that keeps the page's script errors to itself: no report leaves
// the page for a user to see.
extern const char kQuietErrorsScript[];
