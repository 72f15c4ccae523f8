#pragma once
// What the GTK window and the GTK web view share inside this library.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"
#include "platform/desktop/Forms.h"

class TGtkBackend;

// Which parts of a window's picture changed since the picture before, tile
// by tile. A window keeps what it shows in the window system and sends it
// only the tiles that changed: a form painted whole (a form that asked for
// the whole window) sends no more than what differs, and sending a whole
// window's pixels on every frame held each frame, and the input and page
// loads waiting behind it, for tens of milliseconds.
class PLATFORM_EXPORT TPictureTiles {
public:
    // The tiles' size in pixels.
    static constexpr int kTileWidth = 64, kTileHeight = 16;

    // The parts of picture (ARGB32 rows of stride bytes, width x height)
    // that differ from the picture given last, as rectangles inside it, in
    // rows from the top; the whole picture when its size changed or none
    // was given since Forget. Remembers what picture's tiles hold (a digest
    // of each, never the pixels).
    std::vector<cairo_rectangle_int_t> Changed(const unsigned char* data, int stride, int width, int height);
    // The same, reading only the tiles that meet areas (rectangles of the
    // picture): the caller vouches that every pixel outside them is as in
    // the picture given last. With no picture of this size given since
    // Forget, the whole picture is read, as Changed reads it.
    std::vector<cairo_rectangle_int_t> ChangedWithin(const unsigned char* data, int stride, int width, int height,
        const std::vector<cairo_rectangle_int_t>& areas);
    // The next picture counts as wholly changed.
    void Forget();
    // The next pictures are of width x height, and each of their tiles
    // counts as changed until it is read: ChangedWithin then reads only
    // the tiles its areas meet, so a picture can be taken in parts.
    void Begin(int width, int height);

private:
    // Takes the digests of the tiles marked in read (all when empty), and
    // answers the runs of tiles whose digest differs, row by row.
    std::vector<cairo_rectangle_int_t> Compare(
        const unsigned char* data, int stride, int width, int height, const std::vector<char>& read);

    int m_width = 0, m_height = 0;
    std::vector<std::uint64_t> m_digests;  // one per tile, row by row
    std::vector<char> m_unknown;           // per tile: never read since Begin
};

// The GTK side of a form: a top-level window holding a fixed container with
// the drawing area the control tree paints into; web views are put on the
// same container above it.
class TGtkWindowPeer : public TWindowPeer {
public:
    explicit TGtkWindowPeer(TForm& form);
    ~TGtkWindowPeer() override;

    void SetVisible(bool visible) override;
    void SetCaption(const std::string& gbk) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetBorderStyle(TBorderStyle style) override;
    void SetShape(const TWindowShape& shape) override;
    void SetMinSize(int width, int height) override;
    void SetWindowState(TWindowState state) override;
    void Raise() override;
    void BeginDrag(int edge) override;
    void Invalidate() override;
    void InvalidateArea(const TRect& area) override;
    void SetCursor(TCursor cursor) override;
    void SetFrozen(bool frozen) override;
    void SetOwner(TWindowPeer* owner) override;
    void SetModal(bool modal) override;

    // A press that landed on a web view of the form, which gets the press
    // first: a left press inside the form's drag strip starts the move, as
    // on the form's own controls, and true is returned (the view must not
    // see it); any other press is left to the view.
    bool DragFromView(const GdkEventButton* e);
    // The pointer's motion and release while the window follows it by our
    // own hand (BeginDrag where no window manager moves windows), from the
    // form's area or a web view of it, whichever had the press: true while a
    // drag takes them (the view must not see them).
    bool DragMotion(const GdkEventMotion* e);
    bool DragRelease(const GdkEventButton* e);
    // The window sized while hidden holds the form's picture ahead, as it
    // paints now: the image it paints into is made at the form's size, its
    // pages are the process's already, and the window system holds the
    // picture too. Its first draw paints and sends nothing more unless the
    // form asked for something since.
    bool PicturePrepared() const;
    // The first pixel of m_painted; null while there is none.
    const void* PicturePixels() const;

    GtkWidget* Window() const { return m_window; }
    GtkFixed* Container() const { return m_fixed; }

private:
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer self);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self);
    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self);
    static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer self);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnState(GtkWidget*, GdkEventWindowState* e, gpointer self);
    void ApplyShape();
    // The form painted as it is now into m_painted, all of it, or only
    // inside areas when given (m_painted holds the rest from the paint
    // before); owned by the peer, valid until the next call or ForgetShown.
    cairo_surface_t* PaintImage(const std::vector<cairo_rectangle_int_t>* areas = nullptr);
    // A clear ARGB32 image of w x h for m_painted: in memory shared with
    // the display once the window has its window-system side and the
    // display shares memory, else of the heap. Owned by the caller.
    cairo_surface_t* NewPicture(int w, int h) const;
    // Brings m_shown up to the form as it paints now: the whole form when
    // it asked for the whole (m_stale), else the areas its controls asked
    // for (m_damage), sending the window system only the tiles that
    // changed. False when the window has no window-system side yet (not
    // realized).
    bool RefreshShown();
    // Something was asked for since m_shown was last brought up to the form.
    bool Stale() const;
    // Empties m_damage.
    void ForgetDamage();
    // m_shown and m_painted are made at the form's size while the window is
    // hidden: what of them is behind the form is in m_stale and m_damage.
    bool MadeAhead() const;
    // Sends the window system (m_shown) the rectangles changed of image.
    void SendTiles(cairo_surface_t* image, const std::vector<cairo_rectangle_int_t>& changed);
    // A form that asks to be repainted while its picture is made ahead
    // gets that done ahead too.
    void KeepPrepared();
    // Lets go of m_shown and m_painted; the next refresh sends the whole
    // picture.
    void ForgetShown();
    // Keeps what a drag started by this press needs.
    void NotePress(const GdkEventButton* e);
    // Places the window of a drag of our own where the pointer at
    // (rootX, rootY) on the screen takes it.
    void FollowPointer(double rootX, double rootY);
    // While the window is hidden, makes its picture in the loop's idle
    // turns: the window's window-system side (made when it shows, it
    // waited for the display in that turn), then m_painted at the form's
    // size, a band of rows a turn (a fresh image of a whole window is
    // faulted in page by page at its first paint), then the form painted into
    // m_painted and sent to m_shown. The first draw of the main window
    // did all of it at once and was held for tens of milliseconds on a
    // loaded machine. Stops once the window shows or the picture is whole
    // and current; a repaint asked for meanwhile starts it again.
    void PreparePicture();
    static gboolean OnPrepare(gpointer self);
    // The server may still be copying from m_painted (m_pictureSentBy);
    // asks it to tell once it has taken the copy, when it has not already.
    bool PictureStillSent();
    static void OnServerTold(void* self);
    static void OnRealize(GtkWidget* window, gpointer self);

    TForm& m_form;
    GtkWidget* m_window = nullptr;  // owned: destroyed with the peer
    GtkFixed* m_fixed = nullptr;
    GtkWidget* m_area = nullptr;
    TWindowShape m_shape;
    bool m_frozen = false;
    // The form's picture as the window shows it, kept on the window system's
    // side (a pixmap of the display), so a draw copies it there and sends
    // no pixels. Owned; null before the first draw and while hidden, but
    // made ahead for a window sized while hidden (PreparePicture). A frozen
    // window draws it as it stands once it has drawn it.
    cairo_surface_t* m_shown = nullptr;
    // m_shown was drawn since it was made: until then a frozen window still
    // brings it up to the form, as a picture made ahead may be behind.
    bool m_drawn = false;
    int m_shownWidth = 0, m_shownHeight = 0;
    TPictureTiles m_shownTiles;  // what m_shown holds, tile by tile
    // The image the form is painted into, kept from draw to draw while the
    // window shows: made anew for each draw, a whole window's pixels went
    // back to the heap after it, a trim of the heap handed them to the
    // system, and the next draw (the end of a page switch, a button under
    // the pointer) faulted them in again page by page, which held that draw
    // for tens of milliseconds on a loaded machine. In memory shared with
    // the display where it can be (NewPicture). Owned; null before the
    // first draw and once hidden, but made ahead for a window sized while
    // hidden (PreparePicture).
    cairo_surface_t* m_painted = nullptr;
    // The idle source of PreparePicture (0: none) and the rows of m_painted
    // it has written so far.
    guint m_prepare = 0;
    int m_preparedRows = 0;
    // The request that last sent tiles from m_painted where it is memory
    // shared with the server (0: none since it was made): until the server
    // has taken it, it may still be copying from the picture, and cairo
    // waits for it inside the next paint into it. A draw or a band that
    // meets the picture so asks the server to tell when it has taken it
    // (m_awaitingServer) and is done again then (OnServerTold).
    unsigned long m_pictureSentBy = 0;
    bool m_awaitingServer = false;
    // The whole form was invalidated since m_shown was last brought up to
    // it.
    bool m_stale = true;
    // The areas controls asked to be repainted since then, in client
    // coordinates. Owned.
    cairo_region_t* m_damage = nullptr;
    // A move the window makes itself, following the pointer from the press
    // until its button is let go. GTK's own stand-in for a window manager's
    // move grabs the pointer a second time and may still count it as
    // grabbed after the release, dropping the next press the user makes.
    struct TPointerDrag {
        bool on = false;
        guint button = 1;
        gint fromX = 0, fromY = 0;      // the press, on the screen
        gint windowX = 0, windowY = 0;  // the window's place at the press
    } m_drag;
    guint m_lastButton = 1;
    gint m_lastRootX = 0, m_lastRootY = 0;
    guint32 m_lastTime = 0;
    int m_width = 0, m_height = 0;
};

// The GTK window of form's peer; nullptr for a form of another back end.
GtkWindow* GtkWindowOf(TForm* form);
// TGtkWindowPeer::PicturePrepared of form's peer; false for a form of
// another back end.
PLATFORM_EXPORT bool PicturePrepared(TForm& form);
// The first pixel of the picture form's peer paints into; null while it
// has none or for a form of another back end.
PLATFORM_EXPORT const void* PicturePixels(TForm& form);
// GBK to UTF-8 for a widget; a text that is not GBK shows as nothing.
std::string ToDisplay(const std::string& gbk);
// The back end is going away: observers stop.
void ForgetBackend(TGtkBackend* backend);
// The back end's observer of loads, if a test set one.
void NotifyRequest(const std::string& uri);
