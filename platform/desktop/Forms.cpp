#include "platform/desktop/Forms.h"

#include <cxxabi.h>
#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Processes.h"

namespace {
TApplication g_application;
TScreen g_screen;
TForm* g_frozen = nullptr;

// Pumps until done says so; sleeps in the loop between events instead of
// spinning.
template <class Done> void PumpUntil(Done done)
{
    while (!done()) {
        ProcessMessages();
        if (!done())
            g_main_context_iteration(nullptr, TRUE);
    }
}

// The released forms, deleted by a source of the loop's context. The source
// is ready only to an iteration of the loop that runs outside every
// dispatch (g_main_depth() 0 while it prepares): an iteration nested inside a
// handler may have that handler, or one further down, still holding the
// form. Never destroyed, like the loop's own state.
struct ReleaseQueue {
    std::vector<std::shared_ptr<TFormLife>> lives;
    GSource* source = nullptr;
};

ReleaseQueue& Released()
{
    static ReleaseQueue* queue = new ReleaseQueue;
    return *queue;
}

bool Deletable(const std::shared_ptr<TFormLife>& life) { return life->form != nullptr && life->calls == 0; }

bool ReleaseReady()
{
    auto& lives = Released().lives;
    std::erase_if(lives, [](const auto& life) { return life->form == nullptr; });
    return g_main_depth() == 0 && std::any_of(lives.begin(), lives.end(), Deletable);
}

gboolean ReleasePrepare(GSource*, gint* timeout)
{
    *timeout = -1;
    return ReleaseReady();
}

gboolean ReleaseCheck(GSource*) { return ReleaseReady(); }

gboolean ReleaseDispatch(GSource*, GSourceFunc, gpointer)
{
    auto& lives = Released().lives;
    // One at a time: a destructor may delete or release other forms.
    for (;;) {
        auto it = std::find_if(lives.begin(), lives.end(), Deletable);
        if (it == lives.end())
            break;
        TForm* form = (*it)->form;
        lives.erase(it);
        delete form;
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_releaseFuncs = {ReleasePrepare, ReleaseCheck, ReleaseDispatch, nullptr, nullptr, nullptr};
}  // namespace

TFormCall::TFormCall(std::shared_ptr<TFormLife> life) : m_life(std::move(life))
{
    MAIN_THREAD_ONLY();
    if (m_life)
        ++m_life->calls;
}

TFormCall::~TFormCall()
{
    if (m_life)
        --m_life->calls;
}

TApplication* const Application = &g_application;
TScreen* const Screen = &g_screen;

bool TWindowShape::Contains(int x, int y) const
{
    if (Empty())
        return true;
    if (rect.Contains({x, y}))
        return true;
    if (!round.Contains({x, y}))
        return false;
    // Inside the bounding box: only the four corner ellipses cut pixels away.
    const double rx = std::max(cornerW, 1) / 2.0, ry = std::max(cornerH, 1) / 2.0;
    const double px = x + 0.5, py = y + 0.5;
    double cx = px, cy = py;
    if (px < round.Left + rx)
        cx = round.Left + rx;
    else if (px > round.Right - rx)
        cx = round.Right - rx;
    if (py < round.Top + ry)
        cy = round.Top + ry;
    else if (py > round.Bottom - ry)
        cy = round.Bottom - ry;
    const double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

TForm::TForm() : m_life(std::make_shared<TFormLife>())
{
    MAIN_THREAD_ONLY();
    m_life->form = this;
    TControl::SetVisible(false);
    m_peer = DesktopBackend().CreateWindowPeer(*this);
    // The handler holds the record, not the form: a message handler that
    // pumps may see the form go.
    m_handle = CreateMessageWindow([life = m_life](UINT msg, WPARAM w, LPARAM l) {
        if (life->form == nullptr)
            return;
        const TFormCall call(life);
        life->form->WndProc(msg, w, l);
    });
    SetColor(clSilver);
    Application->AddForm(this);
}

TForm::~TForm()
{
    MAIN_THREAD_ONLY();
    m_life->form = nullptr;
    if (g_frozen == this)
        g_frozen = nullptr;
    Application->RemoveForm(this);
    if (m_handle != 0)
        DestroyMessageWindow(m_handle);
}

void TForm::SetCaption(const std::string& caption)
{
    MAIN_THREAD_ONLY();
    m_caption = caption;
    m_peer->SetCaption(caption);
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    MAIN_THREAD_ONLY();
    m_borderStyle = style;
    m_peer->SetBorderStyle(style);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    width = std::max(width, m_minWidth);
    height = std::max(height, m_minHeight);
    TCustomControl::SetBounds(left, top, width, height);
    m_peer->SetBounds(Left(), Top(), Width(), Height());
}

void TForm::BoundsChanged()
{
    MAIN_THREAD_ONLY();
    if (OnResize)
        OnResize(this);
}

void TForm::SetVisible(bool visible)
{
    MAIN_THREAD_ONLY();
    if (visible == Visible())
        return;
    TCustomControl::SetVisible(visible);
    m_peer->SetVisible(visible);
    // A modal form that is gone from the screen holds nobody's input: a
    // handler that hid it may run nested in another loop for a while yet.
    if (!visible && m_inputHold != nullptr)
        m_inputHold->Release();
    if (visible)
        Application->FormToFront(this);
    if (visible && OnShow)
        OnShow(this);
    if (!visible && OnHide)
        OnHide(this);
}

TPoint TForm::ClientToScreen(TPoint p) const
{
    MAIN_THREAD_ONLY();
    return {p.x + Left(), p.y + Top()};
}

void TForm::CenterOnScreen()
{
    MAIN_THREAD_ONLY();
    const TRect area = DesktopBackend().WorkArea();
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
}

void TForm::SetMinSize(int width, int height)
{
    MAIN_THREAD_ONLY();
    m_minWidth = std::max(width, 0);
    m_minHeight = std::max(height, 0);
    m_peer->SetMinSize(m_minWidth, m_minHeight);
    if (Width() < m_minWidth || Height() < m_minHeight)
        SetBounds(Left(), Top(), Width(), Height());
}

void TForm::SetWindowShape(const TWindowShape& shape)
{
    MAIN_THREAD_ONLY();
    m_shape = shape;
    m_peer->SetShape(shape);
    Invalidate();
}

void TForm::FrameShape(TCanvas& canvas, TColor color)
{
    MAIN_THREAD_ONLY();
    if (m_shape.Empty())
        return;
    // A pixel of the frame is a pixel of the shape with a 4-neighbour outside it.
    const TBrush brush = canvas.Brush;
    canvas.Brush.Color = color;
    canvas.Brush.Style = bsSolid;
    for (int y = 0; y < Height(); ++y)
        for (int x = 0; x < Width(); ++x) {
            if (!m_shape.Contains(x, y))
                continue;
            const bool edge = x == 0 || y == 0 || x == Width() - 1 || y == Height() - 1 ||
                !m_shape.Contains(x - 1, y) || !m_shape.Contains(x + 1, y) || !m_shape.Contains(x, y - 1) ||
                !m_shape.Contains(x, y + 1);
            if (edge)
                cairo_rectangle(canvas.Context(), x, y, 1, 1);
        }
    cairo_set_source_rgb(
        canvas.Context(), GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    cairo_fill(canvas.Context());
    canvas.Brush = brush;
}

void TForm::SetWindowState(TWindowState state)
{
    MAIN_THREAD_ONLY();
    if (state == m_state)
        return;
    m_state = state;
    m_peer->SetWindowState(state);
}

void TForm::BringToFront()
{
    MAIN_THREAD_ONLY();
    m_peer->Raise();
    Application->FormToFront(this);
    if (m_inputEnabled)
        return;
    // Whatever waits for an answer stays in sight, outermost first.
    const std::vector<TForm*> modal = Application->m_modalForms;
    for (TForm* f : modal)
        if (f != this) {
            f->m_peer->Raise();
            Application->FormToFront(f);
        }
}

TForm* TForm::ModalOwner() const
{
    MAIN_THREAD_ONLY();
    const std::shared_ptr<TFormLife> owner = m_modalOwner.lock();
    return m_inModal && owner ? owner->form : nullptr;
}

void TForm::SetPopupParent(TForm* parent)
{
    MAIN_THREAD_ONLY();
    if (parent != nullptr)
        m_popupParent = parent->Life();
    else
        m_popupParent.reset();
    if (!m_inModal)
        m_peer->SetOwner(parent != nullptr ? &parent->Peer() : nullptr);
}

void TForm::SetDragStrip(int height, int rightInset)
{
    MAIN_THREAD_ONLY();
    m_dragStripHeight = std::max(height, 0);
    m_dragStripInset = std::max(rightInset, 0);
}

bool TForm::InDragStrip(int x, int y) const
{
    MAIN_THREAD_ONLY();
    return m_dragStripHeight > 0 && TRect{0, 0, Width() - m_dragStripInset, m_dragStripHeight}.Contains({x, y});
}

void TForm::SystemCommand(unsigned command)
{
    MAIN_THREAD_ONLY();
    if (command == SC_DRAGMOVE || command == SC_MOVE) {
        m_peer->BeginDrag(0);
    } else if (command > SC_SIZE && command <= SC_SIZE + seBottomRight) {
        m_peer->BeginDrag(static_cast<int>(command - SC_SIZE));
    } else if (command == SC_MINIMIZE) {
        SetWindowState(wsMinimized);
    } else if (command == SC_MAXIMIZE) {
        SetWindowState(wsMaximized);
    } else if (command == SC_RESTORE) {
        SetWindowState(wsNormal);
    }
}

void TForm::WndProc(UINT msg, WPARAM wParam, LPARAM)
{
    MAIN_THREAD_ONLY();
    // The low four bits of a system command carry the drag direction for
    // moves and sizes; for the others they are the system's own and ignored.
    if (msg == WM_SYSCOMMAND) {
        const unsigned command = static_cast<unsigned>(wParam);
        const unsigned kind = command & 0xFFF0;
        SystemCommand(kind == SC_SIZE || kind == SC_MOVE ? command : kind);
    } else if (msg == WM_CLOSE)
        Close();
}

bool TForm::Close()
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return false;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return false;
    if (action == caMinimize) {
        SetWindowState(wsMinimized);
        return true;
    }
    Hide();
    if (m_inModal && m_modalResult == mrNone)
        m_modalResult = mrCancel;
    if (Application->MainForm() == this)
        Application->Terminate();
    else if (action == caFree)
        Release();
    return true;
}

void TForm::Release()
{
    MAIN_THREAD_ONLY();
    if (m_life->released)
        return;
    m_life->released = true;
    ReleaseQueue& queue = Released();
    queue.lives.push_back(m_life);
    if (queue.source == nullptr) {
        InitEventLoop();
        queue.source = g_source_new(&g_releaseFuncs, sizeof(GSource));
        g_source_attach(queue.source, g_main_context_default());
    }
}

TModalResult TForm::ShowModal()
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    m_modalResult = mrNone;
    const bool outer = m_inModal;
    const std::weak_ptr<TFormLife> outerOwner = m_modalOwner;
    TForm* owner = Application->ActiveForm();
    if (owner == this)
        owner = nullptr;
    if (owner != nullptr) {
        // Centred on the form it answers for, kept inside the work area.
        const TRect area = DesktopBackend().WorkArea();
        int left = owner->Left() + (owner->Width() - Width()) / 2;
        int top = owner->Top() + (owner->Height() - Height()) / 2;
        left = std::max(std::min(left, area.Right - Width()), area.Left);
        top = std::max(std::min(top, area.Bottom - Height()), area.Top);
        SetBounds(left, top, Width(), Height());
        m_modalOwner = owner->Life();
    } else {
        m_modalOwner.reset();
    }
    m_peer->SetOwner(owner != nullptr ? &owner->Peer() : nullptr);
    m_inModal = true;
    Application->m_modalForms.push_back(this);
    {
        TModalInputScope scope(this);
        TModalInputScope* const outerHold = m_inputHold;
        m_peer->SetModal(true);
        Show();
        m_inputHold = &scope;
        BringToFront();
        PumpUntil([this] { return m_modalResult != mrNone || Application->Terminated(); });
        m_inputHold = outerHold;
        m_peer->SetModal(false);
    }
    std::vector<TForm*>& modal = Application->m_modalForms;
    if (auto it = std::find(modal.rbegin(), modal.rend(), this); it != modal.rend())
        modal.erase(std::next(it).base());
    m_inModal = outer;
    m_modalOwner = outerOwner;
    Hide();
    // Shown again later without ShowModal, the form belongs to its popup
    // parent, if it has one, else to nobody.
    if (owner != nullptr) {
        const std::shared_ptr<TFormLife> parent = m_popupParent.lock();
        m_peer->SetOwner(parent && parent->form != nullptr ? &parent->form->Peer() : nullptr);
    }
    const TModalResult result = m_modalResult == mrNone ? mrCancel : m_modalResult;
    m_modalResult = mrNone;
    return result;
}

void TForm::PaintWindow(TCanvas& canvas)
{
    MAIN_THREAD_ONLY();
    PaintTree(canvas);
}

std::unique_ptr<TBitmap> TForm::PaintToBitmap(std::vector<std::string>* operations)
{
    MAIN_THREAD_ONLY();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(Width(), Height());
    if (bitmap->Empty())
        return bitmap;
    TCanvas& canvas = *bitmap->Canvas();
    canvas.SetRecording(operations != nullptr);
    PaintWindow(canvas);
    if (operations != nullptr)
        operations->insert(operations->end(), canvas.Operations().begin(), canvas.Operations().end());
    canvas.SetRecording(false);
    canvas.ClearOperations();
    return bitmap;
}

void TForm::Invalidate()
{
    MAIN_THREAD_ONLY();
    if (m_peer)
        m_peer->Invalidate();
}

void TForm::InvalidateArea(const TRect& area)
{
    MAIN_THREAD_ONLY();
    if (m_peer)
        m_peer->InvalidateArea(area);
}

void TForm::SetHot(TControl* control)
{
    MAIN_THREAD_ONLY();
    if (control == m_hot)
        return;
    TControl* old = std::exchange(m_hot, control);
    if (old != nullptr)
        old->MouseLeave();
    if (control != nullptr)
        control->MouseEnter();
    UpdateCursor();
}

void TForm::UpdateCursor()
{
    MAIN_THREAD_ONLY();
    TCursor cursor = Screen->Cursor();
    for (TControl* c = m_hot; cursor == crDefault && c != nullptr; c = c->Parent())
        cursor = c->Cursor;
    m_peer->SetCursor(cursor);
}

namespace {
// Client coordinates of form point (x, y) in control c.
TPoint ToControl(TForm* form, TControl* c, int x, int y)
{
    const TPoint origin = c->ClientToScreen({0, 0});
    const TPoint formOrigin = form->ClientToScreen({0, 0});
    return {x - (origin.x - formOrigin.x), y - (origin.y - formOrigin.y)};
}
}  // namespace

void TForm::HandleMouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (!m_inputEnabled)
        return;
    if (button == mbLeft && InDragStrip(x, y)) {
        m_peer->BeginDrag(0);
        return;
    }
    TControl* target = ControlAtPos({x, y});
    if (target == nullptr)
        return;
    SetHot(target);
    if (!target->Enabled())
        return;
    m_capture = target;
    const TPoint p = ToControl(this, target, x, y);
    target->MouseDown(button, shift, p.x, p.y);
}

void TForm::HandleMouseMove(TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (!m_inputEnabled)
        return;
    if (m_capture == nullptr)
        SetHot(ControlAtPos({x, y}));
    TControl* target = m_capture != nullptr ? m_capture : m_hot;
    if (target == nullptr || !target->Enabled())
        return;
    const TPoint p = ToControl(this, target, x, y);
    target->MouseMove(shift, p.x, p.y);
}

void TForm::HandleMouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    TControl* target = std::exchange(m_capture, nullptr);
    if (!m_inputEnabled)
        return;
    if (target != nullptr) {
        const TPoint p = ToControl(this, target, x, y);
        target->MouseUp(button, shift, p.x, p.y);
    }
    SetHot(ControlAtPos({x, y}));
}

void TForm::HandleDblClick(int x, int y)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (!m_inputEnabled)
        return;
    if (TControl* target = ControlAtPos({x, y}); target != nullptr && target->Enabled())
        target->DblClick();
}

void TForm::HandleMouseLeaveWindow()
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (m_capture == nullptr)
        SetHot(nullptr);
}

void TForm::HandleKeyDown(unsigned short key, TShiftState shift)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (!m_inputEnabled)
        return;
    if (KeyPreview && OnKeyDown)
        OnKeyDown(this, key, shift);
    if (key == VK_F1)
        Application->HelpContext(0);
}

void TForm::HandleKeyPress(char key)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (m_inputEnabled && KeyPreview && OnKeyPress)
        OnKeyPress(this, key);
}

void TForm::HandleActivate(bool active)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        Application->FormToFront(this);
    if (active && OnActivate)
        OnActivate(this);
    if (!active && OnDeactivate)
        OnDeactivate(this);
}

void TForm::HandleConfigure(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    const TFormCall call(m_life);
    TCustomControl::SetBounds(left, top, width, height);
}

void TForm::HandleCloseRequest()
{
    MAIN_THREAD_ONLY();
    if (m_inputEnabled)
        Close();
}

void TForm::HandleWindowState(TWindowState state)
{
    MAIN_THREAD_ONLY();
    m_state = state;
}

// --- Application ---

void TApplication::Initialize()
{
    MAIN_THREAD_ONLY();
    InitEventLoop();
    // A buffer from a quarter of a megabyte up (a reply of the whole code
    // table, a page's picture) gets a mapping of its own and goes back to
    // the system at its free. glibc's default raises its threshold to the
    // size of each such buffer freed, so that later ones land in the heap,
    // where only a trim returns them; fixed thresholds stop that, and the
    // heap's top goes back once a megabyte of it lies free.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    SetMessageExceptionHandler([this](std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            if (OnException)
                OnException(this, e);
            else
                ShowException(e);
        } catch (...) {
            const std::runtime_error unknown("unknown exception");
            if (OnException)
                OnException(this, unknown);
            else
                ShowException(unknown);
        }
    });
}

void TApplication::SetMainForm(TForm* form)
{
    MAIN_THREAD_ONLY();
    if (m_mainForm == nullptr)
        m_mainForm = form;
}

void TApplication::Run()
{
    MAIN_THREAD_ONLY();
    if (m_mainForm != nullptr)
        m_mainForm->Show();
    PumpUntil([this] { return m_terminated; });
}

void TApplication::Terminate()
{
    MAIN_THREAD_ONLY();
    m_terminated = true;
    QuitMessageLoop();
}

void TApplication::ProcessMessages()
{
    MAIN_THREAD_ONLY();
    ::ProcessMessages();
}

bool TApplication::HelpContext(int context)
{
    MAIN_THREAD_ONLY();
    bool callHelp = true;
    bool result = false;
    if (OnHelp)
        result = OnHelp(HELP_CONTEXT, context, callHelp);
    if (callHelp && !HelpFile.empty())
        result = ShellOpen(HelpFile, "");
    return result;
}

void TApplication::Minimize()
{
    MAIN_THREAD_ONLY();
    for (TForm* f : m_forms)
        if (f->Visible())
            f->SetWindowState(wsMinimized);
}

void TApplication::ShowException(const std::exception& e)
{
    MAIN_THREAD_ONLY();
    MessageBox(e.what(), Title, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    MAIN_THREAD_ONLY();
    return ::MessageBox(text, caption, flags);
}

std::string TApplication::ExeName() const
{
    MAIN_THREAD_ONLY();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void TApplication::AddForm(TForm* form)
{
    MAIN_THREAD_ONLY();
    m_forms.push_back(form);
}

TForm* TApplication::ActiveForm() const
{
    MAIN_THREAD_ONLY();
    if (!m_modalForms.empty())
        return m_modalForms.back();
    for (auto it = m_frontOrder.rbegin(); it != m_frontOrder.rend(); ++it)
        if ((*it)->Visible())
            return *it;
    return nullptr;
}

void TApplication::FormToFront(TForm* form)
{
    MAIN_THREAD_ONLY();
    std::erase(m_frontOrder, form);
    m_frontOrder.push_back(form);
}

void TApplication::RemoveForm(TForm* form)
{
    MAIN_THREAD_ONLY();
    std::erase(m_forms, form);
    std::erase(m_frontOrder, form);
    std::erase(m_modalForms, form);
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

TModalInputScope::TModalInputScope(TForm* except)
{
    MAIN_THREAD_ONLY();
    for (TForm* f : Application->Forms())
        if (f != except && f->Visible() && f->m_inputEnabled) {
            f->m_inputEnabled = false;
            m_disabled.push_back(f->Life());
        }
}

TModalInputScope::~TModalInputScope() { Release(); }

void TModalInputScope::Release()
{
    MAIN_THREAD_ONLY();
    for (const std::shared_ptr<TFormLife>& life : m_disabled)
        if (life->form != nullptr)
            life->form->m_inputEnabled = true;
    m_disabled.clear();
}

void TScreen::SetCursor(TCursor cursor)
{
    MAIN_THREAD_ONLY();
    m_cursor = cursor;
    for (TForm* f : Application->Forms())
        f->UpdateCursor();
}

TRect TScreen::WorkAreaRect() const
{
    MAIN_THREAD_ONLY();
    return DesktopBackend().WorkArea();
}

std::string ExceptionClassName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string result = status == 0 && name != nullptr ? name : mangled;
    std::free(name);
    return result;
}

bool LockWindowUpdate(TForm* form)
{
    MAIN_THREAD_ONLY();
    if (form == nullptr) {
        if (g_frozen != nullptr)
            g_frozen->Peer().SetFrozen(false);
        g_frozen = nullptr;
        return true;
    }
    if (g_frozen != nullptr && g_frozen != form)
        return false;
    g_frozen = form;
    form->Peer().SetFrozen(true);
    return true;
}

namespace {

// The trim costs the main thread milliseconds, and the heap it gives back
// is faulted in again by the next paint of a window (which allocates the
// window's whole picture): done inside a page switch it delays the switch
// twice. So it waits until the asking stops and no switch holds a form
// frozen.
// Its cost is the kernel's, one madvise per free run of pages in every
// arena (each a TLB flush across the program's threads). Big buffers never
// reach it (the thresholds of TApplication::Initialize map them of their
// own): what it can give back is what a page's work freed in small pieces.
constexpr UINT_PTR kTrimTimer = 1;
HWND g_trimWindow = 0;
unsigned g_trims = 0;
std::size_t g_freeAfterTrim = 0;

std::size_t HeapFreeBytes()
{
    return ::mallinfo2().fordblks;
}
std::size_t (*g_heapFree)() = HeapFreeBytes;

void OnTrimTimer(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != WM_TIMER || wParam != kTrimTimer)
        return;
    // A frozen form is a switch under way: the timer ticks again later.
    if (g_frozen != nullptr)
        return;
    KillTimer(g_trimWindow, kTrimTimer);
    if (g_heapFree() < g_freeAfterTrim + kTrimWorthBytes)
        return;
    ::malloc_trim(0);
    g_freeAfterTrim = g_heapFree();
    ++g_trims;
}

}  // namespace

void TrimWorkingSet()
{
    MAIN_THREAD_ONLY();
    if (g_trimWindow == 0)
        g_trimWindow = CreateMessageWindow(OnTrimTimer);
    SetTimer(g_trimWindow, kTrimTimer, kTrimDelayMs);
}

void SetHeapFreeReader(std::size_t (*reader)())
{
    MAIN_THREAD_ONLY();
    g_heapFree = reader != nullptr ? reader : HeapFreeBytes;
}

unsigned WorkingSetTrims()
{
    MAIN_THREAD_ONLY();
    return g_trims;
}

// The boxes and the chooser of Dialogs.h: shown over the active form, with
// every form kept from input until they close.
namespace {
int ShowBox(const TMessageBoxRequest& request)
{
    MAIN_THREAD_ONLY();
    TForm* owner = Application->ActiveForm();
    const TModalInputScope scope(nullptr);
    return DesktopBackend().ShowMessageBox(request, owner);
}
}  // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return ShowBox({text, caption, flags, 0});
}

int MessageBoxTimeout(const std::string& text, const std::string& caption, unsigned flags, unsigned timeoutMs)
{
    return ShowBox({text, caption, flags, timeoutMs});
}

bool TOpenDialog::Execute()
{
    MAIN_THREAD_ONLY();
    const TModalInputScope scope(nullptr);
    return DesktopBackend().ExecuteOpenDialog(*this);
}

void ShowMessage(const std::string& text)
{
    MAIN_THREAD_ONLY();
    MessageBox(text, Application->Title, MB_OK);
}
