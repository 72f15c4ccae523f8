/*
 * Draws boxes, lines, text and bitmaps with cairo and Pango onto image surfaces, and reads single
 * pixels back. Most drawing calls return early when muted, log one line through Record, and then
 * turn Pen, Brush and Font into cairo state just before painting. Text is converted from GBK and
 * laid out by MakeLayout, which measuring, drawing and the early font lookup share, so they agree
 * on fonts and sizes. A TBitmap owns one surface together with the canvas that draws on it, and
 * both are replaced together in Adopt. Code that touches pixel memory directly has to flush the
 * surface before reading and mark it dirty after writing.
 */
#include "platform/desktop/Graphics.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// What MapFontFamily returns for an empty name and for the names in its list.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// Gives "#RRGGBB" for the operation log: RGB(255, 128, 0) becomes "#FF8000".
std::string ColorText(TColor c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

std::string RectText(int l, int t, int r, int b)
{
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// Texts the canvas cannot convert are drawn as nothing rather than as
// replacement marks: a broken text must not look like a valid one.
std::string ToUtf8(const std::string& gbk)
{
    try {
        return GbkToUtf8(gbk);
    } catch (const TextConversionError&) {
        return std::string();
    }
}

// Does no bounds check, so callers must pass a position inside the surface. The stride counts
// bytes and may exceed the width times four, hence the step in bytes before the cast to pixels;
// widening y first keeps the product from overflowing an int on large images.
std::uint32_t* PixelAt(cairo_surface_t* s, int x, int y)
{
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + x;
}

// Pixels [begin, end) of a source line.
struct Span {
    int begin = 0;
    int end = 0;
};

// The source pixels, of count, that a nearest sampling stretched over the
// destination pixels [from, to) reads for those of them in [shownFrom,
// shownTo), with a pixel's room on each side for the sampling's rounding.
Span SourceSpan(int from, int to, int shownFrom, int shownTo, int count)
{
    // Needs to > from, which BrushCopy ensures by returning on an empty destination. Example: 50
    // source pixels over [0, 100) with [20, 40) shown give scale 0.5, so 10 to 20 widened to the
    // span [9, 21).
    const double scale = double(count) / (to - from);
    const int begin = static_cast<int>(std::floor((shownFrom - from) * scale)) - 1;
    const int end = static_cast<int>(std::ceil((shownTo - from) * scale)) + 1;
    // The extra pixel on each side may fall outside the line; clamping keeps the later memory
    // reads inside the source.
    return {std::clamp(begin, 0, count), std::clamp(end, 0, count)};
}

// Returns clNone for a missing surface or a position outside it, and black for a fully transparent
// pixel, which also avoids the division by zero below.
TColor ReadPixel(cairo_surface_t* s, int x, int y)
{
    if (s == nullptr || x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) ||
        y >= cairo_image_surface_get_height(s))
        return clNone;
    // Drawing still pending in cairo must reach the memory before it is read directly.
    cairo_surface_flush(s);
    const std::uint32_t p = *PixelAt(s, x, y);
    const unsigned a = p >> 24;
    if (a == 0)
        return clBlack;
    // ARGB32 stores colours multiplied by alpha; this divides it out again with rounding. With a =
    // 128 and v = 64: (64 * 255 + 64) / 128 = 128. The cap at 255 covers a component larger than
    // its alpha.
    auto un = [a](unsigned v) { return static_cast<int>(std::min(255u, (v * 255 + a / 2) / a)); };
    return RGB(un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

// Set by MakeLayout, so measuring a text or starting a font lookup counts as well as drawing one.
bool g_textDrawn = false;  // main thread only

// The caller owns the returned layout and must g_object_unref it. Colour is not part of it: the
// canvas sets that as the cairo source before showing the layout.
PangoLayout* MakeLayout(cairo_t* cr, const TFont& font, const std::string& utf8)
{
    g_textDrawn = true;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, MapFontFamily(font.Name).c_str());
    // An absolute size is in device units, so the pixel height holds whatever resolution Pango
    // assumes; a plain size would be taken as points and scaled.
    pango_font_description_set_absolute_size(desc, font.PixelHeight() * PANGO_SCALE);
    pango_font_description_set_weight(desc, (font.Style & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, (font.Style & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    return layout;
}

}  // namespace

// A non-zero Height wins and its sign is ignored. Otherwise Size is points at 96 dpi, rounded to
// the nearest pixel: Size 10 gives (960 + 36) / 72 = 13. With neither set the height is 12.
int TFont::PixelHeight() const
{
    if (Height != 0)
        return std::abs(Height);
    return Size > 0 ? (Size * 96 + 36) / 72 : 12;
}

std::string MapFontFamily(const std::string& name)
{
    // Compared as GBK bytes: the names come from the program's own sources.
    static const std::string cjk[] = {"宋体", "黑体", "Tahoma", "新宋体", "微软雅黑"};
    for (const std::string& c : cjk)
        if (name == c)
            return kCjkFamily;
    // Names outside the list go to Pango unchanged.
    return name.empty() ? kCjkFamily : name;
}

// Built from just the font properties that MakeLayout uses, so fonts that would be laid out alike
// share a key: Size 9 and Height -12 both give 12 pixels. A style bit other than bold or italic
// makes no difference. A property newly used in MakeLayout must be added here too.
std::string FontLookupKey(const TFont& font)
{
    return MapFontFamily(font.Name) + '/' + std::to_string(font.PixelHeight()) + '/' +
        std::to_string(font.Style & (fsBold | fsItalic));
}

bool TextDrawnYet() { return g_textDrawn; }

void StartFontLookup(const TFont& font)
{
    MAIN_THREAD_ONLY();
    // Laid out as the canvas lays out its texts, so the description, the
    // language and the font options are those of the draws to come, and
    // the search started is the one they would start.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // The one-pixel surface exists to get a cairo context for the layout; nothing is drawn on it.
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = MakeLayout(cr, font, std::string());
    PangoContext* context = pango_layout_get_context(layout);
    // The returned fontset is a reference of our own and may be null; it is dropped at once, since
    // only the lookup it sets off matters.
    if (PangoFontset* fonts = pango_context_load_fontset(
            context, pango_layout_get_font_description(layout), pango_context_get_language(context)))
        g_object_unref(fonts);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Really draws a sample text into a throwaway bitmap, so the fonts are chosen and loaded and their
// glyphs drawn, which goes further than the lookup in StartFontLookup.
void LoadFontAhead(const TFont& font)
{
    MAIN_THREAD_ONLY();
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas& canvas = *scratch.Canvas();
    canvas.Font = font;
    canvas.Brush.Style = bsClear;
    // The Chinese, the Latin and the digits of the program's texts, each of
    // which may take a font of its own.
    canvas.TextOut(0, 0, "行情 Aa09");
}

// The cairo context takes its own reference to the surface, while m_surface is a plain pointer
// kept for GetPixel; the destructor accordingly frees the context alone.
TCanvas::TCanvas(cairo_surface_t* surface) : m_surface(surface), m_cr(cairo_create(surface))
{
    MAIN_THREAD_ONLY();
    // Shapes get hard edges on whole pixels. Text is not affected, as its smoothing comes from the
    // font options.
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

TCanvas::~TCanvas()
{
    MAIN_THREAD_ONLY();
    cairo_destroy(m_cr);
}

// The drawing methods call this after the mute check but before their checks for empty sizes, so
// the log also lists calls that painted nothing.
void TCanvas::Record(const std::string& line)
{
    MAIN_THREAD_ONLY();
    if (m_recording)
        m_operations.push_back(line);
}

void TCanvas::SetSource(TColor c)
{
    MAIN_THREAD_ONLY();
    cairo_set_source_rgb(m_cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void TCanvas::FillRect(const TRect& r)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("FillRect " + RectText(r.Left, r.Top, r.Right, r.Bottom) + " " + ColorText(Brush.Color));
    if (Brush.Style == bsClear || r.Width() <= 0 || r.Height() <= 0)
        return;
    SetSource(Brush.Color);
    cairo_rectangle(m_cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(m_cr);
}

// Fills the current path and keeps it, so that StrokeShape can outline the same path. With a clear
// brush the path is left untouched.
void TCanvas::FillShape()
{
    MAIN_THREAD_ONLY();
    if (Brush.Style == bsClear)
        return;
    SetSource(Brush.Color);
    cairo_fill_preserve(m_cr);
}

void TCanvas::StrokeShape()
{
    MAIN_THREAD_ONLY();
    if (Pen.Style != psClear && Pen.Width > 0) {
        SetSource(Pen.Color);
        cairo_set_line_width(m_cr, Pen.Width);
        cairo_stroke(m_cr);
    }
    // Drops the path even when the pen drew nothing; otherwise the shape would still be there and
    // be painted along with the next one.
    cairo_new_path(m_cr);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record(
        "Rectangle " + RectText(left, top, right, bottom) + " " + ColorText(Brush.Color) + " " + ColorText(Pen.Color));
    if (right <= left || bottom <= top)
        return;
    // The fill covers the whole box; the outline is centred on its outer pixels.
    cairo_rectangle(m_cr, left, top, right - left, bottom - top);
    FillShape();
    // The outline needs a different, inset path, so the one used for the fill is dropped first.
    cairo_new_path(m_cr);
    // Half a pixel inward puts a one-pixel line exactly on the border pixels: for left 0 and right
    // 10 the path runs from 0.5 to 9.5 and covers columns 0 and 9.
    cairo_rectangle(m_cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    StrokeShape();
}

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cx, int cy)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("RoundRect " + RectText(left, top, right, bottom) + " " + std::to_string(cx) + "x" + std::to_string(cy) +
        " " + ColorText(Brush.Color) + " " + ColorText(Pen.Color));
    if (right <= left || bottom <= top)
        return;
    const double x = left + 0.5, y = top + 0.5, w = right - left - 1, h = bottom - top - 1;
    // cx and cy are the full width and height of the corner ellipse, so the radii are half of
    // them, limited to half the box so that opposite corners never overlap.
    const double rx = std::min(cx / 2.0, w / 2), ry = std::min(cy / 2.0, h / 2);
    cairo_new_path(m_cr);
    // A box one pixel wide or high has a radius of 0 here. Scaling by 0 would put the cairo
    // context into an error state, after which it draws nothing more.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(m_cr, x, y, w, h);
    } else {
        // Adds a quarter of a unit circle, stretched to the ellipse by the scale. The scale is
        // undone before stroking, so the pen keeps an even width; cairo joins successive arcs with
        // straight lines, which form the sides.
        auto corner = [&](double ccx, double ccy, double from) {
            cairo_save(m_cr);
            cairo_translate(m_cr, ccx, ccy);
            cairo_scale(m_cr, rx, ry);
            cairo_arc(m_cr, 0, 0, 1, from, from + M_PI / 2);
            cairo_restore(m_cr);
        };
        corner(x + w - rx, y + ry, -M_PI / 2);
        corner(x + w - rx, y + h - ry, 0);
        corner(x + rx, y + h - ry, M_PI / 2);
        corner(x + rx, y + ry, M_PI);
        cairo_close_path(m_cr);
    }
    // Fill and outline share this one path, so FillShape has to come first: StrokeShape discards
    // it.
    FillShape();
    StrokeShape();
}

void TCanvas::FrameRect(const TRect& r)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("FrameRect " + RectText(r.Left, r.Top, r.Right, r.Bottom) + " " + ColorText(Brush.Color));
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    // The frame takes the brush's colour, not the pen's, is one pixel wide whatever Pen.Width
    // says, and is drawn even with a clear brush.
    SetSource(Brush.Color);
    cairo_set_line_width(m_cr, 1);
    cairo_rectangle(m_cr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(m_cr);
}

void TCanvas::MoveTo(int x, int y)
{
    MAIN_THREAD_ONLY();
    m_penPos = {x, y};
}

void TCanvas::LineTo(int x, int y)
{
    MAIN_THREAD_ONLY();
    // A muted line still moves the pen, so that a line drawn after unmuting starts where it
    // should.
    if (m_muted) {
        m_penPos = {x, y};
        return;
    }
    Record("LineTo " + RectText(m_penPos.x, m_penPos.y, x, y) + " " + ColorText(Pen.Color));
    cairo_move_to(m_cr, m_penPos.x + 0.5, m_penPos.y + 0.5);
    cairo_line_to(m_cr, x + 0.5, y + 0.5);
    StrokeShape();
    m_penPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("TextOut " + std::to_string(x) + "," + std::to_string(y) + " " + ColorText(Font.Color) + " " + text);
    const std::string utf8 = ToUtf8(text);
    PangoLayout* layout = MakeLayout(m_cr, Font, utf8);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // An opaque brush paints a background box of the measured text size before the glyphs.
    if (Brush.Style != bsClear) {
        SetSource(Brush.Color);
        cairo_rectangle(m_cr, x, y, w, h);
        cairo_fill(m_cr);
    }
    SetSource(Font.Color);
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, layout);
    // Drops the current point left by the move, so the next path starts afresh.
    cairo_new_path(m_cr);
    g_object_unref(layout);
}

// Works while muted as well, since measuring paints nothing. A text that cannot be converted
// measures as an empty one: width 0, but still the height of a line.
TPoint TCanvas::TextExtent(const std::string& text)
{
    MAIN_THREAD_ONLY();
    PangoLayout* layout = MakeLayout(m_cr, Font, ToUtf8(text));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w, h};
}

// Returns the height of the laid-out text in every case. With DT_CALCRECT it moves just the right
// and bottom edges of r to fit the text, and neither draws nor records.
int TCanvas::DrawText(const std::string& text, TRect& r, unsigned flags)
{
    MAIN_THREAD_ONLY();
    if (!(flags & DT_CALCRECT) && !m_muted)
        Record("DrawText " + RectText(r.Left, r.Top, r.Right, r.Bottom) + " " + std::to_string(flags) + " " + text);
    PangoLayout* layout = MakeLayout(m_cr, Font, ToUtf8(text));
    // Line breaks in the text no longer start new lines. Word wrap is ignored in this mode, but
    // the ellipsis below still applies.
    if (flags & DT_SINGLELINE) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else if ((flags & DT_WORDBREAK) && r.Width() > 0) {
        pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    // Pango shortens a text only against a set width, so it is set here also for single lines,
    // which got none above.
    if ((flags & DT_END_ELLIPSIS) && r.Width() > 0) {
        pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Callers that stack texts by the returned height get the same positions whether muted or not.
    if (m_muted && !(flags & DT_CALCRECT)) {
        g_object_unref(layout);
        return h;
    }
    if (flags & DT_CALCRECT) {
        r.Right = r.Left + w;
        r.Bottom = r.Top + h;
        g_object_unref(layout);
        return h;
    }
    int x = r.Left, y = r.Top;
    // Uses the measured width: 40 pixels of text in a box from 0 to 100 start at 30. A text of 120
    // starts at -10, and the clip below cuts both ends.
    if (flags & DT_CENTER)
        x = r.Left + (r.Width() - w) / 2;
    else if (flags & DT_RIGHT)
        x = r.Right - w;
    // Vertical alignment counts for single lines alone; other texts start at the top of r.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER)
            y = r.Top + (r.Height() - h) / 2;
        else if (flags & DT_BOTTOM)
            y = r.Bottom - h;
    }
    // Keeps the clip to r, set next, from outlasting this call.
    cairo_save(m_cr);
    cairo_rectangle(m_cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(m_cr);
    if (Brush.Style != bsClear) {
        SetSource(Brush.Color);
        cairo_rectangle(m_cr, x, y, w, h);
        cairo_fill(m_cr);
    }
    SetSource(Font.Color);
    cairo_move_to(m_cr, x, y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    g_object_unref(layout);
    return h;
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("DrawFocusRect " + RectText(r.Left, r.Top, r.Right, r.Bottom));
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    cairo_save(m_cr);
    // The difference with white inverts the colours below, so drawing the same rectangle a second
    // time over opaque pixels removes it.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    const double dash[] = {1.0};
    // A single dash length serves for both dash and gap: one pixel on, one off.
    cairo_set_dash(m_cr, dash, 1, 0);
    cairo_set_line_width(m_cr, 1);
    cairo_rectangle(m_cr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

// Draws at the bitmap's own size; the log shows it as a StretchDraw.
void TCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    MAIN_THREAD_ONLY();
    StretchDraw({x, y, x + bitmap.Width(), y + bitmap.Height()}, bitmap);
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("StretchDraw " + RectText(dest.Left, dest.Top, dest.Right, dest.Bottom) + " " +
        std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
    if (bitmap.Empty() || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    if (bitmap.Transparent) {
        // A transparent bitmap lets the background show through its key colour.
        const TBrushStyle style = Brush.Style;
        // With a clear brush BrushCopy turns key pixels transparent instead of painting them in
        // the brush's colour. Recording is paused as well, so the log keeps the one StretchDraw
        // line; both settings are put back afterwards.
        Brush.Style = bsClear;
        const bool recording = m_recording;
        m_recording = false;
        BrushCopy(dest, bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, bitmap.EffectiveTransparentColor());
        m_recording = recording;
        Brush.Style = style;
        return;
    }
    cairo_save(m_cr);
    // cairo_paint covers the whole clip, and the padding set below extends the image without end,
    // so without this clip the edge pixels would spread over the canvas.
    cairo_rectangle(m_cr, dest.Left, dest.Top, dest.Width(), dest.Height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, dest.Left, dest.Top);
    cairo_scale(m_cr, double(dest.Width()) / bitmap.Width(), double(dest.Height()) / bitmap.Height());
    cairo_set_source_surface(m_cr, bitmap.Surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    // Nearest sampling copies source pixels unblended, so enlarged images keep sharp edges and no
    // new colours appear.
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

// Copies src stretched onto dest with the pixels of colour key replaced by the brush's colour, or
// left transparent with a clear brush.
void TCanvas::BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor key)
{
    MAIN_THREAD_ONLY();
    if (m_muted)
        return;
    Record("BrushCopy " + RectText(dest.Left, dest.Top, dest.Right, dest.Bottom) + " " + ColorText(key));
    // Pixels are read straight from memory below, so the source is first cut to the bitmap.
    const TRect s{std::max(src.Left, 0), std::max(src.Top, 0), std::min(src.Right, bitmap.Width()),
        std::min(src.Bottom, bitmap.Height())};
    if (bitmap.Empty() || s.Width() <= 0 || s.Height() <= 0 || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    // Only the part of src that the clip lets show is keyed: the marquee
    // draws a text image many times the width of its box at every step,
    // and keying all of it was a third of the main window's painting.
    double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    // The extents come in the canvas's current coordinates, the same as dest, so a Translate in
    // force needs no correction. They are rounded outward to keep partly covered pixels.
    cairo_clip_extents(m_cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    const TRect shown{std::max(dest.Left, static_cast<int>(std::floor(clipLeft))),
        std::max(dest.Top, static_cast<int>(std::floor(clipTop))),
        std::min(dest.Right, static_cast<int>(std::ceil(clipRight))),
        std::min(dest.Bottom, static_cast<int>(std::ceil(clipBottom)))};
    if (shown.Width() <= 0 || shown.Height() <= 0)
        return;
    const Span columns = SourceSpan(dest.Left, dest.Right, shown.Left, shown.Right, s.Width());
    const Span rows = SourceSpan(dest.Top, dest.Bottom, shown.Top, shown.Bottom, s.Height());
    const int keyedWidth = columns.end - columns.begin, keyedHeight = rows.end - rows.begin;
    if (keyedWidth <= 0 || keyedHeight <= 0)
        return;
    // Holds just the keyed part: an unscaled image 1000 wide with columns 100 to 200 showing needs
    // source columns 99 to 201, 102 pixels a line.
    cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, keyedWidth, keyedHeight);
    cairo_surface_flush(bitmap.Surface());
    // The key is compared as a whole opaque pixel, so a pixel with any transparency never matches
    // and is copied as it is.
    const std::uint32_t keyPixel = 0xFF000000u | (std::uint32_t(GetRValue(key)) << 16) |
        (std::uint32_t(GetGValue(key)) << 8) | std::uint32_t(GetBValue(key));
    const std::uint32_t brushPixel = Brush.Style == bsClear
        ? 0u
        : 0xFF000000u | (std::uint32_t(GetRValue(Brush.Color)) << 16) | (std::uint32_t(GetGValue(Brush.Color)) << 8) |
            std::uint32_t(GetBValue(Brush.Color));
    for (int y = 0; y < keyedHeight; ++y) {
        const std::uint32_t* from = PixelAt(bitmap.Surface(), s.Left + columns.begin, s.Top + rows.begin + y);
        std::uint32_t* to = PixelAt(tmp, 0, y);
        for (int x = 0; x < keyedWidth; ++x)
            to[x] = from[x] == keyPixel ? brushPixel : from[x];
    }
    // Tells cairo that the memory was written behind its back, so it does not go on using an older
    // state of the surface.
    cairo_surface_mark_dirty(tmp);
    cairo_save(m_cr);
    cairo_rectangle(m_cr, dest.Left, dest.Top, dest.Width(), dest.Height());
    cairo_clip(m_cr);
    cairo_translate(m_cr, dest.Left, dest.Top);
    // The scale is that of the whole source and not of the keyed part, so the pixels land where
    // they would if everything had been copied.
    cairo_scale(m_cr, double(dest.Width()) / s.Width(), double(dest.Height()) / s.Height());
    // Places the small surface at its offset within the source, which makes up for the columns and
    // rows left out.
    cairo_set_source_surface(m_cr, tmp, columns.begin, rows.begin);
    cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_NEAREST);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(tmp);
}

// Covers the cairo state, such as clip and translation. Pen, Brush, Font and the pen position are
// members of the canvas and stay as they are on Restore.
void TCanvas::Save()
{
    MAIN_THREAD_ONLY();
    cairo_save(m_cr);
}
// Each call must match an earlier Save; one too many puts the cairo context into an error state.
void TCanvas::Restore()
{
    MAIN_THREAD_ONLY();
    cairo_restore(m_cr);
}
void TCanvas::Translate(int dx, int dy)
{
    MAIN_THREAD_ONLY();
    cairo_translate(m_cr, dx, dy);
}
// Narrows the clip already in force and never widens it, so wrap it in Save and Restore to get the
// earlier area back.
void TCanvas::ClipRect(const TRect& r)
{
    MAIN_THREAD_ONLY();
    cairo_rectangle(m_cr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(m_cr);
}

TColor TCanvas::GetPixel(int x, int y)
{
    MAIN_THREAD_ONLY();
    double dx = x, dy = y;
    // Takes the translation into account: after Translate(10, 5) on a fresh canvas, (0, 0) reads
    // surface pixel (10, 5). Positions off the surface give clNone.
    cairo_user_to_device(m_cr, &dx, &dy);
    return ReadPixel(m_surface, static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
}

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    MAIN_THREAD_ONLY();
    // The canvas draws on the surface and holds a plain pointer to it, so it goes first.
    m_canvas.reset();
    if (m_surface != nullptr)
        cairo_surface_destroy(m_surface);
}

// Takes ownership of surface; nullptr leaves the bitmap empty, without a canvas. The old canvas is
// destroyed, so pointers to it become invalid and its pen, brush, font and clip are lost.
void TBitmap::Adopt(cairo_surface_t* surface)
{
    MAIN_THREAD_ONLY();
    m_canvas.reset();
    if (m_surface != nullptr)
        cairo_surface_destroy(m_surface);
    m_surface = surface;
    m_width = surface ? cairo_image_surface_get_width(surface) : 0;
    m_height = surface ? cairo_image_surface_get_height(surface) : 0;
    if (m_surface != nullptr)
        m_canvas = std::make_unique<TCanvas>(m_surface);
}

// Always starts over: the old picture is discarded even when the size stays the same, and a width
// or height of 0 or less empties the bitmap.
void TBitmap::SetSize(int width, int height)
{
    MAIN_THREAD_ONLY();
    if (width <= 0 || height <= 0) {
        Adopt(nullptr);
        return;
    }
    Adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = m_canvas->Context();
    // A new ARGB32 surface is fully transparent; painting it makes it opaque white.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

// Makes a copy of the pixels, so later drawing on either bitmap does not show in the other. The
// canvas settings of other are not taken over.
void TBitmap::Assign(const TBitmap& other)
{
    MAIN_THREAD_ONLY();
    if (&other == this)
        return;
    if (other.Empty()) {
        Adopt(nullptr);
    } else {
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, other.m_width, other.m_height);
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, other.m_surface, 0, 0);
        // Replaces the target pixels, alpha included, rather than blending over them.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        Adopt(copy);
    }
    Transparent = other.Transparent;
    TransparentColor = other.TransparentColor;
}

// On failure returns false and leaves the present picture as it was, since Adopt runs only at the
// end.
bool TBitmap::LoadFromFile(const std::string& path)
{
    MAIN_THREAD_ONLY();
    const std::optional<std::string> system = PathToSystem(path);
    if (!system)
        return false;
    cairo_surface_t* s = cairo_image_surface_create_from_png(system->c_str());
    // On a failed load cairo returns an error surface rather than null, so the status has to be
    // checked.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        // RGB24 and paletted images are drawn into the one format the canvas reads.
        cairo_surface_t* argb = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = argb;
    }
    Adopt(s);
    return true;
}

bool TBitmap::SaveToFile(const std::string& path) const
{
    MAIN_THREAD_ONLY();
    const std::optional<std::string> system = PathToSystem(path);
    // False for an empty bitmap, a path that cannot be converted or a failed write; the path is
    // dereferenced only after the check on it.
    return m_surface != nullptr && system &&
        cairo_surface_write_to_png(m_surface, system->c_str()) == CAIRO_STATUS_SUCCESS;
}

// Takes surface coordinates, unaffected by a translation of the bitmap's canvas.
TColor TBitmap::GetPixel(int x, int y) const
{
    MAIN_THREAD_ONLY();
    return ReadPixel(m_surface, x, y);
}

// Without an explicit colour, the bottom left pixel decides what is transparent. It is read anew
// at each call, so drawing over that corner changes the key.
TColor TBitmap::EffectiveTransparentColor() const
{
    MAIN_THREAD_ONLY();
    if (TransparentColor != clNone)
        return TransparentColor;
    return Empty() ? clNone : GetPixel(0, m_height - 1);
}
