/*
 * Draws blits, rectangles and text into cairo's 32-bit image surfaces, writing bytes directly
 * except for text, which goes through Pango. Ids are resolved in the tables of dw_core, and Areas
 * then cuts a drawing to the image and the clip list before pixels are written. Text needs a cairo
 * context, which StateFor makes on first use for an image and keeps until EndDraw or
 * RecreateImage. Direct access is bracketed by the Pixels class, so that both ways of drawing
 * agree on the contents. BeginDraw remembers the window's surface for Present, and EndDraw forgets
 * it.
 */
#include "launcher/dw_gdi_renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "launcher/dw_dirty_region.h"
#include "launcher/dw_freeimage.h"
#include "launcher/dw_load_png.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

// The description is kept beside the Pango one because drawing and measuring need the escapement,
// which NewFont does not put into the Pango description.
struct dw_font {
    dw_font_desc desc;
    PangoFontDescription* pango = nullptr;
    ~dw_font()
    {
        if (pango != nullptr)
            pango_font_description_free(pango);
    }
};

namespace {

// 256 MiB, the most LoadImageFile lets a bitmap file bring into memory.
constexpr std::size_t kMaxBitmapFileBytes = std::size_t(256) << 20;
constexpr int kDefaultPixelHeight = 12;

// Direct access to an image's pixels: flushed before, marked dirty after, so
// that cairo's own drawing (text) and the pixel loops see each other's work.
class Pixels {
public:
    explicit Pixels(cairo_surface_t* s) : m_surface(s)
    {
        // The flush must come before the pointer is used, so that pending cairo drawing has
        // reached the memory.
        cairo_surface_flush(s);
        m_data = cairo_image_surface_get_data(s);
        m_stride = cairo_image_surface_get_stride(s);
        m_width = cairo_image_surface_get_width(s);
        m_height = cairo_image_surface_get_height(s);
    }
    ~Pixels() { cairo_surface_mark_dirty(m_surface); }
    // Not copyable, so one object stands for one flush and one mark.
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    TRect Bounds() const { return {0, 0, m_width, m_height}; }
    // Does no range check: callers cut their coordinates to Bounds() first. The row is widened
    // before it meets the stride, to keep large offsets out of int.
    unsigned char* At(int x, int y) { return m_data + static_cast<std::ptrdiff_t>(y) * m_stride + x * 4; }

private:
    // Not owned; the surface has to live until the destructor has marked it.
    cairo_surface_t* m_surface;
    unsigned char* m_data = nullptr;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
};

// Takes bytes in B, G, R order and ignores alpha: 0x10, 0x20, 0x30 give 0x00102030.
TColor ColourOf(const unsigned char* p) { return RGB(p[2], p[1], p[0]); }

void Store(unsigned char* p, TColor c)
{
    p[0] = static_cast<unsigned char>(GetBValue(c));
    p[1] = static_cast<unsigned char>(GetGValue(c));
    p[2] = static_cast<unsigned char>(GetRValue(c));
    // Direct pixel writes of a colour are opaque, whatever alpha the pixel had before.
    p[3] = 255;
}

// The areas of the destination a drawing may touch: r within the image and,
// while a clip list is set, within each of its rectangles (which are
// disjoint, so no pixel is drawn twice).
std::vector<TRect> Areas(const TRect& r, const TRect& bounds, const std::vector<TRect>* clip)
{
    std::vector<TRect> areas;
    const TRect inside = IntersectRects(r, bounds);
    if (RectEmpty(inside))
        return areas;
    // No list means no limit, whereas a list without rectangles yields no areas and so draws
    // nothing.
    if (clip == nullptr) {
        areas.push_back(inside);
        return areas;
    }
    for (const TRect& c : *clip) {
        const TRect a = IntersectRects(inside, c);
        if (!RectEmpty(a))
            areas.push_back(a);
    }
    return areas;
}

// The source column (or row) of destination offset i when length dst is
// stretched from length src: floor(i * src / dst), in 64 bits.
int Scaled(int i, int src, int dst) { return static_cast<int>(std::int64_t(i) * src / dst); }

// The blend sums can pass 255 when a source colour channel is larger than its alpha; without the
// limit the byte would wrap round to a dark value.
std::uint8_t Clamp(unsigned v) { return static_cast<std::uint8_t>(std::min(v, 255u)); }

// The blend of n pixels, every channel (alpha too) with the kit's integer
// arithmetic: with constant alpha 255, d = s + d * (255 - as) / 256.
void BlendRow(unsigned char* out, const unsigned char* in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i, out += 4, in += 4) {
        // Read from the source, not the destination, so writing the channels in turn cannot
        // disturb it. With source value and alpha 128 over 200, keep is 127 and the result is 128
        // + 99 = 227.
        const unsigned keep = 255 - in[3];
        for (int c = 0; c < 4; ++c)
            out[c] = Clamp(in[c] + out[c] * keep / 256);
    }
}

// With constant alpha a below 255: d = a * s / 256 + d * (255 - as * a / 256) / 256.
void BlendRow(unsigned char* out, const unsigned char* in, std::size_t n, unsigned a)
{
    for (std::size_t i = 0; i < n; ++i, out += 4, in += 4) {
        // The source alpha is scaled by the constant first. For a = 128 and an opaque source, keep
        // is 255 - 127 = 128, so source 200 over destination 100 gives 100 + 50 = 150.
        const unsigned keep = 255 - in[3] * a / 256;
        for (int c = 0; c < 4; ++c)
            out[c] = Clamp(a * in[c] / 256 + out[c] * keep / 256);
    }
}

// Does the pixel work for Blit and Present. It rejects empty or unknown requests, then handles
// each area from Areas either by whole rows, when no scaling or key test is needed, or pixel by
// pixel. Source positions outside the source image leave the destination as it was.
void BlitPixels(cairo_surface_t* dst, const TRect& dr, cairo_surface_t* src, const TRect& sr, const dw_blit_params& p,
    TColor key, const std::vector<TRect>* clip)
{
    if (dst == nullptr || src == nullptr || dr.Width() <= 0 || dr.Height() <= 0)
        return;
    // Mode 1 repeats the whole source image and never reads srcRect, so an empty one is no reason
    // to stop there.
    if (p.mode != 1 && (sr.Width() <= 0 || sr.Height() <= 0))
        return;
    if (p.mode < 0 || p.mode > 3)
        return;
    // A blit of an image onto itself reads a copy taken first.
    dw_surface copy;
    if (src == dst) {
        const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
        copy.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
            return;
        Pixels from(src), to(copy.get());
        for (int y = 0; y < h; ++y)
            std::memcpy(to.At(0, y), from.At(0, y), static_cast<std::size_t>(w) * 4);
        // copy is declared ahead of the Pixels objects below, so it is destroyed after them and
        // the surface is still there when s marks it.
        src = copy.get();
    }
    Pixels d(dst);
    Pixels s(src);
    const TRect sBounds = s.Bounds();
    const bool sameSize = dr.Width() == sr.Width() && dr.Height() == sr.Height();
    // Packed in the byte order of a stored pixel, blue lowest, to compare with the value built in
    // mode 2. The unset key has its top byte filled, which no 24-bit pixel value can equal, so
    // nothing is left out.
    const std::uint32_t keyBgr = key == -1 ? 0xFFFFFFFFu
                                           : (std::uint32_t(GetBValue(key)) | std::uint32_t(GetGValue(key)) << 8 |
                                                 std::uint32_t(GetRValue(key)) << 16);

    for (const TRect& area : Areas(dr, d.Bounds(), clip)) {
        if (sameSize && (p.mode == 0 || p.mode == 3)) {
            // One row at a time over the columns whose source lies in the
            // source image: the copy of a whole back buffer to the window and
            // the blend of a picture take this path.
            const int shiftX = sr.Left - dr.Left, shiftY = sr.Top - dr.Top;
            // Adding shiftX turns a destination column into a source column, so these limits keep
            // the source between 0 and its width. With srcRect at 10, dstRect at 4 and a source 50
            // wide, shiftX is 6 and the columns stop before 44.
            const int left = std::max(area.Left, -shiftX), right = std::min(area.Right, s.Width() - shiftX);
            const int top = std::max(area.Top, -shiftY), bottom = std::min(area.Bottom, s.Height() - shiftY);
            for (int y = top; y < bottom && left < right; ++y) {
                unsigned char* out = d.At(left, y);
                const unsigned char* in = s.At(left + shiftX, y + shiftY);
                const std::size_t n = static_cast<std::size_t>(right - left);
                if (p.mode == 0)
                    std::memcpy(out, in, n * 4);
                else if (p.alpha == 255)
                    BlendRow(out, in, n);
                else
                    BlendRow(out, in, n, p.alpha);
            }
            continue;
        }
        for (int y = area.Top; y < area.Bottom; ++y) {
            const int dy = y - dr.Top;
            for (int x = area.Left; x < area.Right; ++x) {
                const int dx = x - dr.Left;
                unsigned char* out = d.At(x, y);
                if (p.mode == 1) {
                    const int w = s.Width(), h = s.Height();
                    if (w <= 0 || h <= 0)
                        return;
                    // The second remainder makes offsets left of the origin positive, since C++
                    // keeps the sign: x 2, origin 5 and width 4 give -3, then 1. The pattern
                    // therefore continues unbroken on both sides of its origin.
                    const int sx = ((x - p.origin.x) % w + w) % w;
                    const int sy = ((y - p.origin.y) % h + h) % h;
                    std::memcpy(out, s.At(sx, sy), 4);
                    continue;
                }
                // Measured from the corner of dstRect rather than of the area, so a clipped
                // drawing picks the same source pixels as an unclipped one.
                const int sx = sr.Left + (sameSize ? dx : Scaled(dx, sr.Width(), dr.Width()));
                const int sy = sr.Top + (sameSize ? dy : Scaled(dy, sr.Height(), dr.Height()));
                if (p.mode == 0 && !sameSize) {
                    // Half-tone: the average of the source pixels the
                    // destination pixel covers (one when enlarging).
                    const int x1 = std::max(sr.Left + Scaled(dx + 1, sr.Width(), dr.Width()), sx + 1);
                    // Spans meet without gaps: 10 columns shrunk to 3 give 0 to 3, 3 to 6 and 6 to
                    // 10, ends excluded. When 2 are enlarged to 4, offset 0 would span 0 to 0, and
                    // the sx + 1 or sy + 1 limit keeps one pixel in it.
                    const int y1 = std::max(sr.Top + Scaled(dy + 1, sr.Height(), dr.Height()), sy + 1);
                    const TRect box = IntersectRects({sx, sy, x1, y1}, sBounds);
                    if (RectEmpty(box))
                        continue;
                    std::uint64_t sum[4] = {0, 0, 0, 0};
                    for (int by = box.Top; by < box.Bottom; ++by)
                        for (int bx = box.Left; bx < box.Right; ++bx) {
                            const unsigned char* in = s.At(bx, by);
                            for (int c = 0; c < 4; ++c)
                                sum[c] += in[c];
                        }
                    // At least 1, because an empty box was skipped above. Adding n / 2 rounds to
                    // nearest: a sum of 5 over 2 pixels gives 3.
                    const std::uint64_t n = std::uint64_t(box.Width()) * box.Height();
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<unsigned char>((sum[c] + n / 2) / n);
                    continue;
                }
                if (!sBounds.Contains({sx, sy}))
                    continue;
                const unsigned char* in = s.At(sx, sy);
                switch (p.mode) {
                case 0:
                    std::memcpy(out, in, 4);
                    break;
                case 2: {
                    const std::uint32_t bgr = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16;
                    // Alpha takes no part in the comparison, so a pixel of the key colour is left
                    // out whatever its fourth byte; others are copied with their alpha, not
                    // blended.
                    if (bgr != keyBgr)
                        std::memcpy(out, in, 4);
                    break;
                }
                case 3:
                    if (p.alpha == 255)
                        BlendRow(out, in, 1);
                    else
                        BlendRow(out, in, 1, p.alpha);
                    break;
                default:
                    break;
                }
            }
        }
    }
}

// Meant for comparing a copy: the value of a capital letter can also be the second byte of a GBK
// character, so the result is not usable as a path.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The caller owns the returned layout and must give it back with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, const dw_font& font, const std::string& utf8)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font.pango);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    return layout;
}

// Builds a font that the caller owns, or returns nullptr when the mapped family name cannot be
// converted to UTF-8.
dw_font* NewFont(const dw_font_desc& desc)
{
    std::string family = MapFontFamily(desc.face);
    try {
        family = GbkToUtf8(family);
    } catch (const TextConversionError&) {
        return nullptr;
    }
    auto font = std::make_unique<dw_font>();
    font->desc = desc;
    font->pango = pango_font_description_new();
    pango_font_description_set_family(font->pango, family.c_str());
    // Only the size of the number counts here: -12 asks for 12 pixels, 0 for the default, and
    // anything beyond 4096 is held at 4096.
    const int pixels = desc.height != 0 ? std::min(std::abs(desc.height), 4096) : kDefaultPixelHeight;
    // Pango takes absolute sizes in units of PANGO_SCALE to the pixel, which keeps the size
    // independent of the screen's resolution.
    pango_font_description_set_absolute_size(font->pango, double(pixels) * PANGO_SCALE);
    // Zero or less means normal weight, while a small positive one is raised: 0 gives 400, 50
    // gives 100.
    const int weight = desc.weight <= 0 ? 400 : std::clamp(desc.weight, 100, 1000);
    pango_font_description_set_weight(font->pango, static_cast<PangoWeight>(weight));
    return font.release();
}

}  // namespace

dw_font_desc dw_gdi_renderer::DefaultGuiFont()
{
    dw_font_desc desc;
    desc.height = -kDefaultPixelHeight;
    desc.weight = 400;
    desc.face = "宋体";
    return desc;
}

// The default font stays outside the font table, so it has no id and does not count in FontCount.
// It brings its own deleter.
dw_gdi_renderer::dw_gdi_renderer() : m_defaultFont(NewFont(DefaultGuiFont()), [](dw_font* f) { delete f; })
{
    FreeImageStart();
}

// The tables hold plain pointers that the base class does not free, so the entries are released
// here. Cached contexts go first, as they still refer to the bitmaps, and FreeImage stops last to
// match the start in the constructor.
dw_gdi_renderer::~dw_gdi_renderer()
{
    EndDraw();
    for (auto& [id, record] : m_images)
        if (id != -1)
            ReleaseImage(record);
    m_images.clear();
    for (auto& [id, font] : m_fonts)
        if (id != -1)
            ReleaseFont(font);
    m_fonts.clear();
    FreeImageStop();
}

int dw_gdi_renderer::CreateImage(int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        return -1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    // Cairo reports failure through an error surface instead of a null pointer, so the status has
    // to be asked and the surface still destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return -1;
    }
    return AddImage({cx, cy, -1, s});
}

int dw_gdi_renderer::LoadImageRes(int, int, const char*) { return -1; }

int dw_gdi_renderer::LoadImageFile(const std::string& path, int type)
{
    if (type == 0) {
        // Compares bytes, so "photo.PNG" gives ".png" and type 3; a name without one of these
        // endings is tried as a bitmap.
        const std::string ext = LowerAscii(path.size() >= 4 ? path.substr(path.size() - 4) : path);
        type = ext == ".bmp" ? 1 : ext == ".tga" ? 2 : ext == ".png" ? 3 : ext == ".jpg" ? 4 : 1;
    }
    dw_surface image;
    if (type == 1) {
        std::string bytes;
        // The header is checked before FreeImage sees the bytes, so an image with oversized sides
        // is refused before any pixels are allocated.
        if (!ReadWholeFile(path, bytes, kMaxBitmapFileBytes) || !CheckBitmapHeader(bytes))
            return -1;
        image = DecodeBitmapFile(bytes);
    } else if (type == 3) {
        try {
            image = dw_load_png_file(path);
        } catch (const png_exception&) {
            return -1;
        }
    }
    if (!image)
        return -1;
    const int w = cairo_image_surface_get_width(image.get());
    const int h = cairo_image_surface_get_height(image.get());
    // release() hands the surface to the table, which frees it through ReleaseImage; the key
    // starts unset.
    return AddImage({w, h, -1, image.release()});
}

bool dw_gdi_renderer::SaveImage(int id, const std::string& path)
{
    const dw_image& record = Image(id);
    if (record.bitmap == nullptr)
        return false;
    std::string bytes;
    // Encoded fully in memory first, so a failed encoding never reaches the file at path.
    return EncodeImage24(record.bitmap, path, &bytes) && WriteFileAtomically(path, bytes);
}

bool dw_gdi_renderer::RecreateImage(dw_image& record, int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        return false;
    // The new surface is made before the old one is given up, which is what leaves the record
    // usable on failure.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    // A cached drawing state still draws on the old bitmap.
    for (auto it = m_states.begin(); it != m_states.end();) {
        // States are stored by id but only the record is known here, so the match is by surface.
        // StateFor then makes a new context on the new bitmap at the next text.
        if (cairo_get_target(it->second) == record.bitmap) {
            cairo_destroy(it->second);
            it = m_states.erase(it);
        } else {
            ++it;
        }
    }
    ReleaseImage(record);
    record.bitmap = s;
    record.width = cx;
    record.height = cy;
    return true;
}

int dw_gdi_renderer::MakeFont(int height, int escapement, int orientation, int weight, const char* face)
{
    dw_font_desc desc = DefaultGuiFont();
    // A height of 0 keeps the default font's height.
    if (height != 0) {
        desc.height = height;
        desc.width = 0;
    }
    desc.escapement = escapement;
    desc.orientation = orientation;
    desc.weight = weight;
    if (face != nullptr)
        desc.face = face;
    return MakeFontIndirect(desc);
}

int dw_gdi_renderer::MakeFontIndirect(const dw_font_desc& desc)
{
    dw_font* font = NewFont(desc);
    return font != nullptr ? AddFont(font) : -1;
}

// The fallback also covers id -1, so a failed MakeFont result can be passed straight to the text
// calls.
const dw_font& dw_gdi_renderer::FontOrDefault(int fontId) const
{
    const dw_font* font = Font(fontId);
    return font != nullptr ? *font : *m_defaultFont;
}

void dw_gdi_renderer::TextExtent(const std::string& text, int fontId, dw_size* out)
{
    *out = {};
    std::string utf8;
    try {
        utf8 = GbkToUtf8(text);
    } catch (const TextConversionError&) {
        return;
    }
    // The 1 by 1 surface only provides a context for the layout; nothing is drawn on it. Text is
    // measured unturned, so 40 by 12 at escapement 900 is reported as 12 by 40.
    const dw_font& font = FontOrDefault(fontId);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = MakeLayout(cr, font, utf8);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    *out = EscapementIsSideways(font.desc.escapement) ? dw_size{h, w} : dw_size{w, h};
}

TColor dw_gdi_renderer::PixelAt(int id, int x, int y)
{
    const dw_image& record = Image(id);
    if (record.bitmap == nullptr)
        return -1;
    Pixels px(record.bitmap);
    if (!px.Bounds().Contains({x, y}))
        return -1;
    return ColourOf(px.At(x, y));
}

void dw_gdi_renderer::SetPixelAt(int id, int x, int y, TColor colour)
{
    const dw_image& record = Image(id);
    if (record.bitmap == nullptr)
        return;
    Pixels px(record.bitmap);
    if (px.Bounds().Contains({x, y}))
        Store(px.At(x, y), colour);
}

// Sets the colour that mode-2 blits leave out. Without a bitmap the key ends up as -1.
void dw_gdi_renderer::SetColorKey(int id, TColor colour)
{
    dw_image* record = MutableImage(id);
    if (record == nullptr)
        return;
    if (colour == -1) {
        record->key = PixelAt(id, 0, 0);
        return;
    }
    if (record->bitmap == nullptr || record->width <= 0 || record->height <= 0) {
        record->key = -1;
        return;
    }
    unsigned char old[4];
    {
        // The block ends this access, and marks the surface, before SetPixelAt opens its own.
        Pixels px(record->bitmap);
        std::memcpy(old, px.At(0, 0), 4);
    }
    SetPixelAt(id, 0, 0, colour);
    // Reading back drops what a pixel cannot hold: 0x01FFFFFF becomes the key 0x00FFFFFF, which a
    // stored pixel can match.
    record->key = PixelAt(id, 0, 0);
    Pixels px(record->bitmap);
    std::memcpy(px.At(0, 0), old, 4);
}

bool dw_gdi_renderer::BeginDraw()
{
    // Kept until EndDraw. The surface is valid only until the window is next sized, so a resize
    // between the two calls would leave m_screen stale.
    m_screen = m_window != nullptr ? m_window->ScreenSurface() : nullptr;
    return true;
}

void dw_gdi_renderer::Blit(int dst, const TRect& dstRect, int src, const TRect& srcRect, const dw_blit_params& params)
{
    // An unset key is taken from the source's pixel (0, 0) and stored in its record, so later
    // blits keep that key even if the pixel changes. It must happen before the key is read for the
    // call below.
    if (params.mode == 2 && Image(src).key == -1)
        SetColorKey(src, -1);
    BlitPixels(Image(dst).bitmap, dstRect, Image(src).bitmap, srcRect, params, Image(src).key, m_clip);
}

void dw_gdi_renderer::Present(int id)
{
    // Outside BeginDraw and EndDraw the window is asked directly, so presenting works there as
    // well.
    cairo_surface_t* screen = m_screen != nullptr ? m_screen : m_window != nullptr ? m_window->ScreenSurface() : nullptr;
    const dw_image& record = Image(id);
    // The same rectangle on both sides means no scaling, and the default parameters choose mode 0,
    // so this runs as row copies. A larger image is cut at the window's edge.
    const TRect whole{0, 0, record.width, record.height};
    BlitPixels(screen, whole, record.bitmap, whole, dw_blit_params{}, -1, m_clip);
}

cairo_t* dw_gdi_renderer::StateFor(int id)
{
    auto it = m_states.find(id);
    if (it != m_states.end())
        return it->second;
    // Callers check first that the image has a bitmap. The context also holds its own reference to
    // the surface.
    cairo_t* cr = cairo_create(Image(id).bitmap);
    m_states[id] = cr;
    return cr;
}

void dw_gdi_renderer::DrawTextAt(int id, const TRect& r, const std::string& text, TColor colour, int fontId)
{
    const dw_image& record = Image(id);
    if (record.bitmap == nullptr)
        return;
    std::string utf8;
    try {
        utf8 = GbkToUtf8(text);
    } catch (const TextConversionError&) {
        return;  // a broken text is drawn as nothing, never as marks that look valid
    }
    const dw_font& font = FontOrDefault(fontId);
    // Taken from the whole of r, not from the clipped area, so each piece of a clipped text lines
    // up with the others.
    const TPoint start = TextStartCorner(r, font.desc.escapement);
    cairo_t* cr = StateFor(id);
    for (const TRect& area : Areas(r, {0, 0, record.width, record.height}, m_clip)) {
        // Clips only ever shrink and the context is reused, so without save and restore the next
        // area would be cut by this one and moved by its rotation.
        cairo_save(cr);
        cairo_rectangle(cr, area.Left, area.Top, area.Width(), area.Height());
        cairo_clip(cr);
        cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
        cairo_translate(cr, start.x, start.y);
        // Translated first, so the text turns about its start corner. Cairo's positive angles run
        // clockwise on screen, hence the minus: 900 becomes a quarter turn counter-clockwise.
        cairo_rotate(cr, -font.desc.escapement * M_PI / 1800.0);
        // Created after the rotation because a layout takes over the context's transformation when
        // it is made.
        PangoLayout* layout = MakeLayout(cr, font, utf8);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_restore(cr);
    }
    cairo_surface_flush(record.bitmap);
}

void dw_gdi_renderer::DrawRectAt(int id, const TRect& r, TColor colour, bool hollow)
{
    const dw_image& record = Image(id);
    if (record.bitmap == nullptr || RectEmpty(r))
        return;
    // The outline test below uses the edges of r, not of the area, so a clip border cutting
    // through the rectangle does not gain a line. Right and Bottom are exclusive, hence the - 1.
    Pixels px(record.bitmap);
    for (const TRect& area : Areas(r, px.Bounds(), m_clip))
        for (int y = area.Top; y < area.Bottom; ++y)
            for (int x = area.Left; x < area.Right; ++x)
                if (!hollow || y == r.Top || y == r.Bottom - 1 || x == r.Left || x == r.Right - 1)
                    Store(px.At(x, y), colour);
}

void dw_gdi_renderer::EndDraw()
{
    for (auto& [id, cr] : m_states)
        cairo_destroy(cr);
    m_states.clear();
    // Dropped so that a surface from before a resize is not drawn on later.
    m_screen = nullptr;
}

void dw_gdi_renderer::ReleaseImage(dw_image& record)
{
    if (record.bitmap != nullptr)
        cairo_surface_destroy(record.bitmap);
    // Width and height stay as they were, so the drawing calls test the bitmap and not the size.
    record.bitmap = nullptr;
}

void dw_gdi_renderer::ReleaseFont(dw_font* font) { delete font; }

bool CheckBitmapHeader(std::string_view bytes)
{
    auto u16 = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
            std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // 26 bytes are the 14 of the file header and the 12 of the smallest info header; the last read
    // of that form, at 24, ends exactly there. The size test has to come first, as u16 and u32
    // check nothing.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const std::uint32_t headerSize = u32(14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0;
    // The 12-byte header stores its sides as unsigned 16-bit numbers, the longer ones as signed
    // 32-bit numbers, which is why only those can give a negative height.
    if (headerSize == 12) {
        width = u16(18);
        height = u16(20);
        bits = u16(24);
    } else if (headerSize >= 40 && headerSize <= 124 && bytes.size() >= 14 + std::size_t(40)) {
        width = static_cast<std::int32_t>(u32(18));
        height = static_cast<std::int32_t>(u32(22));
        bits = u16(28);
    } else {
        return false;
    }
    // Held in 64 bits, so even the lowest 32-bit height can be negated.
    if (height < 0)
        height = -height;  // a top-down bitmap
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Counts 4 bytes a pixel whatever the file's depth, because decoding widens to 32 bits: 1000
    // by 800 counts as 3,200,000. The side limits are tested first and keep the product small.
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
        std::uint64_t(width) * std::uint64_t(height) * 4 <= kMaxImageBytes;
}
