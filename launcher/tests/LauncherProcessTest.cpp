// qCall as a real process, without a display: the command-line cases, the
// stand-in trading program started from config.xml with no arguments in its
// own folder, and what happens when the chooser would be needed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../../platform/tests/TestFolder.h"
#include "LauncherTestSupport.h"
#include "foundation/HeaderTexts.h"
#include "libs/cxmlkit/CXml.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"

namespace {

struct LauncherProcess : ::testing::Test {
    LauncherProcess()
    {
        InitEventLoop();
        IsolateEnvironment(root.Path() + "run/", true);
        launcherFolder = root.Path() + "A & B/";
        tradeFolder = root.Path() + "trade tools/";
        CreateFolders(launcherFolder);
        CreateFolders(tradeFolder);
        launcher = InstallLauncher(launcherFolder);
        trader = InstallProbe(tradeFolder, "trader");
    }
    void Store(const std::string& path)
    {
        CXml xml;
        xml.AddNode("ExePath", path.c_str(), nullptr, rapidxml::node_element);
        ASSERT_TRUE(xml.SaveXML((launcherFolder + "config.xml").c_str(), false));
    }
    std::string Config()
    {
        std::string bytes;
        ReadWholeFile(launcherFolder + "config.xml", bytes);
        return bytes;
    }

    TestFolder root;
    std::string launcherFolder;
    std::string tradeFolder;
    std::string launcher;
    std::string trader;
};

TEST_F(LauncherProcess, StartsTheStoredProgramOnlyForTheQuotedTokenAlone)
{
    ASSERT_FALSE(launcher.empty());
    ASSERT_FALSE(trader.empty());
    Store(trader);
    const std::string token = g_TradeToolToken;
    struct Case {
        std::vector<std::string> args;
        bool starts;
        int exitCode;
    } cases[] = {
        {{}, false, 0},
        {{"config"}, false, 0},
        {{"vmtradecall2010"}, false, 0},
        {{"\"" + token + "\""}, true, 0},  // the quotes are the caller's: still found
        {{token + "x"}, false, 0},
        {{token}, true, 0},
        {{"--", token, "more"}, true, 0},
        // The chooser is needed and cannot show: the launcher ends with 1.
        {{token, "config"}, false, 1},
        {{"config", token}, false, 1},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        EXPECT_EQ(RunProgram(launcher, c.args), c.exitCode) << joined;
        if (c.starts) {
            ASSERT_TRUE(WaitForFile(tradeFolder + "probe-record.txt")) << joined;
            const std::optional<ProbeRecord> record = ReadProbeRecord(tradeFolder);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->argumentCount, 0) << joined << ": started without arguments";
            EXPECT_TRUE(record->inOwnFolder) << joined << ": started in " << record->workingFolder;
            std::remove((tradeFolder + "probe-record.txt").c_str());
        } else {
            // Had it started the program, the start would have come before
            // the launcher ended.
            EXPECT_FALSE(ReadProbeRecord(tradeFolder)) << joined;
        }
        EXPECT_EQ(Config(), "<ExePath>" + trader + "</ExePath>\r\n\r\n") << joined << ": config.xml unchanged";
    }
}

TEST_F(LauncherProcess, NeedingTheChooserWithoutADisplayChangesNothing)
{
    const std::string token = g_TradeToolToken;
    // No config.xml, then a damaged one: both need the chooser.
    EXPECT_EQ(RunProgram(launcher, {token}), 1);
    EXPECT_FALSE(FileIsReadWritable(launcherFolder + "config.xml"));
    ASSERT_TRUE(WriteFileAtomically(launcherFolder + "config.xml", "<ExePath>" + trader));
    EXPECT_EQ(RunProgram(launcher, {token}), 1);
    EXPECT_EQ(Config(), "<ExePath>" + trader);
    EXPECT_FALSE(ReadProbeRecord(tradeFolder));
}

TEST_F(LauncherProcess, AStoredPathThatIsGoneFailsSilentlyAndStays)
{
    Store(tradeFolder + "gone");
    EXPECT_EQ(RunProgram(launcher, {g_TradeToolToken}), 0);
    EXPECT_EQ(Config(), "<ExePath>" + tradeFolder + "gone</ExePath>\r\n\r\n");
}

TEST_F(LauncherProcess, ABareNameStartsTheProgramItFoundInTheWorkingFolder)
{
    // A program of the same name earlier on the search path must not be
    // the one that runs: the launcher checked the working folder's.
    const std::string pathFolder = root.Path() + "on path/";
    CreateFolders(pathFolder);
    ASSERT_FALSE(InstallProbe(pathFolder, "trader").empty());
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const std::filesystem::path oldFolder = std::filesystem::current_path();
    setenv("PATH", (pathFolder + ":" + oldPath).c_str(), 1);
    std::filesystem::current_path(tradeFolder);
    Store("trader");
    const int code = RunProgram(launcher, {g_TradeToolToken});
    std::filesystem::current_path(oldFolder);
    setenv("PATH", oldPath.c_str(), 1);

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(WaitForFile(tradeFolder + "probe-record.txt"));
    const std::optional<ProbeRecord> record = ReadProbeRecord(tradeFolder);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->inOwnFolder) << record->workingFolder;
    EXPECT_FALSE(ReadProbeRecord(pathFolder)) << "the program on the path ran";
    EXPECT_EQ(Config(), "<ExePath>trader</ExePath>\r\n\r\n");
}

}  // namespace
