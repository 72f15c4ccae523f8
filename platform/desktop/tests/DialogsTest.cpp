/*
 * Checks message boxes, popup menus and file choosers on the headless back end, then how a chooser
 * reads and applies its filters. The first fixture resets the back end, and its tests queue an
 * answer, make the request and compare what was recorded; a request with nothing queued ends as if
 * the user had closed it. The filter tests ask TOpenDialog directly, some of them about files
 * created with known modes, and just the last one opens a chooser.
 */
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/Menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/TestFolder.h"

namespace {

struct Boxes : ::testing::Test {
    // Resetting before and after each test drops queued answers and recorded requests. The tests
    // compare whole lists, so leftovers of an earlier test would make them fail.
    Boxes()
    {
        SetDesktopBackend(nullptr);
        backend = static_cast<THeadlessBackend*>(&DesktopBackend());
    }
    ~Boxes() override { SetDesktopBackend(nullptr); }
    THeadlessBackend* backend = nullptr;
};

TEST_F(Boxes, UnansweredBoxesGiveTheAnswerOfClosingThem)
{
    // A timeout of 0 picks the plain MessageBox() below. An unanswered box gives OK if that is its
    // one button, No for yes/no and Cancel for OK/cancel, while a box with a limit reports
    // IDTIMEOUT.
    struct Case {
        unsigned flags;
        unsigned timeout;
        int want;
    } cases[] = {
        {MB_OK | MB_ICONERROR, 0, IDOK},
        {MB_YESNO | MB_ICONQUESTION, 0, IDNO},
        {MB_OKCANCEL, 0, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL, 3000, IDTIMEOUT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.timeout ? MessageBoxTimeout("t", "", c.flags, c.timeout) : MessageBox("t", "", c.flags), c.want)
            << c.flags;
}

TEST_F(Boxes, ScriptedAnswersAndRecordedRequests)
{
    // One queued answer serves one box: the first gets IDYES, and the timed box further down finds
    // nothing queued and times out.
    backend->QueueAnswer(IDYES);
    EXPECT_EQ(Application->MessageBox("你是否真的退出本程序?", "关闭程序", MB_YESNO | MB_ICONQUESTION), IDYES);
    // Set before ShowMessage(), which takes no caption of its own; the title turns up as the
    // caption of the second recorded box.
    Application->Title = "岚枢";
    ShowMessage("保存成功");
    EXPECT_EQ(MessageBoxTimeout("更新", "", MB_OK | MB_SYSTEMMODAL, 5000), IDTIMEOUT);
    EXPECT_EQ(backend->Boxes(),
        (std::vector<TMessageBoxRequest>{
            {"你是否真的退出本程序?", "关闭程序", MB_YESNO | MB_ICONQUESTION, 0},
            {"保存成功", "岚枢", MB_OK, 0},
            {"更新", "", MB_OK | MB_SYSTEMMODAL, 5000},
        }));

    TOpenDialog chooser;
    chooser.Title = "导入";
    chooser.Filter = "XML|*.xml";
    // Cancelled, as no file is queued, but recorded all the same: that is why two choosers are
    // counted below and the first of them is this one.
    EXPECT_FALSE(chooser.Execute());
    backend->QueueFile("/tmp/a.xml");
    EXPECT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.FileName, "/tmp/a.xml");
    ASSERT_EQ(backend->Choosers().size(), 2u);
    EXPECT_EQ(backend->Choosers()[0].Filter, "XML|*.xml");
}

TEST_F(Boxes, PopupMenusShowVisibleItemsAndClickTheChoice)
{
    TPopupMenu menu;
    std::vector<int> clicked;
    // The sender is the clicked item itself, so one handler serves them all and tells them apart
    // by tag.
    auto onClick = [&](TObject* s) { clicked.push_back(static_cast<TMenuItem*>(s)->Tag); };
    TMenuItem* a = menu.Items.Add("用户中心", 1);
    menu.Items.Add("-");
    TMenuItem* skins = menu.Items.Add("皮肤");
    TMenuItem* black = skins->Add("黑色", 11);
    TMenuItem* yellow = skins->Add("黄色", 12);
    TMenuItem* hidden = menu.Items.Add("隐藏", 3);
    hidden->Visible = false;
    for (TMenuItem* r : {black, yellow}) {
        r->RadioItem = true;
        r->GroupIndex = 1;
    }
    for (TMenuItem* i : {a, black, yellow, hidden})
        i->OnClick = onClick;
    // Checked one after the other: the second call has to clear the first, because both are radio
    // items of group 1.
    black->SetChecked(true);
    yellow->SetChecked(true);
    EXPECT_FALSE(black->Checked()) << "one radio item of a group is checked";

    backend->QueueMenuChoice(12);
    menu.Popup(100, 20);
    backend->QueueMenuChoice(3);  // hidden: nothing chosen
    menu.Popup(0, 0);
    menu.Popup(0, 0);  // nothing queued: closed without a choice

    EXPECT_EQ(clicked, std::vector<int>{12});
    ASSERT_EQ(backend->Menus().size(), 3u);
    // In the recorded text "|" parts the items, brackets hold a submenu and "*" marks the checked
    // item. The hidden item is missing from it, and its queued tag 3 chose nothing.
    EXPECT_EQ(backend->Menus()[0], "用户中心|-|皮肤[黑色|黄色*]");
    EXPECT_EQ(backend->MenuPlaces()[0].x, 100);
}

// The launcher's chooser: the first filter lists programs by their mode, not
// only by an ".exe" that Linux programs rarely carry.
struct ExecutableFilter : ::testing::Test {
    ExecutableFilter()
    {
        namespace fs = std::filesystem;
        // The mode is set after the file is written, as a new file gets its mode from the
        // process's defaults and not from the test.
        auto make = [&](const char* name, fs::perms perms) {
            std::ofstream(folder.Path() + name) << "x";
            fs::permissions(folder.Path() + name, perms);
        };
        const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
        const auto plain = fs::perms::owner_read | fs::perms::owner_write;
        make("trader", exec);
        make("tool.sh", exec);
        make("notes.txt", plain);
        // The two .exe files lack execute permission on purpose, so that they can be listed by
        // their names alone.
        make("run.exe", plain);
        make("RUN2.EXE", plain);
        fs::create_directory(folder.Path() + "dir");
        dialog.Title = "下单快捷键";
        dialog.Filter = "Exe Files(*.exe)|*.exe|ALL Files(*.*)|*.*";
        // Filters are numbered from 1, so this marks the "Exe Files" pair and leaves "ALL Files"
        // to its pattern.
        dialog.ExecutableFilters = {1};
    }
    TestFolder folder;
    TOpenDialog dialog;
};

TEST_F(ExecutableFilter, ListsExecutablesWhateverTheirNamesAndPatternsInAnyCase)
{
    // Two filters exist, so numbers 0 and 3 name none and list nothing. The folder "dir" shows
    // under filter 2 by its pattern, though not under filter 1, where its execute permission must
    // not pass for a program's.
    struct Case {
        int filter;
        const char* name;
        bool listed;
    } cases[] = {
        {1, "trader", true},
        {1, "tool.sh", true},
        {1, "run.exe", true},  // by its name, though it cannot run
        {1, "RUN2.EXE", true},
        {1, "notes.txt", false},
        {1, "dir", false},  // a folder may be entered, never chosen as a program
        {1, "missing", false},
        {2, "notes.txt", true},
        {2, "trader", true},
        {2, "dir", true},
        {0, "trader", false},
        {3, "trader", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog.FilterLists(c.filter, folder.Path() + c.name), c.listed) << c.filter << " " << c.name;

    // Without the mark the first filter is left with "*.exe", which "trader" does not match
    // despite its mode.
    dialog.ExecutableFilters.clear();
    EXPECT_FALSE(dialog.FilterLists(1, folder.Path() + "trader")) << "patterns only";
    EXPECT_TRUE(IsExecutableFile(folder.Path() + "trader"));
    EXPECT_FALSE(IsExecutableFile(folder.Path() + "dir"));
    EXPECT_FALSE(IsExecutableFile(""));
    EXPECT_FALSE(IsExecutableFile(folder.Path() + "\x81")) << "not GBK: cannot name a file";
}

TEST_F(ExecutableFilter, PatternsMatchWholeGbkCharacters)
{
    // None of these files exists: a filter without the executable mark is decided on the name
    // alone. Letters match in either case, "?" takes exactly one character, ";" separates
    // alternatives, and "*.*" accepts a name without a dot.
    struct Case {
        const char* filter;
        const char* name;
        bool listed;
    } cases[] = {
        {"D|*.xml", "a.XML", true},
        {"D|*.xml", "a.xml.bak", false},
        {"D|a?c.txt", "abc.txt", true},
        {"D|a?c.txt", "ac.txt", false},
        {"D|?.txt", "数.txt", true},  // one character, two bytes
        {"D|??.txt", "数.txt", false},
        {"D|数据*.dat", "数据20240101.dat", true},
        {"D|数据*.dat", "数值1.dat", false},
        // 0x81 0x41 and 0x81 0x61 are two characters, not one in two cases.
        {"D|\x81\x41.txt", "\x81\x61.txt", false},
        {"D|\x81\x41.txt", "\x81\x41.TXT", true},
        {"D|*.a;*.b", "x.b", true},
        {"D|*.*", "noextension", true},
        {"D|*", "anything.at.all", true},
        {"D|*a*b*", "xxaxxbxx", true},
        {"D|*a*b", "xxaxxbxxc", false},
        {"D|", "x", false},
    };
    for (const Case& c : cases) {
        TOpenDialog d;
        d.Filter = c.filter;
        // The folder in front shows that patterns are held against the last part of the path;
        // otherwise "a?c.txt" could not match here.
        EXPECT_EQ(d.FilterLists(1, "/some/folder/" + std::string(c.name)), c.listed) << c.filter << " " << c.name;
    }
}

TEST_F(ExecutableFilter, FiltersAreReadInPairsAndTheBackEndRecordsThem)
{
    // The last value of each entry tells whether ExecutableFilters names it, here true for filter
    // 1 alone.
    EXPECT_EQ(dialog.Filters(), (std::vector<TFileFilter>{
                                    {"Exe Files(*.exe)", {"*.exe"}, true},
                                    {"ALL Files(*.*)", {"*.*"}, false},
                                }));
    TOpenDialog odd;
    // The empty pattern between the two semicolons is dropped, and so is "B", which has no pattern
    // after it; one pair is left.
    odd.Filter = "A|*.a;;*.b|B";
    EXPECT_EQ(odd.Filters(), (std::vector<TFileFilter>{{"A", {"*.a", "*.b"}, false}}));

    // This fixture does not reset the back end itself, so the test does it before queueing and
    // again at its end.
    SetDesktopBackend(nullptr);
    auto* backend = static_cast<THeadlessBackend*>(&DesktopBackend());
    backend->QueueFile(folder.Path() + "trader");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, folder.Path() + "trader");
    ASSERT_EQ(backend->Choosers().size(), 1u);
    EXPECT_EQ(backend->Choosers()[0].ExecutableFilters, std::vector<int>{1});
    EXPECT_EQ(backend->Choosers()[0].Title, "下单快捷键");
    SetDesktopBackend(nullptr);
}

}  // namespace
