// Image files of the launcher's drawing kit, whatever their bytes: the PNG
// reader and the bitmap header check. A PNG either gives an image within the
// kit's bounds, with colours never above their alpha, or no image (nullptr,
// or png_exception after libpng's state is freed).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/dw_gdi_renderer.h"
#include "launcher/dw_load_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const dw_surface image = dw_load_png(bytes);
        if (image) {
            const int w = cairo_image_surface_get_width(image.get());
            const int h = cairo_image_surface_get_height(image.get());
            if (w < 1 || h < 1 || std::uint32_t(w) > kMaxImageSide || std::uint32_t(h) > kMaxImageSide ||
                std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxImageBytes)
                std::abort();
            cairo_surface_flush(image.get());
            const unsigned char* pixels = cairo_image_surface_get_data(image.get());
            const int stride = cairo_image_surface_get_stride(image.get());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* p = pixels + y * stride + x * 4;
                    if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3])
                        std::abort();  // premultiplied: no colour above its alpha
                }
        }
    } catch (const png_exception&) {
    }
    CheckBitmapHeader(bytes);
    return 0;
}
