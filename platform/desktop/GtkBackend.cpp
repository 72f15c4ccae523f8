#include "platform/desktop/GtkBackend.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/CallbackEdge.h"
#include "platform/EventLoop.h"
#include "platform/TextCodec.h"
#include "platform/desktop/GtkInternal.h"
#include "platform/desktop/GtkX11.h"

namespace {
bool g_gtkStarted = false;

const char* CursorName(TCursor cursor)
{
    switch (cursor) {
    case crHandPoint:
        return "pointer";
    case crSizeWE:
        return "ew-resize";
    case crSizeNS:
        return "ns-resize";
    case crSizeNWSE:
        return "nwse-resize";
    case crSizeNESW:
        return "nesw-resize";
    case crIBeam:
        return "text";
    case crHourGlass:
        return "wait";
    case crCross:
        return "crosshair";
    default:
        return "default";
    }
}

TShiftState ShiftOf(guint state)
{
    TShiftState s = 0;
    if (state & GDK_SHIFT_MASK)
        s |= ssShift;
    if (state & GDK_CONTROL_MASK)
        s |= ssCtrl;
    if (state & GDK_MOD1_MASK)
        s |= ssAlt;
    if (state & GDK_BUTTON1_MASK)
        s |= ssLeft;
    if (state & GDK_BUTTON3_MASK)
        s |= ssRight;
    return s;
}

TMouseButton ButtonOf(guint button) { return button == 3 ? mbRight : button == 2 ? mbMiddle : mbLeft; }

// Pumps the loop until done; sleeps between events.
template <class Done> void PumpUntil(Done done)
{
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// The rectangles a region is made of, in its order.
std::vector<cairo_rectangle_int_t> RegionRectangles(const cairo_region_t* region)
{
    std::vector<cairo_rectangle_int_t> out(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
    for (std::size_t i = 0; i < out.size(); ++i)
        cairo_region_get_rectangle(region, static_cast<int>(i), &out[i]);
    return out;
}

TGtkBackend* g_backend = nullptr;  // the GTK back end in force, for the observers

// Whether a window manager frames widget's window and places it; the
// tests' stand-in answers when there is one.
bool ManagerPlacesWindows(GtkWidget* widget)
{
    if (g_backend != nullptr && g_backend->WindowManagerForTests)
        return g_backend->WindowManagerForTests();
    return WindowManagerMovesWindows(widget);
}

// The font descriptions the forms declare, looked up ahead at turns of the
// loop with nothing else to do, so that the first text drawn in each does
// not hold its turn (a label shown, a list's first line, the marquee's first
// run). Main thread only.
struct FontsAhead {
    std::set<std::string> known;     // every description taken up, by FontLookupKey
    std::deque<TFont> toStart;       // searches not started yet
    std::deque<TFont> toLoad;        // searches started, their fonts not opened
    bool formsToRead = false;        // a form showed since the forms were last read
    bool searchesDone = false;       // the searches started have had their time
    bool startedSinceTimer = false;  // a search started since the timer was set
    guint idle = 0;
    HWND timerWindow = 0;
};
FontsAhead g_fontsAhead;
constexpr UINT_PTR kSearchTimer = 1;
// The searches run one after another on the text library's thread, a few
// milliseconds each on a loaded machine; opening a description's fonts
// before its search is done waits for it, in the turn that opens them.
constexpr UINT kSearchesMs = 100;

void TakeUpFonts(const TControl& control)
{
    if (g_fontsAhead.known.insert(FontLookupKey(control.Font)).second)
        g_fontsAhead.toStart.push_back(control.Font);
    for (int i = 0; i < control.ControlCount(); ++i)
        if (const TControl* child = control.Controls(i))
            TakeUpFonts(*child);
}

gboolean OnFontsAhead(gpointer);

void ScheduleFontsAhead()
{
    // Below the pictures made ahead and everything else the loop has to
    // do: a step runs alone in its turn.
    if (g_fontsAhead.idle == 0)
        g_fontsAhead.idle =
            g_idle_add_full(G_PRIORITY_LOW + 100, EdgeOf<&OnFontsAhead, G_SOURCE_REMOVE>, nullptr, nullptr);
}

void OnSearchTimer(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg != WM_TIMER || wParam != kSearchTimer)
        return;
    KillTimer(g_fontsAhead.timerWindow, kSearchTimer);
    g_fontsAhead.searchesDone = true;
    ScheduleFontsAhead();
}

// One step a turn: the forms read, one search started, or, once the
// searches have had their time, one description's fonts opened. The
// searches all start first, so that they run while the loop goes on.
gboolean OnFontsAhead(gpointer)
{
    if (!TextDrawnYet()) {
        // Not a text drawn yet: the first look-up would also read the text
        // library's configuration. The next form shown asks again.
        g_fontsAhead.idle = 0;
        return G_SOURCE_REMOVE;
    }
    if (g_fontsAhead.formsToRead) {
        g_fontsAhead.formsToRead = false;
        for (const TForm* form : Application->Forms())
            TakeUpFonts(*form);
        return G_SOURCE_CONTINUE;
    }
    if (!g_fontsAhead.toStart.empty()) {
        StartFontLookup(g_fontsAhead.toStart.front());
        g_fontsAhead.toLoad.push_back(g_fontsAhead.toStart.front());
        g_fontsAhead.toStart.pop_front();
        g_fontsAhead.searchesDone = false;
        g_fontsAhead.startedSinceTimer = true;
        return G_SOURCE_CONTINUE;
    }
    if (!g_fontsAhead.toLoad.empty() && !g_fontsAhead.searchesDone) {
        // Counted from the last start: a form shown meanwhile with nothing
        // new leaves the time as it was.
        if (g_fontsAhead.startedSinceTimer) {
            if (g_fontsAhead.timerWindow == 0)
                g_fontsAhead.timerWindow = CreateMessageWindow(OnSearchTimer);
            SetTimer(g_fontsAhead.timerWindow, kSearchTimer, kSearchesMs);
            g_fontsAhead.startedSinceTimer = false;
        }
        g_fontsAhead.idle = 0;
        return G_SOURCE_REMOVE;
    }
    if (!g_fontsAhead.toLoad.empty()) {
        const TFont font = g_fontsAhead.toLoad.front();
        g_fontsAhead.toLoad.pop_front();
        LoadFontAhead(font);
        if (g_backend != nullptr && g_backend->FontAheadObserverForTests)
            g_backend->FontAheadObserverForTests(font);
        return G_SOURCE_CONTINUE;
    }
    g_fontsAhead.idle = 0;
    return G_SOURCE_REMOVE;
}

// Reads the forms' fonts again at a turn to come: a form shown may have
// forms or controls beside it that were not there at the last reading.
void FontsAheadOnShow()
{
    g_fontsAhead.formsToRead = true;
    ScheduleFontsAhead();
}
}  // namespace

std::string ToDisplay(const std::string& gbk)
{
    try {
        return GbkToUtf8(gbk);
    } catch (const TextConversionError&) {
        return std::string();
    }
}

void ForgetBackend(TGtkBackend* backend)
{
    MAIN_THREAD_ONLY();
    if (g_backend == backend)
        g_backend = nullptr;
}

void NotifyRequest(const std::string& uri)
{
    MAIN_THREAD_ONLY();
    if (g_backend != nullptr && g_backend->RequestObserverForTests)
        g_backend->RequestObserverForTests(uri);
}

bool InitGtkBackend()
{
    MAIN_THREAD_ONLY();
    if (g_gtkStarted)
        return true;
    InitEventLoop();
    // GTK reads the desktop's locale for every category; numbers stay in C.
    const bool ok = gtk_init_check(nullptr, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    g_gtkStarted = ok;
    return ok;
}

// --- Window peer ---

TGtkWindowPeer::TGtkWindowPeer(TForm& form) : m_form(form), m_damage(cairo_region_create())
{
    MAIN_THREAD_ONLY();
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(m_window);
    m_fixed = GTK_FIXED(gtk_fixed_new());
    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    gtk_widget_add_events(
        m_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_fixed_put(m_fixed, m_area, 0, 0);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_fixed));
    gtk_widget_show(GTK_WIDGET(m_fixed));
    gtk_widget_show(m_area);
    // Each handler runs program code (painting, mouse, keys, closing): an
    // exception stops at its edge. A window asked to close stays when its
    // handler failed.
    g_signal_connect(m_area, "draw", G_CALLBACK((EdgeOf<&OnDraw, TRUE>)), this);
    g_signal_connect(m_area, "button-press-event", G_CALLBACK((EdgeOf<&OnButton, TRUE>)), this);
    g_signal_connect(m_area, "button-release-event", G_CALLBACK((EdgeOf<&OnButton, TRUE>)), this);
    g_signal_connect(m_area, "motion-notify-event", G_CALLBACK((EdgeOf<&OnMotion, TRUE>)), this);
    g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(EdgeOf<&OnLeave>), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(EdgeOf<&OnKey>), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(EdgeOf<&OnFocus>), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(EdgeOf<&OnFocus>), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(EdgeOf<&OnConfigure>), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK((EdgeOf<&OnDelete, TRUE>)), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(EdgeOf<&OnState>), this);
    g_signal_connect_after(m_window, "realize", G_CALLBACK(OnRealize), this);
}

void TGtkWindowPeer::OnRealize(GtkWidget* window, gpointer self)
{
    FollowManagersFrameSync(window);
    WatchServerTold(window, &TGtkWindowPeer::OnServerTold, self);
}

TGtkWindowPeer::~TGtkWindowPeer()
{
    MAIN_THREAD_ONLY();
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_area, this);
    IgnoreServerTold(m_window, &TGtkWindowPeer::OnServerTold, this);
    if (m_prepare != 0)
        g_source_remove(m_prepare);
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
    ForgetShown();
    cairo_region_destroy(m_damage);
}

void TGtkWindowPeer::SetVisible(bool visible)
{
    MAIN_THREAD_ONLY();
    if (visible) {
        gtk_widget_show(m_window);
        FontsAheadOnShow();
    } else {
        gtk_widget_hide(m_window);
        // A hidden window keeps no picture in the window system.
        ForgetShown();
    }
}

void TGtkWindowPeer::SetCaption(const std::string& gbk)
{
    MAIN_THREAD_ONLY();
    gtk_window_set_title(GTK_WINDOW(m_window), ToDisplay(gbk).c_str());
}

void TGtkWindowPeer::SetBounds(int left, int top, int width, int height)
{
    MAIN_THREAD_ONLY();
    m_width = width;
    m_height = height;
    gtk_window_move(GTK_WINDOW(m_window), left, top);
    gtk_window_resize(GTK_WINDOW(m_window), std::max(width, 1), std::max(height, 1));
    gtk_widget_set_size_request(m_area, std::max(width, 1), std::max(height, 1));
    ApplyShape();
    PreparePicture();
}

void TGtkWindowPeer::PreparePicture()
{
    if (m_prepare != 0 || gtk_widget_get_visible(m_window) || PicturePrepared())
        return;
    m_prepare = g_idle_add_full(G_PRIORITY_LOW, EdgeOf<&TGtkWindowPeer::OnPrepare, G_SOURCE_REMOVE>, this, nullptr);
}

bool TGtkWindowPeer::MadeAhead() const
{
    const int w = std::max(m_form.Width(), 1), h = std::max(m_form.Height(), 1);
    return m_shown != nullptr && m_shownWidth == w && m_shownHeight == h && m_painted != nullptr &&
        cairo_image_surface_get_width(m_painted) == w && cairo_image_surface_get_height(m_painted) == h;
}

bool TGtkWindowPeer::PicturePrepared() const
{
    const int w = std::max(m_form.Width(), 1), h = std::max(m_form.Height(), 1);
    return m_painted != nullptr && cairo_image_surface_get_width(m_painted) == w &&
        cairo_image_surface_get_height(m_painted) == h && m_preparedRows >= h && m_shown != nullptr &&
        m_shownWidth == w && m_shownHeight == h && !Stale();
}

gboolean TGtkWindowPeer::OnPrepare(gpointer self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    if (gtk_widget_get_visible(p->m_window) || p->PicturePrepared()) {
        p->m_prepare = 0;
        return G_SOURCE_REMOVE;
    }
    // The window system's side is made first, in a turn of its own: it
    // asks the display and waits for the answer, which held the turn that
    // shows the window; and the image is made in memory it shares.
    if (!gtk_widget_get_realized(p->m_area)) {
        gtk_widget_realize(p->m_area);
        return G_SOURCE_CONTINUE;
    }
    const int w = std::max(p->m_form.Width(), 1), h = std::max(p->m_form.Height(), 1);
    if (p->m_painted != nullptr &&
        (cairo_image_surface_get_width(p->m_painted) != w || cairo_image_surface_get_height(p->m_painted) != h)) {
        cairo_surface_destroy(p->m_painted);
        p->m_painted = nullptr;
        p->m_pictureSentBy = 0;
    }
    if (p->m_painted == nullptr) {
        p->m_painted = p->NewPicture(w, h);
        p->m_preparedRows = 0;
    }
    if (p->PictureStillSent()) {
        p->m_prepare = 0;
        return G_SOURCE_REMOVE;
    }
    // About 256 KiB a turn: a few dozen pages faulted in, a millisecond or
    // two on a loaded machine; painted and sent, a tenth or so of a main
    // window. An image in the display's memory had its pages faulted in
    // when it was made, and the bands only clear it again.
    constexpr int kBandBytes = 256 * 1024;
    const int stride = std::max(cairo_image_surface_get_stride(p->m_painted), 1);
    const int bandRows = std::max(kBandBytes / stride, 1);
    if (p->m_preparedRows < h) {
        const int rows = std::min(bandRows, h - p->m_preparedRows);
        // Written through memory, not drawn: the image knows it is clear
        // and would skip a clear, leaving its pages to the first paint.
        cairo_surface_flush(p->m_painted);
        unsigned char* data = cairo_image_surface_get_data(p->m_painted);
        if (data != nullptr)
            std::memset(data + static_cast<std::ptrdiff_t>(p->m_preparedRows) * stride, 0,
                static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride));
        cairo_surface_mark_dirty_rectangle(p->m_painted, 0, p->m_preparedRows, w, rows);
        p->m_preparedRows += rows;
        return G_SOURCE_CONTINUE;
    }
    GdkWindow* window = gtk_widget_get_window(p->m_area);
    if (window == nullptr) {
        p->m_prepare = 0;
        return G_SOURCE_REMOVE;
    }
    if (p->m_shown == nullptr || p->m_shownWidth != w || p->m_shownHeight != h) {
        if (p->m_shown != nullptr)
            cairo_surface_destroy(p->m_shown);
        p->m_shown = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, w, h);
        p->m_shownWidth = w;
        p->m_shownHeight = h;
        // Nothing of it is known: every tile is sent once painted.
        p->m_shownTiles.Begin(w, h);
        p->m_stale = true;
    }
    // The form is painted and sent a band of rows a turn, from the top of
    // what is left to do; what the form asks for meanwhile joins it, so the
    // first draw paints and sends only what changed since.
    const cairo_rectangle_int_t all{0, 0, w, h};
    if (p->m_stale) {
        cairo_region_union_rectangle(p->m_damage, &all);
        p->m_stale = false;
    }
    cairo_region_intersect_rectangle(p->m_damage, &all);
    if (cairo_region_is_empty(p->m_damage)) {
        p->m_prepare = 0;
        return G_SOURCE_REMOVE;
    }
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(p->m_damage, &extents);
    const cairo_rectangle_int_t band{0, extents.y, w, std::min(bandRows, h - extents.y)};
    cairo_region_t* now = cairo_region_copy(p->m_damage);
    cairo_region_intersect_rectangle(now, &band);
    const std::vector<cairo_rectangle_int_t> areas = RegionRectangles(now);
    cairo_region_destroy(now);
    cairo_region_subtract_rectangle(p->m_damage, &band);
    cairo_surface_t* image = p->PaintImage(&areas);
    cairo_surface_flush(image);
    p->SendTiles(image,
        p->m_shownTiles.ChangedWithin(
            cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image), w, h, areas));
    return G_SOURCE_CONTINUE;
}

void TGtkWindowPeer::SetBorderStyle(TBorderStyle style)
{
    MAIN_THREAD_ONLY();
    // Undecorated windows keep their taskbar entry.
    gtk_window_set_decorated(GTK_WINDOW(m_window), style != bsNone);
    gtk_window_set_resizable(GTK_WINDOW(m_window), style == bsSizeable || style == bsNone);
}

void TGtkWindowPeer::SetShape(const TWindowShape& shape)
{
    MAIN_THREAD_ONLY();
    m_shape = shape;
    ApplyShape();
}

void TGtkWindowPeer::ApplyShape()
{
    MAIN_THREAD_ONLY();
    if (m_shape.Empty() || m_width <= 0 || m_height <= 0) {
        gtk_widget_shape_combine_region(m_window, nullptr);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (int y = 0; y < m_height; ++y) {
        int x = 0;
        while (x < m_width) {
            while (x < m_width && !m_shape.Contains(x, y))
                ++x;
            const int start = x;
            while (x < m_width && m_shape.Contains(x, y))
                ++x;
            if (x > start) {
                const cairo_rectangle_int_t run{start, y, x - start, 1};
                cairo_region_union_rectangle(region, &run);
            }
        }
    }
    gtk_widget_shape_combine_region(m_window, region);
    cairo_region_destroy(region);
}

void TGtkWindowPeer::SetMinSize(int width, int height)
{
    MAIN_THREAD_ONLY();
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void TGtkWindowPeer::SetWindowState(TWindowState state)
{
    MAIN_THREAD_ONLY();
    GtkWindow* w = GTK_WINDOW(m_window);
    switch (state) {
    case wsMinimized:
        gtk_window_iconify(w);
        break;
    case wsMaximized:
        gtk_window_deiconify(w);
        gtk_window_maximize(w);
        break;
    case wsNormal:
        gtk_window_deiconify(w);
        gtk_window_unmaximize(w);
        break;
    }
}

void TGtkWindowPeer::Raise()
{
    MAIN_THREAD_ONLY();
    gtk_window_present(GTK_WINDOW(m_window));
}

void TGtkWindowPeer::BeginDrag(int edge)
{
    MAIN_THREAD_ONLY();
    static const GdkWindowEdge edges[] = {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST, GDK_WINDOW_EDGE_NORTH,
        GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_WEST,
        GDK_WINDOW_EDGE_SOUTH_EAST};
    if (edge == 0 && !WindowManagerMovesWindows(m_window)) {
        m_drag.on = true;
        m_drag.button = m_lastButton;
        m_drag.fromX = m_lastRootX;
        m_drag.fromY = m_lastRootY;
        gtk_window_get_position(GTK_WINDOW(m_window), &m_drag.windowX, &m_drag.windowY);
    } else if (edge == 0)
        gtk_window_begin_move_drag(
            GTK_WINDOW(m_window), static_cast<gint>(m_lastButton), m_lastRootX, m_lastRootY, m_lastTime);
    else if (edge >= 1 && edge <= 8)
        gtk_window_begin_resize_drag(GTK_WINDOW(m_window), edges[edge - 1], static_cast<gint>(m_lastButton),
            m_lastRootX, m_lastRootY, m_lastTime);
}

void TGtkWindowPeer::Invalidate()
{
    MAIN_THREAD_ONLY();
    // A form asks for its whole as it shows, as a control shown asks for its
    // place; a picture made ahead is that whole already but for what was
    // asked since it was made, and painting it all again held the turn that
    // shows the window.
    if (m_form.Visible() && !gtk_widget_get_visible(m_window) && MadeAhead())
        return;
    m_stale = true;
    if (!m_frozen)
        gtk_widget_queue_draw(m_area);
    KeepPrepared();
}

void TGtkWindowPeer::InvalidateArea(const TRect& area)
{
    MAIN_THREAD_ONLY();
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    const cairo_rectangle_int_t r{area.Left, area.Top, area.Width(), area.Height()};
    if (!m_stale)
        cairo_region_union_rectangle(m_damage, &r);
    if (!m_frozen)
        gtk_widget_queue_draw_area(m_area, r.x, r.y, r.width, r.height);
    KeepPrepared();
}

void TGtkWindowPeer::KeepPrepared()
{
    // Only a picture made ahead is kept up: a window hidden after it showed
    // holds none and makes none.
    if (m_painted != nullptr && !gtk_widget_get_visible(m_window))
        PreparePicture();
}

bool TGtkWindowPeer::Stale() const { return m_stale || !cairo_region_is_empty(m_damage); }

void TGtkWindowPeer::SetCursor(TCursor cursor)
{
    MAIN_THREAD_ONLY();
    GdkWindow* w = gtk_widget_get_window(m_area);
    if (w == nullptr)
        return;
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), CursorName(cursor));
    gdk_window_set_cursor(w, c);
    if (c != nullptr)
        g_object_unref(c);
}

void TGtkWindowPeer::SetFrozen(bool frozen)
{
    MAIN_THREAD_ONLY();
    if (frozen && !m_frozen && (m_shown == nullptr || Stale()) && gtk_widget_get_mapped(m_area))
        // What the window shows stands until it thaws: the picture of the
        // form as it is now, which is what it shows or is about to.
        RefreshShown();
    m_frozen = frozen;
    if (!frozen)
        gtk_widget_queue_draw(m_area);
}

void TGtkWindowPeer::SetOwner(TWindowPeer* owner)
{
    MAIN_THREAD_ONLY();
    auto* gtkOwner = dynamic_cast<TGtkWindowPeer*>(owner);
    gtk_window_set_transient_for(GTK_WINDOW(m_window), gtkOwner != nullptr ? GTK_WINDOW(gtkOwner->m_window) : nullptr);
}

void TGtkWindowPeer::SetModal(bool modal)
{
    MAIN_THREAD_ONLY();
    // GTK grabs the program's input for a modal window while it is shown.
    gtk_window_set_modal(GTK_WINDOW(m_window), modal ? TRUE : FALSE);
}

GtkWindow* GtkWindowOf(TForm* form)
{
    if (form == nullptr)
        return nullptr;
    auto* peer = dynamic_cast<TGtkWindowPeer*>(&form->Peer());
    return peer != nullptr ? GTK_WINDOW(peer->Window()) : nullptr;
}

bool PicturePrepared(TForm& form)
{
    auto* peer = dynamic_cast<TGtkWindowPeer*>(&form.Peer());
    return peer != nullptr && peer->PicturePrepared();
}

const void* TGtkWindowPeer::PicturePixels() const
{
    return m_painted != nullptr ? cairo_image_surface_get_data(m_painted) : nullptr;
}

const void* PicturePixels(TForm& form)
{
    auto* peer = dynamic_cast<TGtkWindowPeer*>(&form.Peer());
    return peer != nullptr ? peer->PicturePixels() : nullptr;
}

cairo_surface_t* TGtkWindowPeer::NewPicture(int w, int h) const
{
    // In memory shared with the display where it offers that: m_shown then
    // takes its tiles from where they are painted. An image of the heap is
    // first copied into such memory, which the process then kept beside it,
    // a second whole window held for nothing. The display's memory comes
    // cleared, every page faulted in by the turn that makes it: some 3 ms
    // for a main window on a loaded machine, once per window and size.
    GdkWindow* window = gtk_widget_get_realized(m_area) ? gtk_widget_get_window(m_area) : nullptr;
    if (window != nullptr) {
        cairo_surface_t* shared = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, w, h, 1);
        if (shared != nullptr && cairo_surface_status(shared) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_get_type(shared) == CAIRO_SURFACE_TYPE_IMAGE &&
            cairo_image_surface_get_format(shared) == CAIRO_FORMAT_ARGB32)
            return shared;
        if (shared != nullptr)
            cairo_surface_destroy(shared);
    }
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

cairo_surface_t* TGtkWindowPeer::PaintImage(const std::vector<cairo_rectangle_int_t>* areas)
{
    // The tree paints into an image of its own, so painting is the same
    // code and the same pixels as without a display.
    const int w = std::max(m_form.Width(), 1), h = std::max(m_form.Height(), 1);
    if (m_painted != nullptr &&
        (cairo_image_surface_get_width(m_painted) != w || cairo_image_surface_get_height(m_painted) != h)) {
        cairo_surface_destroy(m_painted);
        m_painted = nullptr;
        m_pictureSentBy = 0;
    }
    if (m_painted == nullptr) {
        m_painted = NewPicture(w, h);
        areas = nullptr;
    } else if (m_form.Color() == clNone) {
        // Cleared as a new image would be, so what the form leaves unpainted
        // holds nothing of the draw before. A form of a colour fills all of
        // itself with it first, which leaves nothing of the draw before
        // either: clearing too was a quarter of a small area's paint.
        cairo_t* cr = cairo_create(m_painted);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        if (areas != nullptr) {
            for (const cairo_rectangle_int_t& r : *areas)
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_fill(cr);
        } else {
            cairo_paint(cr);
        }
        cairo_destroy(cr);
    }
    // Whole pixels clipped: inside the areas every pixel comes out as a
    // paint of the whole form would leave it. A few areas are painted one
    // by one: the tree skips what an opaque control covers only where one
    // control covers all that is painted, and the content area asked for
    // with the marquee's box beside it had the form's own colour fill all
    // of the area between them, beneath the page.
    constexpr std::size_t kAreasPaintedApart = 4;
    // Paints the form clipped to the count rectangles from first, or whole
    // when first is null.
    auto paint = [this](const cairo_rectangle_int_t* first, std::size_t count) {
        TCanvas canvas(m_painted);
        if (first != nullptr) {
            for (std::size_t i = 0; i < count; ++i)
                cairo_rectangle(canvas.Context(), first[i].x, first[i].y, first[i].width, first[i].height);
            cairo_clip(canvas.Context());
        }
        m_form.PaintWindow(canvas);
    };
    if (areas == nullptr) {
        paint(nullptr, 0);
    } else if (areas->size() <= kAreasPaintedApart) {
        for (const cairo_rectangle_int_t& r : *areas)
            paint(&r, 1);
    } else {
        paint(areas->data(), areas->size());
    }
    return m_painted;
}

namespace {

// The digest of one tile of a picture: its rows in turn, two pixels at a
// time, dealt to four running digests that are folded into one at the end.
// Each step is one-to-one in its running digest and the fold is one-to-one
// in each of them, so a tile whose pixels differ in one place always gets
// another digest. Four run side by side: one alone waits for its multiply
// at every pixel, which made the digest of a whole window cost more than
// painting it.
std::uint64_t TileDigest(const unsigned char* data, int stride, int left, int top, int width, int height)
{
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t d0 = 0xcbf29ce484222325ull, d1 = d0, d2 = d0, d3 = d0;
    for (int y = top; y < top + height; ++y) {
        const unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(4) * left;
        int x = 0;
        std::uint64_t w[4];
        for (; width - x >= 8; x += 8, p += 32) {
            std::memcpy(w, p, sizeof w);
            d0 = (d0 ^ w[0]) * kPrime;
            d1 = (d1 ^ w[1]) * kPrime;
            d2 = (d2 ^ w[2]) * kPrime;
            d3 = (d3 ^ w[3]) * kPrime;
        }
        for (; width - x >= 2; x += 2, p += 8) {
            std::memcpy(w, p, 8);
            d0 = (d0 ^ w[0]) * kPrime;
        }
        if (x < width) {
            std::uint32_t pixel;
            std::memcpy(&pixel, p, sizeof pixel);
            d1 = (d1 ^ pixel) * kPrime;
        }
    }
    return (((d0 * kPrime) ^ d1) * kPrime ^ d2) * kPrime ^ d3;
}

}  // namespace

std::vector<cairo_rectangle_int_t> TPictureTiles::Changed(
    const unsigned char* data, int stride, int width, int height)
{
    return Compare(data, stride, width, height, {});
}

std::vector<cairo_rectangle_int_t> TPictureTiles::ChangedWithin(const unsigned char* data, int stride, int width,
    int height, const std::vector<cairo_rectangle_int_t>& areas)
{
    if (data == nullptr || width <= 0 || height <= 0 || width != m_width || height != m_height)
        return Compare(data, stride, width, height, {});
    const int columns = (width + kTileWidth - 1) / kTileWidth, rows = (height + kTileHeight - 1) / kTileHeight;
    std::vector<char> read(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    for (const cairo_rectangle_int_t& r : areas) {
        const int left = std::max(r.x, 0), top = std::max(r.y, 0);
        const int right = std::min(r.x + r.width, width), bottom = std::min(r.y + r.height, height);
        if (right <= left || bottom <= top)
            continue;
        for (int ty = top / kTileHeight; ty <= (bottom - 1) / kTileHeight; ++ty)
            for (int tx = left / kTileWidth; tx <= (right - 1) / kTileWidth; ++tx)
                read[static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(tx)] =
                    1;
    }
    if (std::find(read.begin(), read.end(), 1) == read.end())
        return {};
    return Compare(data, stride, width, height, read);
}

std::vector<cairo_rectangle_int_t> TPictureTiles::Compare(
    const unsigned char* data, int stride, int width, int height, const std::vector<char>& read)
{
    std::vector<cairo_rectangle_int_t> out;
    if (data == nullptr || width <= 0 || height <= 0) {
        Forget();
        return out;
    }
    const int columns = (width + kTileWidth - 1) / kTileWidth, rows = (height + kTileHeight - 1) / kTileHeight;
    const bool whole = width != m_width || height != m_height;
    if (whole) {
        m_digests.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
        m_unknown.assign(m_digests.size(), 0);
    }
    std::vector<char> changed(m_digests.size(), 0);
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            const std::size_t at = static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(tx);
            if (!whole && !read.empty() && read[at] == 0)
                continue;
            const int left = tx * kTileWidth, top = ty * kTileHeight;
            const std::uint64_t d = TileDigest(
                data, stride, left, top, std::min(kTileWidth, width - left), std::min(kTileHeight, height - top));
            changed[at] = whole || m_unknown[at] != 0 || d != m_digests[at];
            m_digests[at] = d;
            m_unknown[at] = 0;
        }
    for (int ty = 0; ty < rows; ++ty) {
        const int top = ty * kTileHeight, tall = std::min(kTileHeight, height - top);
        const std::size_t at = static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns);
        int tx = 0;
        while (tx < columns) {
            if (changed[at + static_cast<std::size_t>(tx)] == 0) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx < columns && changed[at + static_cast<std::size_t>(tx)] != 0)
                ++tx;
            const int left = first * kTileWidth;
            out.push_back({left, top, std::min(tx * kTileWidth, width) - left, tall});
        }
    }
    m_width = width;
    m_height = height;
    return out;
}

void TPictureTiles::Forget()
{
    m_width = 0;
    m_height = 0;
    m_digests.clear();
    m_unknown.clear();
}

void TPictureTiles::Begin(int width, int height)
{
    Forget();
    if (width <= 0 || height <= 0)
        return;
    const int columns = (width + kTileWidth - 1) / kTileWidth, rows = (height + kTileHeight - 1) / kTileHeight;
    m_width = width;
    m_height = height;
    m_digests.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    m_unknown.assign(m_digests.size(), 1);
}

bool TGtkWindowPeer::RefreshShown()
{
    GdkWindow* window = gtk_widget_get_window(m_area);
    if (window == nullptr)
        return false;
    const int w = std::max(m_form.Width(), 1), h = std::max(m_form.Height(), 1);
    // Only what the controls asked for is painted again when the window
    // already shows the rest: the form as it is and of the same size.
    const bool whole = m_stale || m_shown == nullptr || m_painted == nullptr || m_shownWidth != w ||
        m_shownHeight != h || cairo_image_surface_get_width(m_painted) != w ||
        cairo_image_surface_get_height(m_painted) != h;
    std::vector<cairo_rectangle_int_t> areas;
    if (!whole) {
        const cairo_rectangle_int_t all{0, 0, w, h};
        cairo_region_intersect_rectangle(m_damage, &all);
        areas = RegionRectangles(m_damage);
        if (areas.empty())
            return true;
    }
    cairo_surface_t* image = PaintImage(whole ? nullptr : &areas);
    cairo_surface_flush(image);
    if (m_shown != nullptr && (m_shownWidth != w || m_shownHeight != h)) {
        cairo_surface_destroy(m_shown);
        m_shown = nullptr;
    }
    if (m_shown == nullptr) {
        m_shown = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, w, h);
        m_shownWidth = w;
        m_shownHeight = h;
        m_shownTiles.Forget();
    }
    const std::vector<cairo_rectangle_int_t> changed = whole
        ? m_shownTiles.Changed(cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image), w, h)
        : m_shownTiles.ChangedWithin(
              cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image), w, h, areas);
    SendTiles(image, changed);
    m_stale = false;
    ForgetDamage();
    return true;
}

void TGtkWindowPeer::SendTiles(cairo_surface_t* image, const std::vector<cairo_rectangle_int_t>& changed)
{
    if (changed.empty())
        return;
    cairo_t* shown = cairo_create(m_shown);
    cairo_set_operator(shown, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(shown, image, 0, 0);
    for (const cairo_rectangle_int_t& r : changed)
        cairo_rectangle(shown, r.x, r.y, r.width, r.height);
    cairo_fill(shown);
    cairo_destroy(shown);
    cairo_surface_flush(m_shown);
    // An image of the display's is memory the server reads when it takes
    // the copy; one of the heap was copied out of before the fill ended.
    if (image == m_painted && cairo_surface_get_device(image) != nullptr)
        m_pictureSentBy = LastRequestMade(m_area);
}

bool TGtkWindowPeer::PictureStillSent()
{
    if (m_pictureSentBy == 0 || m_painted == nullptr)
        return false;
    if (ServerHasTaken(m_area, m_pictureSentBy)) {
        m_pictureSentBy = 0;
        return false;
    }
    if (!m_awaitingServer) {
        AskServerToTell(m_window);
        m_awaitingServer = true;
    }
    return true;
}

void TGtkWindowPeer::OnServerTold(void* self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    if (!p->m_awaitingServer)
        return;
    p->m_awaitingServer = false;
    // What waited is done again: the draw of a window that shows, the
    // bands of a picture made ahead.
    if (gtk_widget_get_visible(p->m_window))
        gtk_widget_queue_draw(p->m_area);
    else
        p->KeepPrepared();
}

void TGtkWindowPeer::ForgetShown()
{
    if (m_shown != nullptr)
        cairo_surface_destroy(m_shown);
    m_shown = nullptr;
    if (m_painted != nullptr)
        cairo_surface_destroy(m_painted);
    m_painted = nullptr;
    m_pictureSentBy = 0;
    m_preparedRows = 0;
    m_drawn = false;
    m_shownTiles.Forget();
    m_stale = true;
    ForgetDamage();
}

void TGtkWindowPeer::ForgetDamage()
{
    static const cairo_rectangle_int_t none{0, 0, 0, 0};
    if (m_damage != nullptr)
        cairo_region_intersect_rectangle(m_damage, &none);
}

gboolean TGtkWindowPeer::OnDraw(GtkWidget*, cairo_t* cr, gpointer self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    // A frozen window shows the picture it had; one frozen before it was
    // ever drawn shows its first.
    const bool refresh = !p->m_frozen || !p->m_drawn;
    // While the server still copies from the picture, the window shows what
    // it was last sent, and the draw is done again once the server has
    // taken the copy: painting now would wait for the server.
    if (refresh && p->PictureStillSent()) {
        if (p->m_shown != nullptr) {
            cairo_set_source_surface(cr, p->m_shown, 0, 0);
            cairo_paint(cr);
        }
        return TRUE;
    }
    if (refresh && !p->RefreshShown())
        return TRUE;
    p->m_drawn = true;
    cairo_set_source_surface(cr, p->m_shown, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

void TGtkWindowPeer::NotePress(const GdkEventButton* e)
{
    m_lastButton = e->button;
    m_lastRootX = static_cast<gint>(e->x_root);
    m_lastRootY = static_cast<gint>(e->y_root);
    m_lastTime = e->time;
}

bool TGtkWindowPeer::DragFromView(const GdkEventButton* e)
{
    MAIN_THREAD_ONLY();
    GdkWindow* client = gtk_widget_get_window(m_area);
    if (e->type != GDK_BUTTON_PRESS || e->button != 1 || client == nullptr)
        return false;
    // The view's own coordinates do not count: where it sits on the form is
    // the layout's matter, so the point is taken from the screen.
    gint originX = 0, originY = 0;
    gdk_window_get_origin(client, &originX, &originY);
    const int x = static_cast<int>(e->x_root) - originX, y = static_cast<int>(e->y_root) - originY;
    if (!m_form.InDragStrip(x, y))
        return false;
    NotePress(e);
    m_form.HandleMouseDown(mbLeft, ShiftOf(e->state), x, y);
    return true;
}

bool TGtkWindowPeer::DragMotion(const GdkEventMotion* e)
{
    MAIN_THREAD_ONLY();
    if (!m_drag.on)
        return false;
    FollowPointer(e->x_root, e->y_root);
    // A release that never reached us (another program took the pointer)
    // ends the drag at the first move without the button.
    if ((e->state & (GDK_BUTTON1_MASK << (m_drag.button - 1))) == 0)
        m_drag.on = false;
    return true;
}

bool TGtkWindowPeer::DragRelease(const GdkEventButton* e)
{
    MAIN_THREAD_ONLY();
    if (!m_drag.on)
        return false;
    if (e->type == GDK_BUTTON_RELEASE && e->button == m_drag.button) {
        FollowPointer(e->x_root, e->y_root);
        m_drag.on = false;
    }
    return true;
}

void TGtkWindowPeer::FollowPointer(double rootX, double rootY)
{
    gtk_window_move(GTK_WINDOW(m_window), m_drag.windowX + static_cast<gint>(rootX) - m_drag.fromX,
        m_drag.windowY + static_cast<gint>(rootY) - m_drag.fromY);
}

gboolean TGtkWindowPeer::OnButton(GtkWidget* widget, GdkEventButton* e, gpointer self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    if (e->type == GDK_BUTTON_RELEASE && p->DragRelease(e))
        return TRUE;
    p->NotePress(e);
    const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
    if (e->type == GDK_BUTTON_PRESS) {
        gtk_widget_grab_focus(widget);
        p->m_form.HandleMouseDown(ButtonOf(e->button), ShiftOf(e->state), x, y);
    } else if (e->type == GDK_2BUTTON_PRESS) {
        p->m_form.HandleDblClick(x, y);
    } else if (e->type == GDK_BUTTON_RELEASE) {
        p->m_form.HandleMouseUp(ButtonOf(e->button), ShiftOf(e->state), x, y);
    }
    return TRUE;
}

gboolean TGtkWindowPeer::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self)
{
    if (static_cast<TGtkWindowPeer*>(self)->DragMotion(e))
        return TRUE;
    static_cast<TGtkWindowPeer*>(self)->m_form.HandleMouseMove(
        ShiftOf(e->state), static_cast<int>(e->x), static_cast<int>(e->y));
    return TRUE;
}

gboolean TGtkWindowPeer::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self)
{
    static_cast<TGtkWindowPeer*>(self)->m_form.HandleMouseLeaveWindow();
    return FALSE;
}

gboolean TGtkWindowPeer::OnKey(GtkWidget*, GdkEventKey* e, gpointer self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    // Help is the window's whatever holds the focus, a page among them; the
    // key still reaches what holds the focus, which may want it too.
    if (e->keyval == GDK_KEY_F1) {
        p->m_form.HandleKeyDown(VK_F1, ShiftOf(e->state));
        return FALSE;
    }
    if (!p->m_form.KeyPreview)
        return FALSE;  // the web view or another widget takes the key
    unsigned short vk = 0;
    switch (e->keyval) {
    case GDK_KEY_Escape:
        vk = VK_ESCAPE;
        break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        vk = VK_RETURN;
        break;
    default:
        vk = static_cast<unsigned short>(gdk_keyval_to_upper(e->keyval) & 0xFFFF);
    }
    p->m_form.HandleKeyDown(vk, ShiftOf(e->state));
    const guint32 ch = gdk_keyval_to_unicode(e->keyval);
    if (vk == VK_ESCAPE || vk == VK_RETURN)
        p->m_form.HandleKeyPress(static_cast<char>(vk));
    else if (ch > 0 && ch < 0x80)
        p->m_form.HandleKeyPress(static_cast<char>(ch));
    return FALSE;
}

gboolean TGtkWindowPeer::OnFocus(GtkWidget*, GdkEventFocus* e, gpointer self)
{
    static_cast<TGtkWindowPeer*>(self)->m_form.HandleActivate(e->in != 0);
    return FALSE;
}

gboolean TGtkWindowPeer::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self)
{
    auto* p = static_cast<TGtkWindowPeer*>(self);
    if (e->width != p->m_width || e->height != p->m_height) {
        p->m_width = e->width;
        p->m_height = e->height;
        gtk_widget_set_size_request(p->m_area, e->width, e->height);
    }
    // Under a window manager the window sits in a frame of the manager's,
    // and the server's own configure tells where it sits in that frame.
    // The place on the screen GTK makes of it is read when the event is
    // taken, and can be the frame's before the manager has put the frame
    // where the form asked: 0,0 for a window standing elsewhere. The
    // manager sends a configure of its own with each place it gives the
    // window, and only those move the form.
    int left = p->m_form.Left(), top = p->m_form.Top();
    if (e->send_event || !ManagerPlacesWindows(p->m_window)) {
        left = e->x;
        top = e->y;
    }
    if (e->send_event)
        FollowManagersFrameSync(p->m_window);
    p->m_form.HandleConfigure(left, top, e->width, e->height);
    return FALSE;
}

gboolean TGtkWindowPeer::OnDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    // The form decides (close query); the window itself is never destroyed here.
    static_cast<TGtkWindowPeer*>(self)->m_form.HandleCloseRequest();
    return TRUE;
}

gboolean TGtkWindowPeer::OnState(GtkWidget*, GdkEventWindowState* e, gpointer self)
{
    const GdkWindowState s = e->new_window_state;
    static_cast<TGtkWindowPeer*>(self)->m_form.HandleWindowState((s & GDK_WINDOW_STATE_ICONIFIED) ? wsMinimized
            : (s & GDK_WINDOW_STATE_MAXIMIZED)                                                    ? wsMaximized
                                                                                                  : wsNormal);
    return FALSE;
}

// --- Back end ---

std::unique_ptr<TWindowPeer> TGtkBackend::CreateWindowPeer(TForm& form)
{
    MAIN_THREAD_ONLY();
    g_backend = this;
    return std::make_unique<TGtkWindowPeer>(form);
}

TRect TGtkBackend::WorkArea()
{
    MAIN_THREAD_ONLY();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return {0, 0, 1024, 768};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

namespace {
struct BoxRun {
    GtkWidget* dialog = nullptr;
    int answer = 0;
    bool done = false;
    guint timer = 0;
};
// The boxes whose loops run, innermost last. Main thread only.
std::vector<BoxRun*> g_openBoxes;
}  // namespace

int TGtkBackend::ShowMessageBox(const TMessageBoxRequest& request, TForm* owner)
{
    MAIN_THREAD_ONLY();
    g_backend = this;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (request.flags & 0xF0) {
    case MB_ICONERROR:
        type = GTK_MESSAGE_ERROR;
        break;
    case MB_ICONQUESTION:
        type = GTK_MESSAGE_QUESTION;
        break;
    case MB_ICONWARNING:
        type = GTK_MESSAGE_WARNING;
        break;
    case MB_ICONINFORMATION:
        type = GTK_MESSAGE_INFO;
        break;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        GtkWindowOf(owner), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", ToDisplay(request.text).c_str());
    // Over its owner, or in the middle of the screen when it has none.
    gtk_window_set_position(
        GTK_WINDOW(dialog), GtkWindowOf(owner) != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_title(GTK_WINDOW(dialog), ToDisplay(request.caption).c_str());
    switch (request.flags & 0xF) {
    case MB_YESNO:
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToDisplay("是").c_str(), IDYES);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToDisplay("否").c_str(), IDNO);
        break;
    case MB_OKCANCEL:
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToDisplay("确定").c_str(), IDOK);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToDisplay("取消").c_str(), IDCANCEL);
        break;
    default:
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToDisplay("确定").c_str(), IDOK);
        break;
    }
    if (request.flags & (MB_SYSTEMMODAL | MB_SETFOREGROUND))
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    BoxRun run;
    run.dialog = dialog;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
        auto* r = static_cast<BoxRun*>(data);
        r->answer = response;
        r->done = true;
    }),
        &run);
    if (request.timeoutMs > 0)
        run.timer = g_timeout_add(
            request.timeoutMs,
            [](gpointer data) -> gboolean {
                auto* r = static_cast<BoxRun*>(data);
                r->timer = 0;
                r->answer = IDTIMEOUT;
                r->done = true;
                return G_SOURCE_REMOVE;
            },
            &run);
    gtk_widget_show_all(dialog);
    if (BoxHookForTests) {
        const int press = BoxHookForTests(request);
        if (press != 0)
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), press))
                gtk_button_clicked(GTK_BUTTON(button));
    }
    g_openBoxes.push_back(&run);
    PumpUntil([&] { return run.done; });
    std::erase(g_openBoxes, &run);
    if (run.timer != 0)
        g_source_remove(run.timer);
    g_signal_handlers_disconnect_by_data(dialog, &run);
    gtk_widget_destroy(dialog);
    // A box closed from its frame answers as if closed without a button.
    if (run.answer == GTK_RESPONSE_DELETE_EVENT || run.answer < 0) {
        const unsigned buttons = request.flags & 0xF;
        return buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
    return run.answer;
}

void TGtkBackend::CloseMessageBoxes()
{
    MAIN_THREAD_ONLY();
    for (BoxRun* run : g_openBoxes) {
        run->answer = GTK_RESPONSE_DELETE_EVENT;
        run->done = true;
    }
    g_main_context_wakeup(nullptr);
}

namespace {
struct MenuRun {
    TMenuItem* chosen = nullptr;
    bool done = false;
    guint finish = 0;  // the idle that ends the run once the menu's round is over
    std::vector<std::pair<GtkWidget*, TMenuItem*>> items;
};

// GTK takes the menu down ("deactivate") before it activates the chosen
// item, in the same round of the loop; the run ends in the next round, so the
// choice is known by then whatever else the loop has to do.
void MenuClosed(MenuRun& run)
{
    if (run.finish != 0 || run.done)
        return;
    run.finish = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<MenuRun*>(data);
            r->finish = 0;
            r->done = true;
            return G_SOURCE_REMOVE;
        },
        &run, nullptr);
}

void BuildMenu(GtkWidget* menu, TMenuItem& parent, MenuRun& run)
{
    GSList* group = nullptr;
    int groupIndex = -1;
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        GtkWidget* w = nullptr;
        if (item->IsLine()) {
            w = gtk_separator_menu_item_new();
        } else if (item->RadioItem) {
            if (groupIndex != item->GroupIndex) {
                group = nullptr;
                groupIndex = item->GroupIndex;
            }
            w = gtk_radio_menu_item_new_with_label(group, ToDisplay(item->Caption).c_str());
            group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(w));
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item->Checked());
        } else if (item->Checked()) {
            w = gtk_check_menu_item_new_with_label(ToDisplay(item->Caption).c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        } else {
            w = gtk_menu_item_new_with_label(ToDisplay(item->Caption).c_str());
        }
        if (!item->Hint.empty())
            gtk_widget_set_tooltip_text(w, ToDisplay(item->Hint).c_str());
        gtk_widget_set_sensitive(w, item->Enabled);
        if (item->Count() > 0) {
            GtkWidget* sub = gtk_menu_new();
            BuildMenu(sub, *item, run);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
        } else if (!item->IsLine()) {
            run.items.push_back({w, item});
            g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                auto* r = static_cast<MenuRun*>(data);
                for (auto& [widget, it] : r->items)
                    if (widget == GTK_WIDGET(mi))
                        r->chosen = it;
            }),
                &run);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        if (item->Visible)
            gtk_widget_show(w);
    }
}
}  // namespace

TMenuItem* TGtkBackend::TrackPopupMenu(TPopupMenu& popup, int x, int y)
{
    MAIN_THREAD_ONLY();
    g_backend = this;
    MenuRun run;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    BuildMenu(menu, popup.Items, run);
    g_signal_connect(menu, "deactivate",
        G_CALLBACK(+[](GtkMenuShell*, gpointer data) { MenuClosed(*static_cast<MenuRun*>(data)); }), &run);
    // A menu taken down without a deactivation (popped down directly) ends
    // the run as well.
    g_signal_connect(
        menu, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) { MenuClosed(*static_cast<MenuRun*>(data)); }), &run);
    GdkWindow* root = gdk_get_default_root_window();
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    if (!gtk_widget_get_visible(menu)) {
        // GTK gives up the popup when it cannot grab the pointer (another
        // program holds it): no menu is shown, none will be taken down, and
        // waiting for it would hold the program for ever. Nothing is chosen.
        run.done = true;
    } else if (MenuHookForTests) {
        const int tag = MenuHookForTests(popup);
        GtkWidget* target = nullptr;
        for (auto& [widget, item] : run.items)
            if (item->Tag == tag && item->Visible && item->Enabled)
                target = widget;
        if (target != nullptr && gtk_widget_get_visible(menu))
            gtk_menu_item_activate(GTK_MENU_ITEM(target));
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        MenuClosed(run);
    }
    PumpUntil([&] { return run.done; });
    if (run.finish != 0)
        g_source_remove(run.finish);  // the run ended before its idle did; the idle must not outlive it
    g_signal_handlers_disconnect_by_data(menu, &run);
    for (auto& [widget, item] : run.items)
        g_signal_handlers_disconnect_by_data(widget, &run);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return run.chosen;
}

bool TGtkBackend::ExecuteOpenDialog(TOpenDialog& dialog)
{
    MAIN_THREAD_ONLY();
    g_backend = this;
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new(ToDisplay(dialog.Title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
            ToDisplay("取消").c_str(), GTK_RESPONSE_CANCEL, ToDisplay("打开").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // Modal over the window the user works in: a modal form's hold on the
    // program's input would otherwise keep the chooser from the user too.
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    if (GtkWindow* parent = GtkWindowOf(Application->ActiveForm()))
        gtk_window_set_transient_for(GTK_WINDOW(chooser), parent);
    // Every filter lists by the dialog's own rule (FilterLists), the one the
    // headless back end answers by: patterns ignore the case of letters and
    // an executable filter lists programs whatever their names.
    struct FilterRef {
        const TOpenDialog* dialog;
        int number;
    };
    const std::vector<TFileFilter> filters = dialog.Filters();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, ToDisplay(filters[i].name).c_str());
        gtk_file_filter_add_custom(
            f, GTK_FILE_FILTER_FILENAME,
            +[](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
                const auto* ref = static_cast<const FilterRef*>(data);
                if (info->filename == nullptr)
                    return FALSE;
                try {
                    return ref->dialog->FilterLists(ref->number, Utf8ToGbk(info->filename));
                } catch (const TextConversionError&) {
                    return FALSE;  // a name GBK cannot hold cannot be handed to the program
                }
            },
            new FilterRef{&dialog, static_cast<int>(i) + 1}, +[](gpointer data) { delete static_cast<FilterRef*>(data); });
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
    }
    if (!dialog.InitialDir.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), ToDisplay(dialog.InitialDir).c_str());

    struct Run {
        int response = 0;
        bool done = false;
    } run;
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
        auto* r = static_cast<Run*>(data);
        r->response = response;
        r->done = true;
    }),
        &run);
    gtk_widget_show_all(chooser);
    if (ChooserHookForTests) {
        const std::string file = ChooserHookForTests(dialog);
        int press = GTK_RESPONSE_CANCEL;
        if (!file.empty()) {
            // The chooser selects a file only once it has read its folder.
            const std::string wanted = ToDisplay(file);
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), wanted.c_str());
            bool expired = false;
            const guint timer = g_timeout_add(
                5000,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &expired);
            auto selected = [&] {
                gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                const bool same = name != nullptr && wanted == name;
                g_free(name);
                return same;
            };
            while (!selected() && !expired)
                g_main_context_iteration(nullptr, TRUE);
            if (!expired)
                g_source_remove(timer);
            press = GTK_RESPONSE_ACCEPT;
        }
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), press))
            gtk_button_clicked(GTK_BUTTON(button));
        if (!run.done)
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
    PumpUntil([&] { return run.done; });
    bool chosen = false;
    if (run.response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            try {
                dialog.FileName = Utf8ToGbk(name);
                chosen = true;
            } catch (const TextConversionError&) {
                chosen = false;  // a name GBK cannot hold cannot be handed to the program
            }
            g_free(name);
        }
    }
    g_signal_handlers_disconnect_by_data(chooser, &run);
    gtk_widget_destroy(chooser);
    return chosen;
}
