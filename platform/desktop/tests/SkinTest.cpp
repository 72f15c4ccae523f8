/*
 * Tests how a skin is found and read, using small one-colour PNG files written to a temporary
 * folder. A library name such as "skinresy.dll" is mapped to a skin id, the id to a folder under
 * the program folder's "skin/", and qgcore then loads images from that folder by name. The program
 * folder is a global setting, so the tests set it just before LoadLibrary and reset it right
 * after.
 */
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
    // The picture is 3 by 2, so (2, 1) is its last pixel. The ASSERT below leaves only this
    // helper; the calling test goes on.
    TBitmap b;
    b.SetSize(3, 2);
    b.Canvas()->Brush.Color = color;
    b.Canvas()->FillRect({0, 0, 3, 2});
    ASSERT_TRUE(b.SaveToFile(path));
}

TEST(Skin, LibraryNamesMapToTheThreeSkins)
{
    // Case is ignored in the library name, and an unknown or empty name gives an empty id.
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
    // Reset before the first ASSERT, which could otherwise end the test with the temporary folder
    // still set for later tests.
    SetProgramFolderForTests("");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Folder(), folder.Path() + "skin/yellow/");

    qgcore loader;
    TBitmap bitmap;
    EXPECT_TRUE(loader.qImageLoad(library.get(), "dialogbackground", bitmap, false, 0, 0, 1));
    EXPECT_EQ(bitmap.GetPixel(0, 0), clYellow);
    EXPECT_TRUE(loader.qImageLoad(library.get(), "FRAME_TOP", bitmap));
    EXPECT_EQ(bitmap.GetPixel(2, 1), clRed);

    // Four ways to fail: no such file, a file that is no PNG, a name that exists only as skin.ini,
    // and an empty name. The bitmap still holds the red picture on entry, so Empty() shows that a
    // failed load clears it.
    for (const char* missing : {"title_logo0", "broken", "skin", ""}) {
        EXPECT_FALSE(loader.qImageLoad(library.get(), missing, bitmap)) << missing;
        EXPECT_TRUE(bitmap.Empty()) << missing;
    }
    EXPECT_FALSE(loader.qImageLoad(nullptr, "frame_top", bitmap));
    // Only the yellow folder was created, so opening black gives no library.
    EXPECT_EQ(TSkinLibrary::Open(folder.Path() + "skin/", "black"), nullptr);
}

TEST(Skin, AProgramFolderWithChineseCharactersAndABlankHasItsSkins)
{
    TestFolder scratch;
    // 程序 目录 on disk in UTF-8; the program knows it in GBK.
    const std::string folderUtf8 = scratch.Path() + "\xE7\xA8\x8B\xE5\xBA\x8F \xE7\x9B\xAE\xE5\xBD\x95/";
    ASSERT_EQ(::mkdir(folderUtf8.c_str(), 0755), 0);
    const std::string folder = scratch.Path() + "程序 目录/";
    ASSERT_TRUE(CreateFolders(folder + "skin/black"));
    WritePng(folder + "skin/black/frame_top.png", clRed);
    WritePng(folder + "skin/black/标题.png", clYellow);

    SetProgramFolderForTests(folder);
    auto library = TSkinLibrary::LoadLibrary("skinresb.dll");
    SetProgramFolderForTests("");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Folder(), folder + "skin/black/");
    TBitmap bitmap;
    EXPECT_TRUE(qgcore().qImageLoad(library.get(), "frame_top", bitmap));
    EXPECT_EQ(bitmap.GetPixel(0, 0), clRed);
    EXPECT_TRUE(qgcore().qImageLoad(library.get(), "标题", bitmap));
    EXPECT_EQ(bitmap.GetPixel(0, 0), clYellow);
    // Looks for the file under its UTF-8 name by a plain system call. Had the names been written
    // to disk unconverted, loading could still succeed, but this would not find the file.
    struct stat st { };
    EXPECT_EQ(::stat((folderUtf8 + "skin/black/\xE6\xA0\x87\xE9\xA2\x98.png").c_str(), &st), 0);
}

}  // namespace
