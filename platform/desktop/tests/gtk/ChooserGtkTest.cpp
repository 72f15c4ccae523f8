// The real chooser lists by the dialog's rule: its executable filter shows a
// program without ".exe" and hides a text file; another filter shows both.

#include <filesystem>
#include <fstream>

#include "ChooserListing.h"
#include "GtkTestSupport.h"
#include "platform/desktop/Dialogs.h"

namespace {

using ChooserGtk = GtkFixture;

TEST_F(ChooserGtk, TheExecutableFilterListsAProgramWithoutExe)
{
    namespace fs = std::filesystem;
    TestFolder folder;
    std::ofstream(folder.Path() + "trader") << "#!/bin/sh\n";
    fs::permissions(folder.Path() + "trader", fs::perms::owner_all);
    std::ofstream(folder.Path() + "notes.txt") << "x";
    std::ofstream(folder.Path() + "SETUP.EXE") << "x";

    TOpenDialog dialog;
    dialog.Title = "下单快捷键";
    dialog.Filter = "Exe Files(*.exe)|*.exe|ALL Files(*.*)|*.*";
    dialog.ExecutableFilters = {1};
    dialog.InitialDir = folder.Path();

    std::vector<std::string> byExecutables, byAll;
    std::string selected;
    backend->ChooserHookForTests = [&](const TOpenDialog&) -> std::string {
        GtkWidget* chooser = ShownFileChooser();
        if (chooser == nullptr)
            return "";
        selected = SelectedChooserFilter(chooser);
        // The folder is read in the background: wait until the second filter
        // shows every file, then the first filter filters what was read.
        SelectChooserFilter(chooser, 2);
        PumpUntil([&] { return Lists(ChooserRowTexts(chooser), "notes.txt"); });
        byAll = ChooserRowTexts(chooser);
        SelectChooserFilter(chooser, 1);
        PumpUntil([&] { return !Lists(ChooserRowTexts(chooser), "notes.txt"); });
        byExecutables = ChooserRowTexts(chooser);
        return folder.Path() + "trader";
    };
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, folder.Path() + "trader");
    EXPECT_EQ(selected, "Exe Files(*.exe)") << "the first filter is selected";
    for (const char* name : {"trader", "notes.txt", "SETUP.EXE"})
        EXPECT_TRUE(Lists(byAll, name)) << name;
    EXPECT_TRUE(Lists(byExecutables, "trader"));
    EXPECT_TRUE(Lists(byExecutables, "SETUP.EXE"));
    EXPECT_FALSE(Lists(byExecutables, "notes.txt"));
}

}  // namespace
