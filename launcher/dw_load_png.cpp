#include "launcher/dw_load_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/Files.h"

namespace {

constexpr std::size_t kMaxPngFileBytes = std::size_t(256) << 20;
// Ancillary chunks (text, profiles) may not take more than this.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(8) << 20;

// Everything the read keeps across libpng's calls. It lives in the caller's
// frame, outside the region that libpng may leave by longjmp, so that no
// destructor is ever skipped: the region itself holds only plain locals.
struct PngRead {
    std::string_view bytes;
    std::size_t offset = 0;
    char message[200] = {};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
};

// libpng's errors come back here and leave libpng by longjmp to the setjmp
// in ReadInsideLibpng; a C++ exception thrown through libpng's C frames
// would skip its clean-up and is undefined.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::strncpy(read->message, message != nullptr ? message : "libpng error", sizeof read->message - 1);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) { }

void ReadFromBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->offset)
        png_error(png, "the file ends inside the image");
    std::memcpy(out, read->bytes.data() + read->offset, count);
    read->offset += count;
}

void Refuse(png_structp png, PngRead* read, const char* message)
{
    std::strncpy(read->message, message, sizeof read->message - 1);
    png_longjmp(png, 1);
}

// Every libpng call of a read. Returns false when libpng reported damage
// (read->message says what); the caller then frees libpng's state and
// throws, once libpng's frames are gone.
bool ReadInsideLibpng(png_structp png, png_infop info, PngRead* read)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, read, ReadFromBytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        std::uint64_t(width) * height * 4 > kMaxImageBytes)
        Refuse(png, read, "image size out of bounds");

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    png_color_8p significant = nullptr;
    if (png_get_sBIT(png, info, &significant))
        png_set_shift(png, significant);
    png_set_bgr(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
        png_color_16p background = nullptr;
        if (png_get_bKGD(png, info, &background)) {
            png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        } else {
            png_color_16 black{};
            png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != std::size_t(width) * channels)
        Refuse(png, read, "unexpected pixel layout");

    read->width = width;
    read->height = height;
    read->channels = channels;
    read->pixels.resize(std::size_t(width) * height * channels);
    read->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        read->rows[y] = read->pixels.data() + std::size_t(y) * width * channels;
    png_read_image(png, read->rows.data());
    // The end chunk too: damage after the last row (a check sum of the
    // image data, a cut file) is still damage.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

dw_surface dw_load_png(std::string_view bytes)
{
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return nullptr;
    PngRead read;
    read.bytes = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, OnPngError, OnPngWarning);
    if (png == nullptr)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    bool ok = false;
    try {
        ok = ReadInsideLibpng(png, info, &read);
    } catch (...) {
        // Only the allocation of the pixel buffer throws, between libpng's calls.
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        throw png_exception(read.message);

    dw_surface image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(read.width), static_cast<int>(read.height)));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (png_uint_32 y = 0; y < read.height; ++y) {
        const png_byte* in = read.rows[y];
        unsigned char* out = data + std::size_t(y) * stride;
        for (png_uint_32 x = 0; x < read.width; ++x, out += 4) {
            if (read.channels == 4) {
                const unsigned a = in[3];
                out[0] = static_cast<unsigned char>(in[0] * a / 256);
                out[1] = static_cast<unsigned char>(in[1] * a / 256);
                out[2] = static_cast<unsigned char>(in[2] * a / 256);
                out[3] = static_cast<unsigned char>(a);
                in += 4;
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
                in += 3;
            }
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

dw_surface dw_load_png_file(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxPngFileBytes))
        return nullptr;
    return dw_load_png(bytes);
}
