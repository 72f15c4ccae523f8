#pragma once
// Drawing: colours, rectangles, fonts, brushes, pens, bitmaps and the canvas,
// all over cairo image surfaces, so that drawing and its pixels need no
// display. Texts drawn are GBK; they become UTF-8 only inside the canvas.
//
// Threads: main thread only (a bitmap and its canvas belong to one thread).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"

// 0x00BBGGRR: red in the low byte, as the program writes its colours.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clNone = 0x1FFFFFFF;

constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
constexpr TColor RGB(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and bottom are one past the last pixel.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(TPoint p) const { return p.x >= Left && p.x < Right && p.y >= Top && p.y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A font as forms describe it. Height < 0 is the character height in pixels
// (the way forms give "宋体" -12); Size is in points and is used when Height
// is 0. The families "宋体", "黑体" and "Tahoma" are drawn with the CJK font.
struct PLATFORM_EXPORT TFont {
    std::string Name = "宋体";
    int Height = -12;
    int Size = 0;
    TColor Color = clBlack;
    unsigned Style = 0;  // TFontStyle bits
    // The font's pixel size.
    int PixelHeight() const;
};

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

enum TPenStyle { psSolid, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

// DrawText flags the program uses.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_BOTTOM = 0x0008;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;

class TBitmap;

// Draws on a cairo surface that it does not own. The operations keep the
// program's rules: shapes are filled with Brush and outlined with Pen, a
// rectangle from (l, t) to (r, b) covers the pixels l..r-1 and t..b-1, text is
// drawn in Font over a Brush-coloured box unless the brush is clear.
// With recording on, each operation also appends one line to Operations()
// ("FillRect 0,0,10,10 #RRGGBB", ...), which headless tests read.
class PLATFORM_EXPORT TCanvas {
public:
    // surface must outlive the canvas.
    explicit TCanvas(cairo_surface_t* surface);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    TPen Pen;
    TFont Font;

    void FillRect(const TRect& r);
    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Corner ellipse cx by cy.
    void RoundRect(int left, int top, int right, int bottom, int cx, int cy);
    void FrameRect(const TRect& r);  // 1-pixel outline in the brush colour
    void MoveTo(int x, int y);
    // A line in the pen from the pen position to (x, y), which becomes the
    // pen position.
    void LineTo(int x, int y);
    TPoint PenPos() const { return m_penPos; }
    void TextOut(int x, int y, const std::string& text);
    TPoint TextExtent(const std::string& text);
    int TextWidth(const std::string& text) { return TextExtent(text).x; }
    int TextHeight(const std::string& text) { return TextExtent(text).y; }
    // Draws text in r with the DT_ flags; with DT_CALCRECT draws nothing and
    // sets r's right and bottom to what the text needs. Returns the height of
    // the text.
    int DrawText(const std::string& text, TRect& r, unsigned flags);
    // A dotted 1-pixel outline that inverts what is under it.
    void DrawFocusRect(const TRect& r);
    void Draw(int x, int y, const TBitmap& bitmap);
    void StretchDraw(const TRect& dest, const TBitmap& bitmap);
    // Copies src of bitmap, scaled, to dest; pixels of the key colour become
    // the brush colour (transparent when the brush is clear).
    void BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor key);
    // Limits drawing to r (in canvas coordinates) until the matching Restore;
    // Translate moves the origin. Used by the control tree.
    void Save();
    void Restore();
    void Translate(int dx, int dy);
    void ClipRect(const TRect& r);

    // The pixel at (x, y) of the surface, clNone outside it.
    TColor GetPixel(int x, int y);
    // While muted, the drawing operations above draw and record nothing;
    // what they leave behind for the next one (the pen position, the size
    // DrawText answers) and the brush, pen, font, clip and origin change as
    // ever. The control tree mutes a control's own painting where a control
    // painted after it covers it: what the control leaves in the canvas for
    // its children stays the same.
    void SetMuted(bool on) { m_muted = on; }
    bool Muted() const { return m_muted; }
    void SetRecording(bool on) { m_recording = on; }
    const std::vector<std::string>& Operations() const { return m_operations; }
    void ClearOperations() { m_operations.clear(); }
    cairo_t* Context() const { return m_cr; }

private:
    void Record(const std::string& line);
    void SetSource(TColor c);
    void StrokeShape();
    void FillShape();

    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    TPoint m_penPos;
    bool m_recording = false;
    bool m_muted = false;
    std::vector<std::string> m_operations;
};

// An off-screen image: a 32-bit cairo image surface with a canvas. Empty
// (width 0) until sized or loaded.
class PLATFORM_EXPORT TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    // Makes a new image of that size filled with white; 0 by anything empties
    // it. Negative sizes count as 0.
    void SetSize(int width, int height);
    // Copies another bitmap (an empty one empties this).
    void Assign(const TBitmap& other);
    // Loads a PNG file (a GBK path); returns false and leaves the image as it
    // was when the file is missing or not a PNG, or the path is not GBK.
    bool LoadFromFile(const std::string& path);
    // Writes the image as PNG to a GBK path; false on failure.
    bool SaveToFile(const std::string& path) const;
    // The canvas drawing on the image; recreated by SetSize, Assign and Load.
    // Null while the image is empty.
    TCanvas* Canvas() { return m_canvas.get(); }
    TColor GetPixel(int x, int y) const;

    bool Transparent = false;
    // The colour shown as background when Transparent; clNone means the
    // colour of the bottom-left pixel.
    TColor TransparentColor = clNone;
    TColor EffectiveTransparentColor() const;

    cairo_surface_t* Surface() const { return m_surface; }

private:
    void Adopt(cairo_surface_t* surface);

    cairo_surface_t* m_surface = nullptr;  // owned; null while empty
    std::unique_ptr<TCanvas> m_canvas;
    int m_width = 0;
    int m_height = 0;
};

// The family that draws name: the CJK font for the program's Chinese and UI
// families, name itself otherwise.
PLATFORM_EXPORT std::string MapFontFamily(const std::string& name);

// --- Fonts looked up ahead ---
// The first text drawn in a font description (family, pixel size, weight,
// slant) waits while the text library finds the fonts that match it, on a
// thread of its own: a few milliseconds, and tens of them on a loaded
// machine. These two let a back end take that wait ahead, at turns of the
// loop with nothing else to do. Neither changes a pixel of what is drawn.
// Main thread only.

// What tells font's description from another's: equal for two fonts that
// draw alike whatever their colour, different otherwise.
PLATFORM_EXPORT std::string FontLookupKey(const TFont& font);
// Whether any text has been measured or drawn yet: until then the text
// library has not read its configuration, and a look-up would wait for
// that as well.
PLATFORM_EXPORT bool TextDrawnYet();
// Starts the search for font's fonts and returns without waiting for it.
PLATFORM_EXPORT void StartFontLookup(const TFont& font);
// Lays out and draws a sample of Chinese, Latin and digits in font, off the
// screen: its fonts are opened and the first draw of the description finds
// them ready. Waits for a search StartFontLookup left running.
PLATFORM_EXPORT void LoadFontAhead(const TFont& font);
