/*
 * Turns size changes, paints and dirty rectangles into redraws of a back buffer that is then
 * presented to the screen image. Create must succeed first: it makes the message window and runs
 * OnCreate, which starts the renderer and binds the dirty list to WM_DW_REDRAW. Invalidations post
 * that message, WndProc hands it to Redraw, and its lParam decides whether the scene is rendered
 * again or the old back buffer is only presented. Paint copies the screen image to the canvas and
 * asks for the next redraw.
 */
#include "launcher/dw_wnd2.h"

#include <algorithm>

int FitBackBufferSide(int old, int wanted)
{
    const int side = std::max(wanted, 1);
    // From 1000, a wanted 1030 gives 1064; from 1064, a wanted 1010 keeps 1064, while 990, which
    // is 74 less, gives 990.
    if (side > old && side - old < 64)
        return old + 64;
    if (side < old && old - side < 64)
        return old;
    return side;
}

dw_wnd2::dw_wnd2(std::unique_ptr<dw_core> renderer)
    : m_renderer(std::move(renderer)), m_widgets(m_renderer.get(), &m_dirty)
{
}

dw_wnd2::~dw_wnd2()
{
    if (m_hwnd != 0)
        DestroyMessageWindow(m_hwnd);
}

bool dw_wnd2::Create(TControl* parent)
{
    MAIN_THREAD_ONLY();
    m_hwnd = CreateMessageWindow([this](UINT msg, WPARAM w, LPARAM l) { WndProc(msg, w, l); });
    SetParent(parent);
    if (OnCreate() != -1)
        return true;
    SetParent(nullptr);
    DestroyMessageWindow(m_hwnd);
    m_hwnd = 0;
    return false;
}

int dw_wnd2::OnCreate()
{
    if (!m_renderer->Init(this))
        return -1;
    m_dirty.Bind(m_hwnd, WM_DW_REDRAW);
    m_backBuffer = m_renderer->CreateImage(1, 1);
    return 0;
}

void dw_wnd2::WndProc(UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_DW_REDRAW)
        Redraw(lParam);
}

void dw_wnd2::BoundsChanged()
{
    if (m_hwnd != 0 && (Width() != m_clientWidth || Height() != m_clientHeight))
        OnSize(Width(), Height());
}

void dw_wnd2::OnSize(int cx, int cy)
{
    MAIN_THREAD_ONLY();
    m_clientWidth = cx;
    m_clientHeight = cy;
    m_screen.reset();
    if (cx > 0 && cy > 0) {
        m_screen.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy));
        if (cairo_surface_status(m_screen.get()) != CAIRO_STATUS_SUCCESS)
            m_screen.reset();
    }
    m_dirty.Reset({0, 0, cx, cy});
    if (cx <= 0 || cy <= 0)
        return;
    dw_image* back = m_renderer->MutableImage(m_backBuffer);
    if (back == nullptr || back->bitmap == nullptr)
        return;
    const int w = FitBackBufferSide(back->width, cx);
    const int h = FitBackBufferSide(back->height, cy);
    if (w != back->width || h != back->height)
        m_renderer->RecreateImage(*back, w, h);
}

void dw_wnd2::OnPaint()
{
    MAIN_THREAD_ONLY();
    // Posted before InvalidateAll so that the pending message carries 1 and Redraw only presents;
    // in the other order a rendering message would be pending.
    if (!ManualRedraw)
        m_dirty.Post(1);
    m_dirty.InvalidateAll();
}

void dw_wnd2::Redraw(LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    bool forced = lParam != 1;
    m_renderer->SetClipList(&m_dirty.Rects());
    if (!m_renderer->BeginDraw()) {
        m_dirty.InvalidateAll();
        forced = true;
    }
    if (forced && m_dirty.Count() > 0)
        RenderScene(m_backBuffer);
    m_renderer->Present(m_backBuffer);
    m_renderer->EndDraw();
    // The clip list points into m_dirty, so the renderer lets go of it before the list is emptied.
    m_renderer->SetClipList(nullptr);
    m_dirty.Clear();
}

void dw_wnd2::RenderScene(int backBuffer) { m_widgets.Draw(backBuffer); }

void dw_wnd2::Paint(TCanvas& canvas)
{
    if (m_screen) {
        cairo_t* cr = canvas.Context();
        cairo_save(cr);
        cairo_set_source_surface(cr, m_screen.get(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 0, 0, m_clientWidth, m_clientHeight);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    OnPaint();
}
