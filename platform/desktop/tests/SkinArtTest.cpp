/*
 * Checks the pictures in the program folder that VELMORA_PROGRAM_DIR names; without that macro
 * neither test is compiled. One test loads the frame images from the skins black, yellow and
 * lightgold through qgcore, the other compares the nine page-button pictures pixel by pixel. Both
 * read real files and create none, so the outcome depends on the pictures as much as on the
 * loader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/Skin.h"

namespace {

#ifdef VELMORA_PROGRAM_DIR
// Every image the main-window frame and the dialog frame load, by the names
// they use, must be there in every skin the build ships.
std::vector<std::string> FrameImageNames()
{
    // The list comes to 66 names: 9 single ones, 10 bases with 3 states each, and 9 menu buttons
    // with 3 states each. A new frame image has to be added here to be checked.
    std::vector<std::string> names = {"frame_top", "frame_logo", "frame_left", "frame_right", "frame_bottom",
        "DialogBackGround", "title_logo3", "dialog_top", "dialog_title_icon"};
    for (const char* base : {"window_status", "window_more", "window_mix", "window_max", "window_normal",
             "window_close", "prev", "back", "btn_return", "btn_qqservice"})
        for (const char* suffix : {"", "_over", "_click"})
            names.push_back(std::string(base) + suffix);
    for (int i = 1; i <= 9; ++i)
        for (const char* suffix : {"", "_over", "_click"})
            names.push_back("menu" + std::to_string(i) + suffix);
    return names;
}

TEST(SkinArt, EveryFrameImageExistsInEverySkin)
{
    const std::string root = std::string(VELMORA_PROGRAM_DIR) + "/skin/";
    qgcore loader;
    for (const char* id : {"black", "yellow", "lightgold"}) {
        auto library = TSkinLibrary::Open(root, id);
        ASSERT_NE(library, nullptr) << id;
        for (const std::string& name : FrameImageNames()) {
            // A fresh bitmap for each name: a failed load can't pass the Empty() check with the
            // previous picture.
            TBitmap image;
            EXPECT_TRUE(loader.qImageLoad(library.get(), name, image)) << id << "/" << name;
            EXPECT_FALSE(image.Empty()) << id << "/" << name;
        }
    }
    TBitmap strip;
    ASSERT_TRUE(strip.LoadFromFile(std::string(VELMORA_PROGRAM_DIR) + "/res/logmsg.png"));
    EXPECT_EQ(strip.Width(), 6 * 16);
    EXPECT_EQ(strip.Height(), 16);
}

TEST(SkinArt, EachPageButtonShowsAPictureOfItsOwn)
{
    // The label under the picture differs anyway: only the picture's square
    // above it (the top 46 rows) is compared.
    const std::string root = std::string(VELMORA_PROGRAM_DIR) + "/skin/";
    qgcore loader;
    for (const char* id : {"black", "yellow", "lightgold"}) {
        auto library = TSkinLibrary::Open(root, id);
        ASSERT_NE(library, nullptr) << id;
        for (const char* suffix : {"", "_over"}) {
            std::vector<std::vector<TColor>> pictures;
            for (int i = 1; i <= 9; ++i) {
                TBitmap image;
                ASSERT_TRUE(loader.qImageLoad(library.get(), "menu" + std::to_string(i) + suffix, image));
                std::vector<TColor> pixels;
                for (int y = 0; y < 46; ++y)
                    for (int x = 0; x < image.Width(); ++x)
                        pixels.push_back(image.GetPixel(x, y));
                pictures.push_back(std::move(pixels));
            }
            // Each pair is compared once, 36 pairs for nine pictures. The "_click" state is not
            // compared.
            for (std::size_t a = 0; a < pictures.size(); ++a)
                for (std::size_t b = a + 1; b < pictures.size(); ++b)
                    EXPECT_NE(pictures[a], pictures[b]) << id << suffix << ": menu" << a + 1 << " and menu" << b + 1;
        }
    }
}
#endif

}  // namespace
