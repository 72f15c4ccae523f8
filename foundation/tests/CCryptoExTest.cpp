#include "foundation/CCryptoEx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/tests/TestFiles.h"
#include "foundation/tests/TestKeys.h"
#include "platform/Files.h"

TEST(CCryptoExDeathTest, MissingKeyEndsStartUpWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchFolder folder;
    CCryptoEx crypto;
    EXPECT_EXIT(crypto.CheckPublicKeyAtStartup(folder.Path()), ::testing::ExitedWithCode(1), "public\\.pem missing");
}

TEST(CCryptoExTest, EncryptsWithTheKeyBesideTheProgram)
{
    ScratchFolder folder;
    std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folder.File("public.pem"));
    CCryptoEx crypto;
    crypto.CheckPublicKeyAtStartup(folder.Path());
    EXPECT_STREQ(crypto.GetEncoder().GetKeyFile().GetData(), folder.File("public.pem").c_str());

    const std::string first = crypto.Encrypt("user01");
    const std::string second = crypto.Encrypt("user01");
    EXPECT_GE(first.size(), 172u);
    EXPECT_NE(first, second);  // fresh padding each time
    EXPECT_EQ(crypto.Encrypt(std::string(118, 'x')), "");

    // The key file is read for every call: once it is gone, encryption fails.
    std::filesystem::remove(folder.File("public.pem"));
    EXPECT_EQ(crypto.Encrypt("user01"), "");
}

TEST(CCryptoExTest, StartUpTakesTheKeyFromTheProgramFolder)
{
    // The program folder a test puts in place is the one start-up reads.
    ScratchFolder folder;
    std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folder.File("public.pem"));
    SetProgramFolderForTests(folder.Path());
    CCryptoEx crypto;
    crypto.CheckPublicKeyAtStartup();
    SetProgramFolderForTests("");
    EXPECT_STREQ(crypto.GetEncoder().GetKeyFile().GetData(), folder.File("public.pem").c_str());
}

TEST(CCryptoExTest, AProgramFolderWithChineseCharactersAndABlankHoldsTheKey)
{
    // The folder's name is GBK in the program and UTF-8 on disk.
    ScratchFolder scratch;
    const std::string folderGbk = scratch.Path() + "/程序 目录";
    const std::string folderUtf8 = scratch.Path() + "/\xE7\xA8\x8B\xE5\xBA\x8F \xE7\x9B\xAE\xE5\xBD\x95";
    std::filesystem::create_directory(folderUtf8);
    std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folderUtf8 + "/public.pem");
    CCryptoEx crypto;
    crypto.CheckPublicKeyAtStartup(folderGbk);
    EXPECT_STREQ(crypto.GetEncoder().GetKeyFile().GetData(), (folderGbk + "/public.pem").c_str());
    EXPECT_GE(crypto.Encrypt("user01").size(), 172u);
}

TEST(CCryptoExTest, OneInstanceForTheProgram) { EXPECT_EQ(&GetCryptoEx(), &GetCryptoEx()); }

// Every call writes its result and a line end to the console, a failed one
// an empty line.
TEST(CCryptoExTest, WritesEachResultAsAConsoleLine)
{
    ScratchFolder folder;
    std::filesystem::copy_file(testkeys::KeyPath("public.pem"), folder.File("public.pem"));
    CCryptoEx crypto;
    crypto.CheckPublicKeyAtStartup(folder.Path());

    struct Case {
        const char* name;
        std::string text;
        bool fails;
    };
    const Case cases[] = {
        {"encrypted", "user01", false},
        {"too long", std::string(118, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        const std::string result = crypto.Encrypt(c.text);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.empty(), c.fails);
        EXPECT_EQ(printed, result + "\n");
    }
}
