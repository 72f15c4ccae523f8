#pragma once
// Small PNG files made by libpng's writer for the reader's tests and seeds,
// and the chunk layout of a file, for damaging it on purpose.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct PngPicture {
    PngPicture(int width_, int height_, int colorType_, int bitDepth_, bool interlaced_, std::vector<std::uint8_t> samples_,
        std::vector<png_color> palette_ = {}, std::vector<png_byte> paletteAlpha_ = {}, int transparentGrey_ = -1,
        int significantBits_ = 0, int backgroundGrey_ = -1)
        : width(width_), height(height_), colorType(colorType_), bitDepth(bitDepth_), interlaced(interlaced_),
          samples(std::move(samples_)), palette(std::move(palette_)), paletteAlpha(std::move(paletteAlpha_)),
          transparentGrey(transparentGrey_), significantBits(significantBits_), backgroundGrey(backgroundGrey_)
    {
    }

    int width;
    int height;
    int colorType;
    int bitDepth;
    bool interlaced;
    // The samples row by row, packed as the file holds them (16-bit samples
    // big-endian, samples of fewer than 8 bits packed from the high bits).
    std::vector<std::uint8_t> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette image
    int transparentGrey;                 // tRNS of a grey image when 0 or more
    int significantBits;                 // sBIT for every channel when above 0
    int backgroundGrey;                  // bKGD of a grey image when 0 or more
};

namespace png_files_detail {
inline void Append(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
inline void Flush(png_structp) { }
// libpng's writer reports errors here; the pictures are the tests' own.
[[noreturn]] inline void Fail(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "PNG writer: %s\n", message);
    std::abort();
}
}  // namespace png_files_detail

inline std::string WritePng(const PngPicture& picture)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_files_detail::Fail, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_files_detail::Append, png_files_detail::Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), picture.bitDepth,
        picture.colorType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
    if (picture.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(picture.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (picture.significantBits > 0) {
        png_color_8 bits{};
        bits.red = bits.green = bits.blue = bits.gray = bits.alpha = static_cast<png_byte>(picture.significantBits);
        png_set_sBIT(png, info, &bits);
    }
    if (picture.backgroundGrey >= 0) {
        png_color_16 background{};
        background.gray = static_cast<png_uint_16>(picture.backgroundGrey);
        png_set_bKGD(png, info, &background);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    std::vector<std::uint8_t> samples = picture.samples;
    samples.resize(rowBytes * rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = samples.data() + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One chunk of a file: where its length field starts, its type and the
// length of its data.
struct PngChunk {
    std::size_t offset;
    std::string type;
    std::uint32_t length;
};

inline std::uint32_t ReadBig32(const std::string& bytes, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
        std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
        std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 | static_cast<unsigned char>(bytes[at + 3]);
}

inline void WriteBig32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The chunks of a well-formed file (one of WritePng's).
inline std::vector<PngChunk> PngChunks(const std::string& bytes)
{
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = ReadBig32(bytes, at);
        chunks.push_back({at, bytes.substr(at + 4, 4), length});
        at += 12 + length;
    }
    return chunks;
}

// Puts the right check sum on the chunk at offset again.
inline void FixChunkCrc(std::string& bytes, const PngChunk& chunk)
{
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + chunk.offset + 4);
    WriteBig32(bytes, chunk.offset + 8 + chunk.length, static_cast<std::uint32_t>(crc32(0, data, 4 + chunk.length)));
}
