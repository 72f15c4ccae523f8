#pragma once
// The drawing kit's PNG reader: a PNG file's bytes become a 32-bit BGRA
// image. Palette and small grey samples are expanded, a transparency chunk
// becomes alpha, samples come as 8 bits (shifted to their significant bits
// when the file gives them), grey images become colour composed on their
// background colour (black when the file has none). An image with alpha
// gets each colour byte multiplied by its alpha and divided by 256; one
// without is opaque (alpha 255).
//
// Any thread (no state is shared between calls).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// A damaged PNG: libpng's own message, or the size check's.
class png_exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct dw_surface_free {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using dw_surface = std::unique_ptr<cairo_surface_t, dw_surface_free>;

// The largest image the kit reads: a side of 16384 pixels and 64 MiB of
// pixels. A file may claim anything up to 2^31 - 1 a side; the claim is
// checked in 64-bit arithmetic before a byte is allocated for the pixels.
constexpr std::uint32_t kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImageBytes = std::uint64_t(64) << 20;

// Reads the PNG in bytes. Returns nullptr when the first 8 bytes are not the
// PNG signature. Throws png_exception when libpng reports damage (a bad
// check sum, a truncated stream, a bad chunk) or the size exceeds the
// bounds; libpng's state is freed first, and no part of an image is
// returned. std::bad_alloc only when memory runs out.
dw_surface dw_load_png(std::string_view bytes);

// The same for the file at path (GBK), read whole through the platform;
// nullptr also when it cannot be read or is larger than 256 MiB.
dw_surface dw_load_png_file(const std::string& path);
