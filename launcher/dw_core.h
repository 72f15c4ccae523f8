#pragma once
// The drawing kit's renderer: a table of images and a table of fonts that
// share one running id counter, and the drawing operations over them. The
// operations are virtual; dw_gdi_renderer fills them in.
//
// Ids: a new image or font takes the next number of the shared counter
// (from 0). -1 is reserved in both tables: the image record {0, 0, -1, no
// bitmap} and the font "none". A lookup of an id that is not in a table
// gives the reserved entry, and an operation that would change the reserved
// image record changes nothing.
//
// Main thread only (the window's thread): no locks.

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/desktop/Graphics.h"

// One image of the table. The bitmap is a 32-bit BGRA image (cairo's ARGB32:
// bytes B, G, R, A in memory, premultiplied where it carries alpha), owned by
// the renderer that made it; null for the reserved record.
struct dw_image {
    int width = 0;
    int height = 0;
    TColor key = -1;  // the key colour of mode-2 blits, 0x00BBGGRR; -1 unset
    cairo_surface_t* bitmap = nullptr;
};

// A font as the program describes it (the fields of a logical font).
struct dw_font_desc {
    int height = 0;       // < 0 character height, > 0 cell height, in pixels; 0 the default
    int width = 0;        // 0: as the face gives it
    int escapement = 0;   // tenths of a degree, counter-clockwise
    int orientation = 0;  // kept with the description; the kit draws by escapement
    int weight = 400;     // 100 .. 900, 400 normal, 700 bold
    std::string face;     // GBK; "" the default face
    friend bool operator==(const dw_font_desc&, const dw_font_desc&) = default;
};

// A made font: its description and what draws it. Owned by the renderer.
struct dw_font;

struct dw_size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const dw_size&, const dw_size&) = default;
};

// How Blit puts the source on the destination.
struct dw_blit_params {
    int mode = 0;             // 0 copy, 1 pattern, 2 key colour, 3 alpha
    std::uint8_t alpha = 255;  // mode 3: the constant alpha
    TPoint origin;            // mode 1: the pattern's origin in the destination
};

// What a renderer draws for: the window's handle and the image that stands
// for its client area on the screen.
class dw_target {
public:
    virtual ~dw_target() = default;
    virtual HWND Handle() const = 0;
    // The window's client pixels as a 32-bit BGRA image; nullptr while the
    // window has no client area. Valid until the window is next sized.
    virtual cairo_surface_t* ScreenSurface() = 0;
};

class dw_core {
public:
    dw_core();
    virtual ~dw_core();
    dw_core(const dw_core&) = delete;
    dw_core& operator=(const dw_core&) = delete;

    // Stores the window (not owned; it outlives the renderer's use of it).
    // Always succeeds.
    virtual bool Init(dw_target* window);

    // A new image of cx by cy pixels, all bytes 0; its id, or -1 when it
    // cannot be made (a side of 0 or less, or too large).
    virtual int CreateImage(int cx, int cy) = 0;
    // An image from the program's resources: type 0 or 1 a bitmap, type 3 a
    // PNG; the new id, or -1 when nothing was loaded.
    virtual int LoadImageRes(int resourceId, int type, const char* module = nullptr) = 0;
    // An image from the file at path (GBK). Type 0 chooses by the last four
    // characters, lower-cased: ".bmp" 1, ".tga" 2, ".png" 3, ".jpg" 4, any
    // other a bitmap. Types 0 and 1 read a bitmap file, 3 a PNG file; 2 and 4
    // load nothing. The new id, or -1.
    virtual int LoadImageFile(const std::string& path, int type) = 0;
    // Saves the image to path (GBK) as 24 bits a pixel, in the format its
    // name gives; false when the name gives none, the format cannot be
    // written at 24 bits, the image has no bitmap or the file cannot be
    // written.
    virtual bool SaveImage(int id, const std::string& path) = 0;
    // Replaces record's bitmap with a new one of cx by cy (contents lost);
    // false, record unchanged, when it cannot be made.
    virtual bool RecreateImage(dw_image& record, int cx, int cy) = 0;

    // The default GUI font's description with height (and width 0) when
    // height is not 0, the escapement, orientation and weight, and the face
    // when face is not null; then MakeFontIndirect.
    virtual int MakeFont(int height, int escapement, int orientation, int weight, const char* face) = 0;
    // The new font's id, or -1 when it cannot be made.
    virtual int MakeFontIndirect(const dw_font_desc& desc) = 0;
    // The size of text (GBK) in the font (an id not in the table: the
    // default GUI font); width and height swapped when the font's escapement
    // is an odd multiple of 900. A text that is not GBK measures 0 by 0.
    virtual void TextExtent(const std::string& text, int fontId, dw_size* out) = 0;

    // The colour of a pixel (0x00BBGGRR of its stored bytes); -1 outside the
    // image or for an image without bitmap.
    virtual TColor PixelAt(int id, int x, int y) = 0;
    // Sets a pixel to colour, opaque; nothing outside the image.
    virtual void SetPixelAt(int id, int x, int y, TColor colour) = 0;
    // Colour -1: the key becomes the colour of pixel (0, 0). Otherwise the
    // colour is written to pixel (0, 0) and read back, so the key is the
    // colour as the image really stores it, and the old pixel is put back.
    virtual void SetColorKey(int id, TColor colour) = 0;

    // Starts drawing for the window; true when it can draw.
    virtual bool BeginDraw() = 0;
    // Puts src's srcRect on dst's dstRect as params say; while a clip list
    // is set, once for each clip rectangle that meets dstRect and only
    // within it.
    virtual void Blit(int dst, const TRect& dstRect, int src, const TRect& srcRect, const dw_blit_params& params) = 0;
    // Copies image id whole to the window's client area at (0, 0), within
    // the clip list while one is set.
    virtual void Present(int id) = 0;
    // Draws text (GBK) in colour over what is there, starting at the corner
    // of r that the font's escapement chooses, clipped to r (and to each clip
    // rectangle); an id not in the table draws in the default GUI font.
    virtual void DrawTextAt(int id, const TRect& r, const std::string& text, TColor colour, int fontId) = 0;
    // A rectangle with a 1-pixel outline of colour, filled with colour
    // unless hollow; with a clip list, once for each clip rectangle it meets.
    virtual void DrawRectAt(int id, const TRect& r, TColor colour, bool hollow) = 0;
    // Ends drawing: the cached drawing states go.
    virtual void EndDraw() = 0;
    // Deletes the record's bitmap (the record stays, without one).
    virtual void ReleaseImage(dw_image& record) = 0;
    // Deletes the font.
    virtual void ReleaseFont(dw_font* font) = 0;

    // --- The tables ---
    // The record of id, or the reserved record. Valid until the table
    // changes.
    const dw_image& Image(int id) const;
    // The record of id for changing; nullptr for an id not in the table
    // (the reserved record is never handed out for changing).
    dw_image* MutableImage(int id);
    // The font of id, or nullptr (the reserved "none").
    dw_font* Font(int id) const;
    int ImageCount() const { return static_cast<int>(m_images.size()) - 1; }
    int FontCount() const { return static_cast<int>(m_fonts.size()) - 1; }

    // While rects is not null, drawing keeps within its rectangles (the
    // window's dirty list, which must outlive the setting); nullptr draws
    // everywhere.
    void SetClipList(const std::vector<TRect>* rects) { m_clip = rects; }
    const std::vector<TRect>* ClipList() const { return m_clip; }

protected:
    // Put a new record or font in its table under the next id; the tables
    // own what they hold from here on.
    int AddImage(const dw_image& record);
    int AddFont(dw_font* font);

    dw_target* m_window = nullptr;
    std::map<int, dw_image> m_images;  // -1 reserved
    std::map<int, dw_font*> m_fonts;   // -1 reserved (nullptr)
    const std::vector<TRect>* m_clip = nullptr;

private:
    int m_nextId = 0;
};

// The corner of r at which text of this escapement starts: a multiple of
// 1800 that is not one of 3600 the right-bottom corner; otherwise, not a
// multiple of 900 or a multiple of 1800 the left-top; otherwise one not a
// multiple of 2700 the left-bottom; otherwise the right-top.
TPoint TextStartCorner(const TRect& r, int escapement);
// Whether the escapement turns text on its side (an odd multiple of 900).
inline bool EscapementIsSideways(int escapement) { return escapement % 900 == 0 && (escapement / 900) % 2 != 0; }
