#pragma once
// Top-level windows (TForm), the application object and the screen. A form is
// a control tree whose root has a window of the back end (TWindowPeer) and a
// message window of the event loop (Handle), so messages posted to it reach
// WndProc on the main thread.
//
// Threads: main thread only, except posting to Handle() (any thread).
//
// Nested loops: a handler may pump the loop (a synchronous page read, a modal
// form, a box), so any handler can run inside any other, including one that
// closes the form the outer one runs for. A form is therefore never deleted
// from inside its own handlers: it is released (Release, caFree) and the loop
// deletes it once nothing of it is on the stack.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/PlatformExport.h"
#include "platform/desktop/Controls.h"

class TForm;
class TModalInputScope;

// What outlives a form for the loop and for the views on it: whether the
// form is still there and how many calls of it are on the stack now. The
// form and TFormCall keep it; everybody else only reads it.
struct TFormLife {
    TForm* form = nullptr;  // nullptr once the form is destroyed
    int calls = 0;          // TFormCall objects alive for it
    bool released = false;  // Release was asked; the loop deletes the form
};

// Marks a call of a form as being on the stack for as long as it lives: a
// released form is not deleted while one is left. The form's entry points
// (its messages, the back end's Handle* calls, Close, ShowModal) hold one,
// and so does a web view on the form while it raises an event or waits for
// a read. It holds the record, never the form, so it is safe to keep while
// the form is destroyed by other means. nullptr marks nothing. Main thread
// only.
class PLATFORM_EXPORT TFormCall {
public:
    explicit TFormCall(std::shared_ptr<TFormLife> life);
    ~TFormCall();
    TFormCall(const TFormCall&) = delete;
    TFormCall& operator=(const TFormCall&) = delete;

private:
    std::shared_ptr<TFormLife> m_life;
};

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_USER = 0x0400;

// System commands the forms send: moves and edge drags, and the window states.
constexpr unsigned SC_SIZE = 0xF000;
constexpr unsigned SC_MOVE = 0xF010;
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_MAXIMIZE = 0xF030;
constexpr unsigned SC_RESTORE = 0xF120;
// Directions added to SC_SIZE (0xF001 .. 0xF008) and the caption move 0xF012.
enum TSizeEdge {
    seLeft = 1,
    seRight = 2,
    seTop = 3,
    seTopLeft = 4,
    seTopRight = 5,
    seBottom = 6,
    seBottomLeft = 7,
    seBottomRight = 8
};
constexpr unsigned SC_DRAGMOVE = 0xF012;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TKeyEvent = std::function<void(TObject* sender, unsigned short& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

constexpr unsigned short VK_RETURN = 13;
constexpr unsigned short VK_ESCAPE = 27;
constexpr unsigned short VK_F1 = 0x70;

// The help commands the help event receives.
constexpr std::uint16_t HELP_CONTEXT = 1;
constexpr std::uint16_t HELP_CONTEXTPOPUP = 8;
using THelpEvent = std::function<bool(std::uint16_t command, int data, bool& callHelp)>;

// The outline of a window: the union of a rounded rectangle (corner ellipse
// cornerW by cornerH) and a plain rectangle, as the borderless frames give
// it. An empty shape is the whole window.
struct TWindowShape {
    TRect round;
    int cornerW = 0;
    int cornerH = 0;
    TRect rect;
    bool Empty() const { return round.Width() <= 0 && rect.Width() <= 0; }
    // Whether the pixel (x, y) belongs to the shape (true for every pixel of
    // an empty shape).
    PLATFORM_EXPORT bool Contains(int x, int y) const;
    friend bool operator==(const TWindowShape&, const TWindowShape&) = default;
};

// What a back end does for one form. Every call is a request; the back end
// reports what the user or the window system did through the form's Handle*
// entry points.
class PLATFORM_EXPORT TWindowPeer {
public:
    virtual ~TWindowPeer() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetCaption(const std::string& gbk) = 0;
    // Screen position and client size.
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    virtual void SetBorderStyle(TBorderStyle style) = 0;
    virtual void SetShape(const TWindowShape& shape) = 0;
    virtual void SetMinSize(int width, int height) = 0;
    virtual void SetWindowState(TWindowState state) = 0;
    virtual void Raise() = 0;
    // Starts a move (edge 0) or an edge-size drag with the mouse button that
    // is down now.
    virtual void BeginDrag(int edge) = 0;
    // The window should be repainted: the back end later calls
    // TForm::PaintWindow with a canvas of the client size.
    virtual void Invalidate() = 0;
    // Only area (client coordinates) should be repainted: what the form
    // paints outside it stands as the window shows it. Here: the whole.
    virtual void InvalidateArea(const TRect& area)
    {
        (void)area;
        Invalidate();
    }
    virtual void SetCursor(TCursor cursor) = 0;
    // While frozen the window keeps showing what it showed.
    virtual void SetFrozen(bool frozen) = 0;
    // The window belongs to owner's (nullptr: to none): the window system
    // keeps it above its owner and places it with it.
    virtual void SetOwner(TWindowPeer* owner) = 0;
    // While modal the window takes all of the program's input: the window
    // system holds back the pointer and keys of the program's other windows
    // (their pages among them).
    virtual void SetModal(bool modal) = 0;
};

class PLATFORM_EXPORT TForm : public TCustomControl {
public:
    // Creates the form hidden, with its window of the back end in force.
    TForm();
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnResize;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    // With KeyPreview the form sees every key first.
    bool KeyPreview = false;

    // The message window of the form: messages posted to it reach WndProc.
    HWND Handle() const { return m_handle; }
    TForm* GetParentForm() override { return this; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    TPoint ClientToScreen(TPoint p) const override;
    // Puts the form in the middle of the work area.
    void CenterOnScreen();
    void SetMinSize(int width, int height);
    int MinWidth() const { return m_minWidth; }
    int MinHeight() const { return m_minHeight; }
    void SetWindowShape(const TWindowShape& shape);
    const TWindowShape& WindowShape() const { return m_shape; }
    // Draws the 1-pixel frame along the outline of the shape in color; a form
    // without a shape gets none.
    void FrameShape(TCanvas& canvas, TColor color);
    TWindowState WindowState() const { return m_state; }
    void SetWindowState(TWindowState state);
    // Raises the form; while a modal form or a box is up over it, that
    // one is raised above it again, so the user always sees what waits for
    // an answer.
    void BringToFront();
    bool Active() const { return m_active; }
    // Whether the user's pointer, keys and close requests reach the form:
    // false while a modal form or a box of the program is up over it.
    bool InputEnabled() const { return m_inputEnabled; }
    // The form this one is shown over while it runs modally, nullptr
    // otherwise.
    TForm* ModalOwner() const;
    // Keeps the form above parent on the screen: a window manager that
    // raises parent on a click would otherwise hide a small form shown
    // beside it (a list under an icon) at the very click that pins it.
    // nullptr: a window of its own again. A modal run is owned by the form
    // it answers for while it runs, and by parent again after it.
    void SetPopupParent(TForm* parent);

    // A left press inside the strip from (0, 0) to (Width - rightInset,
    // height) starts a move drag instead of reaching the controls, a web
    // view among them; height 0 removes it.
    void SetDragStrip(int height, int rightInset);
    // Whether the client point (x, y) lies in the drag strip.
    bool InDragStrip(int x, int y) const;
    // Carries out a system command: SC_SIZE + edge (0xF001 .. 0xF008) and
    // SC_DRAGMOVE start drags, SC_MINIMIZE, SC_MAXIMIZE and SC_RESTORE set
    // the state; others are ignored.
    void SystemCommand(unsigned command);

    // Asks OnCloseQuery; when allowed runs OnClose and hides the form (or
    // keeps it for caNone; caMinimize minimises; caFree hides and releases
    // it, see Release). Closing the main form ends the application and never
    // releases it (the program deletes its main form after Run); closing a
    // modal form ends ShowModal with mrCancel. Returns whether the form
    // closed.
    bool Close();
    // Hands the form to the loop, which deletes it once no call of it is on
    // the stack (TFormCall) and the loop is back at its outermost level, so
    // that no handler pumping below can still be holding it. A handler may
    // thus release the form it runs for, from inside any nested loop. The
    // form must have been made with new; from this call on the loop owns it
    // and nobody else deletes it. A second call does nothing. A form still
    // released when the loop stops for good is never deleted.
    void Release();
    // The record of the form's life that views on it and calls of it hold.
    const std::shared_ptr<TFormLife>& Life() const { return m_life; }
    // Shows the form and handles messages until ModalResult is set or the
    // application terminates; then hides it. Returns the result (mrCancel
    // when the application ended the loop). The form is shown over the
    // active form (Application->ActiveForm, when there is one): centred on
    // it within the work area and owned by it; every other visible form
    // takes no input until the loop ends (TModalInputScope).
    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }

    // Paints background, OnPaint and the controls onto canvas (client
    // coordinates). Called by the back end; never pumps messages.
    void PaintWindow(TCanvas& canvas);
    // Paints the form into a new bitmap of its client size; with operations
    // given, the canvas operations of the paint are appended to it, one line
    // each (see TCanvas::Operations).
    std::unique_ptr<TBitmap> PaintToBitmap(std::vector<std::string>* operations = nullptr);
    void Invalidate() override;

    // --- Entry points for the back end (client coordinates) ---
    void HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void HandleMouseMove(TShiftState shift, int x, int y);
    void HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void HandleDblClick(int x, int y);
    void HandleMouseLeaveWindow();
    // Pointer presses, moves, keys and close requests are dropped while
    // !InputEnabled(); a release still ends a press begun before.
    // F1 not taken by a key handler asks the application for help
    // (TApplication::HelpContext with context 0), whatever KeyPreview says.
    // Keys reach the form's handlers only with KeyPreview (the form has no
    // focusable controls of its own; the web view takes its keys itself).
    void HandleKeyDown(unsigned short key, TShiftState shift);
    void HandleKeyPress(char key);
    void HandleActivate(bool active);
    // The window system moved or sized the window.
    void HandleConfigure(int left, int top, int width, int height);
    void HandleWindowState(TWindowState state);
    void HandleCloseRequest();

    // The control under the mouse (nullptr outside the window).
    TControl* HotControl() const { return m_hot; }
    TWindowPeer& Peer() { return *m_peer; }
    // Sets the window's cursor from Screen's and the hot control's.
    void UpdateCursor();

protected:
    // Messages posted or sent to Handle(). The default carries out
    // WM_SYSCOMMAND (wParam the command) and WM_CLOSE.
    virtual void WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void BoundsChanged() override;
    // Hands the area of a control that asked for a repaint to the window.
    void InvalidateArea(const TRect& area) override;

private:
    friend class TModalInputScope;
    void SetHot(TControl* control);

    std::shared_ptr<TFormLife> m_life;
    std::unique_ptr<TWindowPeer> m_peer;
    HWND m_handle = 0;
    std::string m_caption;
    TBorderStyle m_borderStyle = bsSizeable;
    TWindowShape m_shape;
    TWindowState m_state = wsNormal;
    int m_minWidth = 0;
    int m_minHeight = 0;
    bool m_active = false;
    int m_dragStripHeight = 0;
    int m_dragStripInset = 0;
    TModalResult m_modalResult = mrNone;
    bool m_inModal = false;
    bool m_inputEnabled = true;
    std::weak_ptr<TFormLife> m_modalOwner;  // while m_inModal
    std::weak_ptr<TFormLife> m_popupParent;  // SetPopupParent's, when set
    // The hold of this form's modal loop on the other forms' input; given
    // back as soon as the form is hidden, before its loop has unwound.
    TModalInputScope* m_inputHold = nullptr;
    TControl* m_hot = nullptr;      // under the mouse
    TControl* m_capture = nullptr;  // pressed, gets moves and the release
};

using TExceptionEvent = std::function<void(TObject* sender, const std::exception& e)>;

class PLATFORM_EXPORT TApplication : public TObject {
public:
    const char* ClassName() const override { return "TApplication"; }

    std::string Title;
    // Called with every exception that escapes a message handler, timer or
    // event; without it ShowException shows the message.
    TExceptionEvent OnException;
    // The program's help file (GBK path) and the help event, asked first
    // whenever the user asks for help.
    std::string HelpFile;
    THelpEvent OnHelp;

    // Marks the main thread and installs the exception hook around every
    // dispatch of the loop.
    void Initialize();
    TForm* MainForm() const { return m_mainForm; }
    // The first form set becomes the main form; closing it ends Run.
    void SetMainForm(TForm* form);
    // Shows the main form and handles messages until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // Forgets an earlier Terminate, so that a test may run the loop again.
    void ResetTerminatedForTests() { m_terminated = false; }
    void ProcessMessages();
    // The user asked for help on context (F1): OnHelp gets HELP_CONTEXT and
    // context with callHelp true; when it leaves callHelp true (or there is
    // no OnHelp), HelpFile, when set, is opened on the desktop (ShellOpen).
    // Returns what OnHelp returned, or whether the file could be handed
    // over.
    bool HelpContext(int context);
    // Minimises every visible form.
    void Minimize();
    // Shows e's message in an error box.
    void ShowException(const std::exception& e);
    // A message box over the active form; see MessageBox in Dialogs.h.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
    // The running program's full path.
    std::string ExeName() const;

    // The form the user deals with now: the innermost form running
    // modally, else the visible form shown or activated last; nullptr when
    // no form is visible. Modal forms and boxes are shown over it.
    TForm* ActiveForm() const;

    // Forms register themselves; used by Minimize and the screen cursor.
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    const std::vector<TForm*>& Forms() const { return m_forms; }
    // The form was shown or activated: it is the front one now.
    void FormToFront(TForm* form);

private:
    friend class TForm;
    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
    std::vector<TForm*> m_forms;
    std::vector<TForm*> m_frontOrder;  // visible or not, the front one last
    std::vector<TForm*> m_modalForms;  // running ShowModal, the innermost last
};

class PLATFORM_EXPORT TScreen : public TObject {
public:
    const char* ClassName() const override { return "TScreen"; }
    // crDefault lets each control's cursor show; anything else shows over
    // every form.
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);
    // The work area (screen without panels) of the back end.
    TRect WorkAreaRect() const;
    int WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int WorkAreaHeight() const { return WorkAreaRect().Height(); }

private:
    TCursor m_cursor = crDefault;
};

// Takes the user's input away from every visible form except `except`
// (nullptr: from all) for as long as it lives, as the program's modal forms
// and boxes do; then gives it back to the forms it took it from that still
// exist. A form already without input is left to whoever took it. Main
// thread only.
class PLATFORM_EXPORT TModalInputScope {
public:
    explicit TModalInputScope(TForm* except);
    ~TModalInputScope();
    TModalInputScope(const TModalInputScope&) = delete;
    TModalInputScope& operator=(const TModalInputScope&) = delete;
    // Gives the input back now instead of at the end of the scope; again
    // does nothing.
    void Release();

private:
    std::vector<std::shared_ptr<TFormLife>> m_disabled;
};

// The program's application and screen objects (never null).
PLATFORM_EXPORT extern TApplication* const Application;

// An OK box with the application's title as caption (see MessageBox in
// Dialogs.h).
PLATFORM_EXPORT void ShowMessage(const std::string& text);
PLATFORM_EXPORT extern TScreen* const Screen;

// The demangled class name of an exception object, as the exception hook
// logs it ("std::runtime_error" for one, "EAccessViolation" for the
// program's own).
PLATFORM_EXPORT std::string ExceptionClassName(const std::exception& e);

// Freezes the drawing of form (nullptr unfreezes the frozen one); false when
// another form is frozen already.
PLATFORM_EXPORT bool LockWindowUpdate(TForm* form);
// Gives unused heap back to the system once the program has stopped asking
// for a while (kTrimDelayMs of the clock in force, while the loop runs) and
// no form is frozen: a call made during a page switch, or a burst of them,
// costs the switch nothing and trims once. The trim's cost is one madvise
// per free run of pages in every arena, whatever that returns, so it is
// skipped unless the heap holds kTrimWorthBytes more free than right after
// the last trim (nothing before the first). Returns at once. Main thread
// only.
PLATFORM_EXPORT void TrimWorkingSet();
// How long TrimWorkingSet waits after its last call.
constexpr unsigned kTrimDelayMs = 500;
// How much more the heap must hold free for a trim to be worth its turn.
constexpr std::size_t kTrimWorthBytes = std::size_t{8} << 20;
// For tests: replaces the reading of the bytes the heap holds free (nullptr
// restores it). Main thread only.
PLATFORM_EXPORT void SetHeapFreeReader(std::size_t (*reader)());
// For tests: how many times the heap was trimmed since the process started.
// Main thread only.
PLATFORM_EXPORT unsigned WorkingSetTrims();
