#pragma once
// The drawing kit's renderer in software: every image is a 32-bit BGRA
// cairo image surface, blits are pixel loops with the kit's own arithmetic,
// text is drawn by Pango and images are saved (and bitmap files read) by
// FreeImage, which the renderer starts and shuts down.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/dw_core.h"

class dw_gdi_renderer : public dw_core {
public:
    // Starts FreeImage.
    dw_gdi_renderer();
    // Releases every image and font and shuts FreeImage down.
    ~dw_gdi_renderer() override;

    int CreateImage(int cx, int cy) override;
    // The program carries no image resources: always -1.
    int LoadImageRes(int resourceId, int type, const char* module = nullptr) override;
    int LoadImageFile(const std::string& path, int type) override;
    bool SaveImage(int id, const std::string& path) override;
    bool RecreateImage(dw_image& record, int cx, int cy) override;
    int MakeFont(int height, int escapement, int orientation, int weight, const char* face) override;
    int MakeFontIndirect(const dw_font_desc& desc) override;
    void TextExtent(const std::string& text, int fontId, dw_size* out) override;
    TColor PixelAt(int id, int x, int y) override;
    void SetPixelAt(int id, int x, int y, TColor colour) override;
    void SetColorKey(int id, TColor colour) override;
    // Takes the window's client image for drawing; always true.
    bool BeginDraw() override;
    // Mode 0 copies (stretching by area averages when the rectangles differ
    // in size), mode 1 fills dstRect with the whole source repeated from
    // params.origin, mode 2 copies all but the pixels of the source's key
    // colour (taken from its pixel (0, 0) first when unset), mode 3 blends
    // each channel d of a pixel with the source's s, the source pixel's
    // alpha as and the constant alpha a: with a 255, d = s + d * (255 - as) /
    // 256, otherwise d = a * s / 256 + d * (255 - as * a / 256) / 256 (a
    // result above 255 is 255). Source pixels outside the source image give
    // nothing; rectangles with a side of 0 or less draw nothing.
    void Blit(int dst, const TRect& dstRect, int src, const TRect& srcRect, const dw_blit_params& params) override;
    void Present(int id) override;
    void DrawTextAt(int id, const TRect& r, const std::string& text, TColor colour, int fontId) override;
    void DrawRectAt(int id, const TRect& r, TColor colour, bool hollow) override;
    void EndDraw() override;
    void ReleaseImage(dw_image& record) override;
    void ReleaseFont(dw_font* font) override;

    // The description of the default GUI font.
    static dw_font_desc DefaultGuiFont();
    // How many drawing states are cached now (one per image drawn on since
    // the last EndDraw).
    int CachedStates() const { return static_cast<int>(m_states.size()); }

private:
    cairo_t* StateFor(int id);
    const dw_font& FontOrDefault(int fontId) const;

    std::unique_ptr<dw_font, void (*)(dw_font*)> m_defaultFont;
    cairo_surface_t* m_screen = nullptr;  // the window's, while drawing
    std::map<int, cairo_t*> m_states;     // cached per image until EndDraw
};

// Checks the header of a bitmap (BMP) file before anything else reads it:
// the "BM" mark, a known header size, a bit count of 1, 4, 8, 16, 24 or 32,
// and a size of at least 1 by 1 within kMaxImageSide a side and
// kMaxImageBytes at 32 bits a pixel, computed in 64 bits. Returns whether
// it passes.
bool CheckBitmapHeader(std::string_view bytes);
