#pragma once
// What the GTK window and the GTK web view share inside this library.

#include <gtk/gtk.h>

#include <string>

#include "platform/desktop/Forms.h"

class TGtkBackend;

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
    void SetCursor(TCursor cursor) override;
    void SetFrozen(bool frozen) override;
    void SetOwner(TWindowPeer* owner) override;
    void SetModal(bool modal) override;

    // A press that landed on a web view of the form, which gets the press
    // first: a left press inside the form's drag strip starts the move, as
    // on the form's own controls, and true is returned (the view must not
    // see it); any other press is left to the view.
    bool DragFromView(const GdkEventButton* e);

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
    // A new image of the form as it paints now; the caller destroys it.
    cairo_surface_t* PaintImage();
    // Keeps what a drag started by this press needs.
    void NotePress(const GdkEventButton* e);

    TForm& m_form;
    GtkWidget* m_window = nullptr;  // owned: destroyed with the peer
    GtkFixed* m_fixed = nullptr;
    GtkWidget* m_area = nullptr;
    TWindowShape m_shape;
    bool m_frozen = false;
    cairo_surface_t* m_lastImage = nullptr;  // owned; what a frozen window shows, null while not frozen
    guint m_lastButton = 1;
    gint m_lastRootX = 0, m_lastRootY = 0;
    guint32 m_lastTime = 0;
    int m_width = 0, m_height = 0;
};

// The GTK window of form's peer; nullptr for a form of another back end.
GtkWindow* GtkWindowOf(TForm* form);
// GBK to UTF-8 for a widget; a text that is not GBK shows as nothing.
std::string ToDisplay(const std::string& gbk);
// The back end is going away: observers stop.
void ForgetBackend(TGtkBackend* backend);
// The back end's observer of loads, if a test set one.
void NotifyRequest(const std::string& uri);
