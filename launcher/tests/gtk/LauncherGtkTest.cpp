// Under a display: the launcher's real chooser, answered by the test. It
// lists a program without ".exe" under its first filter; while it is open a
// second launcher ends at once; the chosen program starts in its own folder
// and config.xml keeps it.

#include "../../../platform/desktop/tests/gtk/ChooserListing.h"
#include "../../../platform/desktop/tests/gtk/GtkTestSupport.h"
#include "../LauncherTestSupport.h"
#include "foundation/HeaderTexts.h"
#include "launcher/CLauncherApp.h"
#include "platform/Files.h"

namespace {

// Handles what is pending now, so that the chooser has painted what it
// lists before its picture is taken.
void Settle()
{
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(LauncherGtk, TheChooserListsAProgramWithoutExeAndASecondLauncherEndsAtOnce)
{
    if (!InitGtkBackend())
        GTEST_SKIP() << "no display";
    TestFolder root;
    IsolateEnvironment(root.Path() + "run/", false);
    const std::string launcherFolder = root.Path() + "launcher/";
    const std::string tradeFolder = root.Path() + "trade tools/";
    const std::string secondFolder = root.Path() + "second/";
    for (const std::string& f : {launcherFolder, tradeFolder, secondFolder})
        ASSERT_TRUE(CreateFolders(f));
    const std::string trader = InstallProbe(tradeFolder, "trader");
    ASSERT_TRUE(WriteFileAtomically(tradeFolder + "notes.txt", "x"));
    ASSERT_TRUE(WriteFileAtomically(tradeFolder + "setup.exe", "x"));
    const std::string second = InstallLauncher(secondFolder);
    ASSERT_FALSE(second.empty());
    SetProgramFolderForTests(launcherFolder);

    const char* argv[] = {"/opt/launcher/qCall", g_TradeToolToken};
    CLauncherSystem system(2, argv);
    std::string title, selected;
    std::vector<std::string> all, executables;
    bool pictureSaved = false;
    int secondExit = -2;
    system.OnChooserBackend = [&](TGtkBackend& gtk) {
        gtk.ChooserHookForTests = [&](const TOpenDialog&) -> std::string {
            GtkWidget* chooser = ShownFileChooser();
            if (chooser == nullptr)
                return "";
            title = gtk_window_get_title(GTK_WINDOW(chooser));
            selected = SelectedChooserFilter(chooser);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), tradeFolder.c_str());
            SelectChooserFilter(chooser, 2);
            PumpUntil([&] { return Lists(ChooserRowTexts(chooser), "notes.txt"); });
            all = ChooserRowTexts(chooser);
            SelectChooserFilter(chooser, 1);
            PumpUntil([&] { return !Lists(ChooserRowTexts(chooser), "notes.txt"); });
            executables = ChooserRowTexts(chooser);
            Settle();
            pictureSaved = SaveWidgetPicture(chooser, ArtefactPath("launcher-chooser.png"));
            // This launcher holds the lock while its chooser is open.
            secondExit = RunProgram(second, {g_TradeToolToken});
            return trader;
        };
    };
    CLauncherApp app(system);
    EXPECT_EQ(app.Run(), 0);
    SetProgramFolderForTests("");

    EXPECT_EQ(Utf8ToGbk(title), "下单快捷键");
    EXPECT_EQ(selected, "Exe Files(*.exe)");
    for (const char* name : {"trader", "notes.txt", "setup.exe"})
        EXPECT_TRUE(Lists(all, name)) << name;
    EXPECT_TRUE(Lists(executables, "trader")) << "an executable without \".exe\"";
    EXPECT_TRUE(Lists(executables, "setup.exe"));
    EXPECT_FALSE(Lists(executables, "notes.txt"));
    EXPECT_TRUE(pictureSaved);
    EXPECT_EQ(secondExit, 0) << "the second launcher ends silently instead of showing its own chooser";
    EXPECT_FALSE(FileIsReadWritable(secondFolder + "config.xml"));

    ASSERT_TRUE(WaitForFile(tradeFolder + "probe-record.txt"));
    const std::optional<ProbeRecord> record = ReadProbeRecord(tradeFolder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argumentCount, 0);
    EXPECT_TRUE(record->inOwnFolder) << record->workingFolder;
    std::string config;
    ASSERT_TRUE(ReadWholeFile(launcherFolder + "config.xml", config));
    EXPECT_EQ(config, "<ExePath>" + trader + "</ExePath>\r\n\r\n");
}

}  // namespace
