// What the build puts beside the program, read the way the program reads it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "marketdata/PinyinInitials.h"
#include "platform/Files.h"
#include "shell/Config.h"

namespace {

struct ProgramFolderTest : ::testing::Test {
    void SetUp() override { SetProgramFolderForTests(VELMORA_PROGRAM_DIR); }
    void TearDown() override { SetProgramFolderForTests(""); }
};

TEST_F(ProgramFolderTest, TheSettingsFilesAreGbkAndPointAtTheLoopbackServers)
{
    EXPECT_EQ(ReadConf(ConfDat::DefaultSkin), "black");
    EXPECT_EQ(ReadConf(ConfDat::proxy), 0);
    EXPECT_EQ(ReadConf(HostDat::Count), 1);
    EXPECT_EQ(ReadConf(HostDat::Default), 1);
    const CHostSite site = ReadHostSite(1);
    EXPECT_EQ(site.Name, "本机测试站");
    EXPECT_EQ(site.DSServer, "127.0.0.1");
    EXPECT_EQ(site.DSPort, "7709");
    EXPECT_EQ(site.KSServer, "127.0.0.1");
    EXPECT_EQ(site.KSPort, "7710");
    EXPECT_NE(ReadConf(UpdateDat::version), "0");
    EXPECT_TRUE(FileIsReadWritable(ProgramPath("public.pem")));
}

// Characters outside GB2312 level one get their initials from HZNew.txt:
// 堃 (GBK/3), 昇 (GBK/3), 鑫 (level two), 珺 (GBK/4); 中 from the built-in
// table.
TEST_F(ProgramFolderTest, ThePinyinListGivesTheInitialsOfCharactersBeyondLevelOne)
{
    std::vector<AnsiString> hanzi;
    std::ifstream in(ProgramPath("HZNew.txt"), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        hanzi.emplace_back(line);
    ASSERT_GT(hanzi.size(), 20u);

    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        {"堃昇鑫珺", "KSXJ"},
        {"中鑫A", "ZXA"},
    };
    for (const auto& c : cases) {
        std::array<char, 8> name{};
        std::memcpy(name.data(), c.name, std::strlen(c.name));
        EXPECT_EQ(MakePinyinList(name, hanzi, {}), std::vector<AnsiString>{c.initials}) << c.initials;
    }
}

}  // namespace
