#pragma once
// A kit window: a child control with a back-buffer image that the renderer
// draws the scene into, a dirty list that asks for redraws with one posted
// WM_DW_REDRAW per batch, and the image that stands for its client area on
// the screen (what a paint shows). The window owns its renderer.
//
// Main thread only.

#include <memory>

#include "launcher/dw_core.h"
#include "launcher/dw_dirty_region.h"
#include "launcher/dw_load_png.h"
#include "launcher/dw_widget_list.h"
#include "platform/desktop/Controls.h"

class dw_wnd2 : public TCustomControl, public dw_target {
public:
    // The window draws through renderer, which it owns from here on.
    explicit dw_wnd2(std::unique_ptr<dw_core> renderer);
    ~dw_wnd2() override;
    const char* ClassName() const override { return "dw_wnd2"; }

    // Creates the window as a child of parent (its message window first),
    // then runs OnCreate. On -1 the window is taken down again (no message
    // window, no parent) and false is returned.
    bool Create(TControl* parent);

    // --- dw_target ---
    HWND Handle() const override { return m_hwnd; }
    cairo_surface_t* ScreenSurface() override { return m_screen.get(); }

    // A size change of the client area: the dirty list takes the client
    // rectangle (0, 0, cx, cy) and invalidates it whole; with both sides
    // positive the back buffer is fitted (FitBackBuffer) and recreated only
    // when a side changed and it has a bitmap.
    void OnSize(int cx, int cy);
    // A paint request: unless ManualRedraw, posts WM_DW_REDRAW with lParam 1
    // (when none is pending); then invalidates the whole client area.
    void OnPaint();
    // WM_DW_REDRAW: the dirty list becomes the renderer's clip list; a
    // redraw whose lParam is not 1 (or whose BeginDraw failed) renders the
    // scene into the back buffer when the list is not empty; the back
    // buffer is presented; the list is emptied.
    void Redraw(LPARAM lParam);
    // Lets every visible item draw itself into the back buffer.
    virtual void RenderScene(int backBuffer);

    dw_core& Renderer() { return *m_renderer; }
    dw_dirty_region& DirtyRegion() { return m_dirty; }
    dw_widget_list& Widgets() { return m_widgets; }
    int BackBuffer() const { return m_backBuffer; }

    bool ManualRedraw = false;

protected:
    // The window's own creation: the renderer gets the window (a failure
    // fails the creation: -1), the dirty list is bound to the window and
    // WM_DW_REDRAW, and the back buffer starts as a 1 by 1 image. Returns 0.
    virtual int OnCreate();
    // Messages posted to Handle().
    virtual void WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void BoundsChanged() override;
    // Shows the client image (what the last presents left) and asks for the
    // next redraw as a paint does.
    void Paint(TCanvas& canvas) override;

private:
    std::unique_ptr<dw_core> m_renderer;  // first: every member below may use it
    dw_widget_list m_widgets;
    dw_dirty_region m_dirty;
    int m_backBuffer = -1;
    HWND m_hwnd = 0;
    dw_surface m_screen;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};

// The back buffer's new side for a client side: at least 1; a growth by less
// than 64 grows by 64 instead; a shrink by less than 64 keeps the old side.
int FitBackBufferSide(int old, int wanted);
