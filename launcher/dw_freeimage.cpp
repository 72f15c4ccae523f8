/*
 * Converts between encoded image bytes in memory and cairo's 32-bit surfaces by way of FreeImage.
 * Decoding widens a bitmap to 32 bits and copies it row by row into a new surface; encoding copies
 * a surface into a 24-bit bitmap and saves that to a memory stream. Neither direction touches a
 * file. FreeImage objects sit in owning pointers, so the early returns release them.
 */
#include "launcher/dw_freeimage.h"

#include <FreeImage.h>

#include <cstring>
#include <memory>

namespace {

struct BitmapFree {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapFree>;

struct MemoryFree {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryFree>;

}  // namespace

void FreeImageStart() { FreeImage_Initialise(FALSE); }

void FreeImageStop() { FreeImage_DeInitialise(); }

dw_surface DecodeBitmapFile(std::string_view bytes)
{
    // The largest accepted size, 2^31 - 1, fits a DWORD, so the cast below loses nothing.
    if (bytes.size() > 0x7FFFFFFF)
        return nullptr;
    // FreeImage only reads the block it is handed here.
    Memory memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size())));
    if (!memory)
        return nullptr;
    Bitmap file(FreeImage_LoadFromMemory(FIF_BMP, memory.get(), 0));
    if (!file)
        return nullptr;
    // Asked of the file's own bitmap, since the converted one has 32 bits whatever the source
    // held.
    const bool hasAlpha = FreeImage_GetBPP(file.get()) == 32;
    Bitmap bits(FreeImage_ConvertTo32Bits(file.get()));
    if (!bits)
        return nullptr;
    const int width = static_cast<int>(FreeImage_GetWidth(bits.get()));
    const int height = static_cast<int>(FreeImage_GetHeight(bits.get()));
    dw_surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Cairo requires a flush before its pixel memory is changed directly, and the mark_dirty call
    // after it.
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* in = FreeImage_GetScanLine(bits.get(), height - 1 - y);
        // Widened before the multiplication, so that the offset of a late row in a large image
        // does not overflow int.
        unsigned char* out = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[FI_RGBA_BLUE];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_RED];
            out[3] = hasAlpha ? in[FI_RGBA_ALPHA] : 255;
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

bool EncodeImage24(cairo_surface_t* image, const std::string& fileName, std::string* out)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(fileName.c_str());
    // The export test comes before the allocation and pixel copy, which would be wasted on a
    // format without 24-bit output.
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format) || !FreeImage_FIFSupportsExportBPP(format, 24))
        return false;
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    Bitmap bits(FreeImage_Allocate(width, height, 24));
    if (!bits)
        return false;
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bits.get(), height - 1 - y);
        if (row == nullptr)
            return false;
        const unsigned char* in = data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, in += 4, row += 3) {
            row[FI_RGBA_BLUE] = in[0];
            row[FI_RGBA_GREEN] = in[1];
            row[FI_RGBA_RED] = in[2];
        }
    }
    Memory memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(format, bits.get(), memory.get(), 0))
        return false;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &bytes, &size))
        return false;
    // The block belongs to the memory stream and goes when memory closes, so the bytes are copied
    // out here.
    out->assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}
