#pragma once
// The back end of the desktop: windows, web views, boxes, menus, the
// chooser and the work area. One is in force per process; without one set,
// the headless back end serves. Main thread only.

#include <memory>
#include <string>

#include "platform/PlatformExport.h"

// The back end only hands these across; their units include this one to
// reach the back end in force.
class TForm;
class TWindowPeer;
class TWebView;
enum class TWebContent;
class TMenuItem;
class TPopupMenu;
class TOpenDialog;
struct TMessageBoxRequest;
struct TRect;

class PLATFORM_EXPORT TDesktopBackend {
public:
    virtual ~TDesktopBackend() = default;
    virtual std::unique_ptr<TWindowPeer> CreateWindowPeer(TForm& form) = 0;
    // A view for a browser control on form (nullptr when form is none yet),
    // for the content given (see WebView.h on what views share).
    virtual std::unique_ptr<TWebView> CreateWebView(TForm* form, TWebContent content) = 0;
    virtual TRect WorkArea() = 0;
    // Shows the box (nested loop) and answers as MessageBox does. The box
    // belongs to owner (nullptr: to none) and is centred on it.
    virtual int ShowMessageBox(const TMessageBoxRequest& request, TForm* owner) = 0;
    // Ends every box shown and not yet answered as closed without a button.
    virtual void CloseMessageBoxes() { }
    // Shows menu at the screen point and runs the loop until it is taken
    // down; returns the chosen item, or nullptr when none was chosen or the
    // menu could not be shown.
    virtual TMenuItem* TrackPopupMenu(TPopupMenu& menu, int x, int y) = 0;
    // Fills dialog.FileName and answers true when a file was chosen.
    virtual bool ExecuteOpenDialog(TOpenDialog& dialog) = 0;
    // Opens a new window of the work area's size whose view posts body to
    // url (http and https only; false otherwise). The window lives until the
    // user closes it. Its view is a remote one.
    virtual bool OpenPostWindow(const std::string& url, const std::string& body) = 0;
};

// The back end in force. Never null. (Kept beside the headless back end,
// which serves when none was set.)
PLATFORM_EXPORT TDesktopBackend& DesktopBackend();
// Puts backend in force (nullptr: a new headless one). Forms and views made
// before keep the back end that made them, which must therefore outlive them:
// switch back ends only while no form exists.
PLATFORM_EXPORT void SetDesktopBackend(std::unique_ptr<TDesktopBackend> backend);
