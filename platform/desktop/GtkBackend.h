#pragma once
// The desktop back end: GTK 3 windows and WebKitGTK views on the display of
// DISPLAY. Texts become UTF-8 only here. Everything runs on the main thread,
// on the event loop's own (GLib default) context, so posted messages, timers
// and GTK events share one loop.

#include <functional>
#include <string>

#include "platform/PlatformExport.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "platform/desktop/WebView.h"

// Starts GTK once; returns false when there is no display. GTK sets the
// locale from the environment; numbers are put back to the C locale
// (LC_NUMERIC "C") before this returns, so formatting and parsing of
// numbers stays alike under every desktop locale. Main thread only.
PLATFORM_EXPORT bool InitGtkBackend();

class PLATFORM_EXPORT TGtkBackend : public TDesktopBackend {
public:
    std::unique_ptr<TWindowPeer> CreateWindowPeer(TForm& form) override;
    std::unique_ptr<TWebView> CreateWebView(TForm* form, TWebContent content) override;
    TRect WorkArea() override;
    int ShowMessageBox(const TMessageBoxRequest& request, TForm* owner) override;
    void CloseMessageBoxes() override;
    TMenuItem* TrackPopupMenu(TPopupMenu& menu, int x, int y) override;
    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool OpenPostWindow(const std::string& url, const std::string& body) override;

    // --- Hooks for tests: they act on the real widgets once shown ---
    // Called when a box has been shown; the button of the answer it gives
    // (IDOK, IDYES, ...) is pressed; 0 presses nothing.
    std::function<int(const TMessageBoxRequest&)> BoxHookForTests;
    // Called when a popup is shown; the item with the tag it gives is
    // activated; a tag no item has closes the menu.
    std::function<int(const TPopupMenu&)> MenuHookForTests;
    // Called when the chooser is shown; the file it names is chosen ("":
    // cancel).
    std::function<std::string(const TOpenDialog&)> ChooserHookForTests;
    // Called with the URI of every resource any view starts to load.
    std::function<void(const std::string& uri)> RequestObserverForTests;
    // Answers in the display's place whether a window manager frames and
    // places the windows.
    std::function<bool()> WindowManagerForTests;
    // Called with each font description whose fonts were opened ahead, at
    // the turn that opened them. A form shown has the descriptions that
    // every form's controls declare looked up ahead, each once per process,
    // one step at each turn of the loop that has nothing else to do: their
    // searches started, then, 100 ms of the clock in force after the last
    // start, their fonts opened.
    std::function<void(const TFont& font)> FontAheadObserverForTests;
    // The views of the windows OpenPostWindow opened, oldest first.
    std::vector<TWebView*> PostWindowViews();

    TGtkBackend();
    ~TGtkBackend() override;

private:
    struct PostWindow;
    std::vector<std::unique_ptr<PostWindow>> m_postWindows;
};

// Writes what view shows now as a PNG file; false when no image came within
// timeoutMs or it cannot be written. Main thread only; pumps the loop.
PLATFORM_EXPORT bool SaveWebViewSnapshot(TWebView& view, const std::string& path, unsigned timeoutMs);
