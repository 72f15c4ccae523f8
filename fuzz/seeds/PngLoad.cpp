// Seeds of PngLoad: one small file of each kind the reader transforms
// (written by libpng's own writer), and a bitmap file.

#include "Seeds.h"
#include "launcher/tests/PngFiles.h"

void MakeSeeds(SeedWriter& out)
{
    const std::vector<std::uint8_t> ramp = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240};
    const struct {
        const char* name;
        PngPicture picture;
    } seeds[] = {
        {"rgb8.png", {2, 2, PNG_COLOR_TYPE_RGB, 8, false, ramp}},
        {"rgba8.png", {2, 2, PNG_COLOR_TYPE_RGBA, 8, false, ramp}},
        {"rgb16-interlaced.png", {3, 3, PNG_COLOR_TYPE_RGB, 16, true, ramp}},
        {"grey1.png", {8, 2, PNG_COLOR_TYPE_GRAY, 1, false, {0xA5, 0x5A}}},
        {"grey8-trns.png", {4, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0, 50, 100, 50}, {}, {}, 50}},
        {"grey-alpha-bkgd.png", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {100, 128, 30, 0}, {}, {}, -1, 0, 200}},
        {"palette4-trns.png",
            {3, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {0x01, 0x20}, {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, {0, 128}}},
        {"rgb8-sbit.png", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {0xF8, 0x80, 0x08}, {}, {}, -1, 5}},
    };
    for (const auto& s : seeds)
        out.Add(s.name, WritePng(s.picture));
    // A 2 by 1 bitmap file of 24 bits a pixel.
    const std::vector<std::uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1,
        0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
        0, 0};
    out.Add("two-pixels.bmp", bmp);
}
