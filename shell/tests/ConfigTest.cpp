/*
 * Checks that settings accessors, which take no path, read and write the right text in files under
 * the program folder. The fixture points that folder at a TestFolder before each test, so every
 * test starts from nothing. Values go in through the Write functions, through TIniFile or as raw
 * file text, and come back through the Read functions, which shows both the round trip and the
 * stored form. The last test carries proxy settings on into the two socket classes.
 */
#include "shell/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "links/CKSClientSocket.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"
#include "platform/tests/TestFolder.h"

namespace {

// A program folder of the test's own.
struct ConfigTest : ::testing::Test {
    void SetUp() override { SetProgramFolderForTests(folder.Path()); }
    // Runs before the fixture's members are destroyed, so the override is replaced while the
    // folder it names still exists.
    void TearDown() override { SetProgramFolderForTests(""); }
    void WriteFile(const std::string& name, const std::string& text)
    {
        // Names may hold subfolders, as in skin/yellow/skin.ini. They are appended to the path as
        // they stand, so Path() has to end in a separator.
        std::filesystem::create_directories(std::filesystem::path(folder.Path() + name).parent_path());
        // Binary mode keeps \r\n and \n as given. The temporary stream closes at the end of the
        // statement, so the text is on disk before the next read.
        std::ofstream(folder.Path() + name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name)
    {
        std::string bytes;
        ReadWholeFile(folder.Path() + name, bytes);
        return bytes;
    }
    TestFolder folder;
};

TEST_F(ConfigTest, AnEmptyFolderReadsAsTheDefaultsAndStaysEmpty)
{
    const struct {
        CConfIntKey key;
        int def;
    } ints[] = {
        {ConfDat::ConsoleWin, 0},
        {ConfDat::SaveLog, 0},
        {ConfDat::ThreadSleep, 0},
        {ConfDat::TipsOncePop, 0},
        {ConfDat::TipsAccept, 0},
        {ConfDat::proxy, 0},
        {ConfDat::proxyType, 0},
        {ConfDat::proxyPort, 1080},
        {HostDat::Count, 0},
        {HostDat::Default, 1},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ReadConf(c.key), c.def) << c.key.key;
    const struct {
        CConfTextKey key;
        const char* def;
    } texts[] = {
        {ConfDat::DefaultSkin, "black"},
        {ConfDat::Login, "0"},
        {ConfDat::LoginUser, ""},
        {ConfDat::LoginPass, ""},
        {ConfDat::proxyAddress, ""},
        {ConfDat::proxyUser, ""},
        {ConfDat::proxyPass, ""},
        {ConfDat::PageFeedback, ""},
        {ConfDat::PageUserCenter, ""},
        {UpdateDat::version, "0"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(ReadConf(c.key), c.def) << c.key.key;
    // Only non-emptiness is pinned, so the default text can change without breaking this test.
    EXPECT_FALSE(ReadConf(ConfDat::PageHome).IsEmpty());
    EXPECT_FALSE(ReadConf(ConfDat::PageSatisfactionSurvey).IsEmpty());
    EXPECT_EQ(ReadLoginPass(), "");

    const CHostSite site = ReadHostSite(1);
    EXPECT_EQ(site.Name, "");
    EXPECT_EQ(site.DSServer, "");
    EXPECT_EQ(site.DSPort, "0");
    EXPECT_EQ(site.KSPort, "0");
    EXPECT_EQ(ReadSkinIni("black").id, "");
    // Has to stay last, since it covers all the reads above.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "reading never makes a file";
}

TEST_F(ConfigTest, ValuesAreReadAsWrittenAndNumbersThatAreNotNumbersReadAsTheDefault)
{
    EXPECT_TRUE(WriteConf(ConfDat::DefaultSkin, "yellow"));
    EXPECT_TRUE(WriteConf(ConfDat::SaveLog, 1));
    EXPECT_TRUE(WriteConf(ConfDat::XPOS, -20));
    EXPECT_TRUE(WriteConf(ConfDat::LoginUser, "张三"));
    EXPECT_EQ(ReadConf(ConfDat::DefaultSkin), "yellow");
    EXPECT_EQ(ReadConf(ConfDat::SaveLog), 1);
    EXPECT_EQ(ReadConf(ConfDat::XPOS), -20);
    EXPECT_EQ(ReadConf(ConfDat::LoginUser), "张三");
    // A round trip would pass even with the key under a wrong section, so the raw file is searched
    // too.
    EXPECT_NE(ReadFile("conf.dat").find("[POSITION]"), std::string::npos);

    // TIniFile can store text that the integer overload of WriteConf cannot. "12a" is rejected
    // whole and gives 0, not 12; an empty port gives its default 1080, not 0.
    TIniFile ini(folder.Path() + "conf.dat");
    ini.WriteString("SYSTEM", "ThreadSleep", "12a");
    ini.WriteString("SYSTEM", "proxyPort", "");
    EXPECT_EQ(ReadConf(ConfDat::ThreadSleep), 0);
    EXPECT_EQ(ReadConf(ConfDat::proxyPort), 1080);
}

TEST_F(ConfigTest, HostSitesAndSkinFilesAreReadByNumberAndFolder)
{
    WriteFile("host.dat",
        "[SYSTEM]\r\nCount=2\r\nDefault=2\r\nName1=本机\r\nName2=第二站\r\nDSServer2=127.0.0.1\r\nDSPort2=7709x\r\n"
        "KSServer2=127.0.0.2\r\nKSPort2=7710\r\n");
    WriteFile("skin/yellow/skin.ini", "[skin]\nid=Yellow\nname=金黄\n");
    EXPECT_EQ(ReadConf(HostDat::Count), 2);
    EXPECT_EQ(ReadConf(HostDat::Default), 2);
    const CHostSite site = ReadHostSite(2);
    EXPECT_EQ(site.Name, "第二站");
    EXPECT_EQ(site.DSServer, "127.0.0.1");
    EXPECT_EQ(site.DSPort, "7709x") << "the text as stored";
    EXPECT_EQ(site.KSServer, "127.0.0.2");
    EXPECT_EQ(site.KSPort, "7710");
    EXPECT_EQ(ReadHostSite(1).Name, "本机");
    // A number past Count=2 yields empty fields, not an error.
    EXPECT_EQ(ReadHostSite(3).Name, "");
    EXPECT_TRUE(WriteConf(HostDat::Default, 1));
    EXPECT_EQ(ReadConf(HostDat::Default), 1);
    // Rewriting one key must leave the others in the file intact.
    EXPECT_EQ(ReadHostSite(2).Name, "第二站");

    // The argument picks the folder, while id comes from inside the file, hence the capital
    // letter.
    const CSkinIni skin = ReadSkinIni("yellow");
    EXPECT_EQ(skin.id, "Yellow");
    EXPECT_EQ(skin.name, "金黄");
}

TEST_F(ConfigTest, ThePasswordIsKeptAsStandardBase64)
{
    // One leftover byte gives "==", two give "=", and three need no padding. The GBK row shows
    // that bytes are encoded unconverted: four bytes make one full group plus one byte, so "=="
    // again.
    const struct {
        const char* password;
        const char* stored;
    } cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"123456", "MTIzNDU2"},
        {"\xC3\xDC\xC2\xEB", "w9zC6w=="},  // 密码 in GBK
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(WriteLoginPass(c.password));
        EXPECT_EQ(ReadConf(ConfDat::LoginPass), c.stored) << c.password;
        EXPECT_EQ(ReadLoginPass(), c.password);
    }
    // Another writer's padding and blanks, and text that is no Base64.
    TIniFile ini(folder.Path() + "conf.dat");
    ini.WriteString("SYSTEM", "LoginPass", "  MTIz  ");
    EXPECT_EQ(ReadLoginPass(), "123");
    // "MTIz" is already a complete group of four, so the extra "=" is ignored.
    ini.WriteString("SYSTEM", "LoginPass", "MTIz=");
    EXPECT_EQ(ReadLoginPass(), "123");
    // Undecodable text reads the same as no password.
    ini.WriteString("SYSTEM", "LoginPass", "!!!!");
    EXPECT_EQ(ReadLoginPass(), "");
}

// The proxy dialog's side writes; both links read what it wrote.
TEST_F(ConfigTest, BothLinksReadTheProxyKeysAsTheAccessorsWriteThem)
{
    // For types 1 and 2 a user name selects the Auth kind; type 3 stays kProxySocks4 even with
    // one. Type 0 falls to kProxySocks5.
    const struct {
        int type;
        const char* user;
        int16_t kind;
    } cases[] = {
        {1, "", kProxyHttp},
        {1, "u", kProxyHttpAuth},
        {2, "", kProxySocks5},
        {2, "u", kProxySocks5Auth},
        {3, "u", kProxySocks4},
        {4, "", kProxySocks4A},
        {0, "", kProxySocks5},
    };
    // Passes share one folder, so an empty user must overwrite the "u" of the pass before, or {2,
    // ""} would come out as kProxySocks5Auth.
    for (const auto& c : cases) {
        CProxyConf conf;
        conf.proxy = 1;
        conf.proxyType = c.type;
        conf.proxyAddress = "proxy.local";
        conf.proxyPort = 3128;
        conf.proxyUser = c.user;
        conf.proxyPass = "秘密";
        ASSERT_TRUE(WriteProxyConf(conf));

        const ProxySettings quote = CClientSocket::ReadProxySettings();
        EXPECT_EQ(quote.proxyEnabled, 1);
        EXPECT_EQ(quote.proxyKind, c.kind) << c.type << c.user;
        EXPECT_EQ(quote.proxyAddress, "proxy.local");
        EXPECT_EQ(quote.proxyPort, 3128);
        EXPECT_EQ(quote.proxyUser, c.user);
        EXPECT_EQ(quote.proxyPass, "秘密");

        // Load again on each pass before Get, because the file has just changed.
        CKSClientSocket::LoadKSProxySettings();
        const ProxySettings data = CKSClientSocket::GetKSProxySettings();
        EXPECT_EQ(data.proxyKind, quote.proxyKind);
        EXPECT_EQ(data.proxyAddress, quote.proxyAddress);
        EXPECT_EQ(data.proxyPort, quote.proxyPort);

        const CProxyConf back = ReadProxyConf();
        // The type is kept as written: 0 comes back as 0, although the links treat it as
        // kProxySocks5.
        EXPECT_EQ(back.proxyType, c.type);
        EXPECT_EQ(back.proxyPass, "秘密");
    }
    // A default CProxyConf must replace the enabled flag and port 3128 left by the last pass.
    CProxyConf off;
    ASSERT_TRUE(WriteProxyConf(off));
    EXPECT_EQ(CClientSocket::ReadProxySettings().proxyEnabled, 0);
    EXPECT_EQ(ReadConf(ConfDat::proxyPort), 1080);
}

}  // namespace
