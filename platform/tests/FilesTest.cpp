#include "platform/Files.h"

#include "platform/tests/TestFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram)
{
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected(exe);
    expected.erase(expected.rfind('/') + 1);
    EXPECT_EQ(GetProgramFolder(), expected);
}

TEST(ProgramFolder, TestOverrideAndBack)
{
    const std::string real = GetProgramFolder();
    SetProgramFolderForTests("/srv/app");
    EXPECT_EQ(GetProgramFolder(), "/srv/app/");
    EXPECT_EQ(ProgramPath("L2Data\\html\\"), "/srv/app/L2Data/html/");
    SetProgramFolderForTests("");
    EXPECT_EQ(GetProgramFolder(), real);
}

TEST(ProgramFolder, MapsBackslashPathsUnderABase)
{
    struct Case {
        std::string base;
        std::string relative;
        std::string expected;
    } cases[] = {
        {"/opt/app/", "L2Data\\html\\", "/opt/app/L2Data/html/"},
        {"/opt/app", "data\\test.db", "/opt/app/data/test.db"},
        {"/opt/app/", "\\log\\", "/opt/app/log/"},
        {"", "data\\day\\", "data/day/"},
        {"/opt/app/", "", "/opt/app/"},
        // 0x955C is one GBK character whose second byte is a backslash.
        {"/a/", "Group\\\x95\x5C\\x.BLK", "/a/Group/\x95\x5C/x.BLK"},
        // A lone high byte at the end is not a character start.
        {"/a/", "x\\\x95", "/a/x/\x95"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSystemPath(c.base, c.relative), c.expected) << c.relative;
}

TEST(ProgramFolder, CreatesNestedFolders)
{
    TestFolder dir;
    const std::string nested = dir.Path() + "data/min60/x";
    EXPECT_TRUE(CreateFolders(nested));
    struct stat st{};
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(CreateFolders(nested)) << "an existing folder is no error";
    EXPECT_TRUE(CreateFolders(nested + "/"));

    std::ofstream(dir.Path() + "file") << "x";
    EXPECT_FALSE(CreateFolders(dir.Path() + "file")) << "a file is in the way";
    EXPECT_FALSE(CreateFolders(dir.Path() + "file/sub"));
    EXPECT_FALSE(CreateFolders(""));
}
