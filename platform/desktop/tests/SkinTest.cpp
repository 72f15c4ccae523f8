#include "platform/desktop/Skin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "../../tests/TestFolder.h"
#include "platform/Files.h"

namespace {

void WritePng(const std::string& path, TColor color)
{
    TBitmap b;
    b.SetSize(3, 2);
    b.Canvas()->Brush.Color = color;
    b.Canvas()->FillRect({0, 0, 3, 2});
    ASSERT_TRUE(b.SaveToFile(path));
}

TEST(Skin, LibraryNamesMapToTheThreeSkins)
{
    struct Case {
        std::string library, id;
    } cases[] = {{"skinresb.dll", "black"}, {"SkinResY.DLL", "yellow"}, {"skinreslg.dll", "lightgold"},
        {"skinresx.dll", ""}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(TSkinLibrary::SkinIdOfLibrary(c.library), c.id) << c.library;
}

TEST(Skin, ImagesLoadByNameWithoutRegardToCaseAndMissingOnesAreEmpty)
{
    TestFolder folder;
    ASSERT_TRUE(CreateFolders(folder.Path() + "skin/yellow"));
    WritePng(folder.Path() + "skin/yellow/DialogBackGround.png", clYellow);
    WritePng(folder.Path() + "skin/yellow/frame_top.png", clRed);
    std::ofstream(folder.Path() + "skin/yellow/broken.png") << "not a png";
    std::ofstream(folder.Path() + "skin/yellow/skin.ini") << "[SKIN]\n";

    SetProgramFolderForTests(folder.Path());
    auto library = TSkinLibrary::LoadLibrary("skinresy.dll");
    SetProgramFolderForTests("");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Folder(), folder.Path() + "skin/yellow/");

    qgcore loader;
    TBitmap bitmap;
    EXPECT_TRUE(loader.qImageLoad(library.get(), "dialogbackground", bitmap, false, 0, 0, 1));
    EXPECT_EQ(bitmap.GetPixel(0, 0), clYellow);
    EXPECT_TRUE(loader.qImageLoad(library.get(), "FRAME_TOP", bitmap));
    EXPECT_EQ(bitmap.GetPixel(2, 1), clRed);

    for (const char* missing : {"title_logo0", "broken", "skin", ""}) {
        EXPECT_FALSE(loader.qImageLoad(library.get(), missing, bitmap)) << missing;
        EXPECT_TRUE(bitmap.Empty()) << missing;
    }
    EXPECT_FALSE(loader.qImageLoad(nullptr, "frame_top", bitmap));
    EXPECT_EQ(TSkinLibrary::Open(folder.Path() + "skin/", "black"), nullptr);
}

}  // namespace
