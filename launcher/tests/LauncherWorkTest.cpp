// The launcher's run with fakes for the lock, the files, the chooser and the
// starter; then with the real file forms of config.xml in a folder of the
// test's own.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "../../platform/tests/TestFolder.h"
#include "LauncherTestSupport.h"
#include "foundation/HeaderTexts.h"
#include "launcher/CLauncherApp.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

// The token with quotes as part of the argument itself, as when a caller passes them on. After
// BuildCommandLine has added its own pair, the quoted token is still found in the line.
const std::string kToken = std::string("\"") + g_TradeToolToken + "\"";

// What the launcher did, one line per outside effect, in order.
class FakeHost : public CLauncherHost {
public:
    // One scripted reply of the chooser; file matters only together with chChosen.
    struct Answer {
        TChoice choice;
        std::string file;
    };

    bool lockFree = true;
    std::string commandLine;
    std::string folder = "/opt/launcher/";
    // The states separate a file that is not there (load returns false), one that loads without an
    // ExePath, and one whose parsing throws. The launcher treats the first and last alike but not
    // the middle one.
    enum ConfigState { kMissing, kStored, kEmptyFile, kDamaged } config = kMissing;
    std::string stored;
    // Replies are used up from the front, one per call of Choose.
    std::deque<Answer> answers;

    std::vector<std::string> events;
    // Copies of the dialogs as the launcher handed them over, taken before a reply changes them.
    std::vector<TOpenDialog> choosers;

    bool TakeInstanceLock() override
    {
        events.push_back("lock");
        return lockFree;
    }
    std::string CommandLine() override { return commandLine; }
    std::string ProgramFolder() override { return folder; }
    bool LoadConfig(CXml& xml, const std::string& path) override
    {
        events.push_back("load " + path);
        switch (config) {
        case kMissing:
            return false;
        case kStored:
            xml.AddNode("ExePath", stored.c_str(), nullptr, rapidxml::node_element);
            return true;
        // Loading succeeds with nothing added to xml, so the launcher goes on with an empty path
        // instead of asking for a new one.
        case kEmptyFile:
            return true;
        case kDamaged:
            // Stands for the parser's own failure: the exception leaves LoadConfig, and the run
            // has to turn it into the same path as a missing file.
            throw rapidxml::parse_error("expected >", nullptr);
        }
        return false;
    }
    bool SaveConfig(CXml& xml, const std::string& path) override
    {
        // Counts the nodes at the top level of the document. The number ends the save event, so
        // "(1)" proves that the new path is the sole entry and was not added beside an old one.
        int elements = 0;
        for (auto* n = xml.GetDocument()->first_node(); n != nullptr; n = n->next_sibling())
            ++elements;
        events.push_back("save " + path + " " + xml.GetNodeValue("ExePath") + " (" + std::to_string(elements) + ")");
        return true;
    }
    TChoice Choose(TOpenDialog& dialog) override
    {
        events.push_back("choose");
        // Recorded before FileName is filled in below; otherwise the later check for no default
        // file name would see the reply instead of the launcher's own setting.
        choosers.push_back(dialog);
        // A chooser that no case planned for counts as cancelled, but its "choose" event is
        // already recorded and makes the comparison fail.
        if (answers.empty())
            return chCancelled;
        const Answer a = answers.front();
        answers.pop_front();
        if (a.choice == chChosen)
            dialog.FileName = a.file;
        return a.choice;
    }
    // Start returns nothing, so in these runs the path is saved without any word on whether the
    // program began.
    void Start(const std::string& path) override { events.push_back("start " + path); }
    void ReportNoDisplay() override { events.push_back("no display"); }
};

// Builds the command line the way the real one is built, with the program's path as argument zero.
// The vector is taken by value, so the insertion does not touch the caller's list.
std::string Line(std::vector<const char*> args)
{
    args.insert(args.begin(), "/opt/launcher/qCall");
    return BuildCommandLine(static_cast<int>(args.size()), args.data());
}

// The run creates a frame and a view, so the event loop is set up before each test body.
struct LauncherRun : ::testing::Test {
    LauncherRun() { InitEventLoop(); }
};

// Each row is one complete run against a fresh host. The events are compared as a whole list, so a
// missing effect, an extra one or a changed order fails the row.
TEST_F(LauncherRun, CommandLinesConfigFilesAndChoosersGiveTheirEffects)
{
    const std::string token = g_TradeToolToken;
    const std::string lower = "vmtradecall2010";
    const std::string config = "/opt/launcher/config.xml";
    using A = FakeHost::Answer;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        FakeHost::ConfigState state;
        std::vector<A> answers;
        std::vector<std::string> want;
        int exitCode;
    } cases[] = {
        {"no token: nothing", {}, FakeHost::kStored, {}, {"lock"}, 0},
        {"the word config alone: nothing", {"config"}, FakeHost::kStored, {}, {"lock"}, 0},
        {"a token in another case: nothing", {lower}, FakeHost::kStored, {}, {"lock"}, 0},
        {"a token inside a longer word: nothing", {"x" + token}, FakeHost::kStored, {}, {"lock"}, 0},
        {"the token with a stored path: it starts, no chooser", {token}, FakeHost::kStored, {},
            {"lock", "load " + config, "start /opt/trade/trader"}, 0},
        {"the token among other words", {"-x", token, "y"}, FakeHost::kStored, {},
            {"lock", "load " + config, "start /opt/trade/trader"}, 0},
        {"token and config: chosen anew although a path is stored", {token, "config"}, FakeHost::kStored,
            {{CLauncherHost::chChosen, "/new/prog"}},
            {"lock", "choose", "start /new/prog", "save " + config + " /new/prog (1)"}, 0},
        {"config and token, the other order", {"config", token}, FakeHost::kStored,
            {{CLauncherHost::chChosen, "/new/prog"}},
            {"lock", "choose", "start /new/prog", "save " + config + " /new/prog (1)"}, 0},
        {"no config.xml: chosen, started first, then saved", {token}, FakeHost::kMissing,
            {{CLauncherHost::chChosen, "/a & b/p"}},
            {"lock", "load " + config, "choose", "start /a & b/p", "save " + config + " /a & b/p (1)"}, 0},
        {"no config.xml, cancelled: nothing started or saved", {token}, FakeHost::kMissing,
            {{CLauncherHost::chCancelled, ""}}, {"lock", "load " + config, "choose"}, 0},
        {"a damaged config.xml is a missing one", {token}, FakeHost::kDamaged, {{CLauncherHost::chChosen, "/p"}},
            {"lock", "load " + config, "choose", "start /p", "save " + config + " /p (1)"}, 0},
        {"an empty config.xml: the empty path is tried, no chooser", {token}, FakeHost::kEmptyFile, {},
            {"lock", "load " + config, "start "}, 0},
        {"another launcher runs: this one ends silently", {token, "config"}, FakeHost::kStored, {}, {"lock"}, 0},
        {"no display for the chooser: the title on standard error, exit 1", {token, "config"}, FakeHost::kStored,
            {{CLauncherHost::chNoDisplay, ""}}, {"lock", "choose", "no display"}, 1},
    };
    for (const Case& c : cases) {
        FakeHost host;
        std::vector<const char*> args;
        for (const std::string& a : c.args)
            args.push_back(a.c_str());
        host.commandLine = Line(args);
        host.config = c.state;
        host.stored = "/opt/trade/trader";
        host.answers.assign(c.answers.begin(), c.answers.end());
        // The lock is refused for the row whose description contains "another launcher". The text
        // of that row is therefore part of the test: rewording it would give the run a free lock.
        host.lockFree = std::string(c.what).find("another launcher") == std::string::npos;
        CLauncherApp app(host);
        EXPECT_EQ(app.Run(), c.exitCode) << c.what;
        EXPECT_EQ(host.events, c.want) << c.what;
        // Checks each dialog that was shown; rows that never reach the chooser have nothing to
        // check here.
        for (const TOpenDialog& d : host.choosers) {
            EXPECT_EQ(d.Title, "下单快捷键");
            EXPECT_EQ(d.Filter, "Exe Files(*.exe)|*.exe|ALL Files(*.*)|*.*");
            EXPECT_EQ(d.ExecutableFilters, std::vector<int>{1});
            EXPECT_EQ(d.InitialDir, "") << "no initial folder";
            EXPECT_EQ(d.FileName, "") << "no default file name";
        }
    }
}

// A stored path starts without a chooser, yet the run still builds the frame and its view, which
// stay available from app after Run has returned.
TEST_F(LauncherRun, TheFrameStaysHiddenAndTheViewGetsItsSize)
{
    FakeHost host;
    host.commandLine = Line({kToken.c_str()});
    host.config = FakeHost::kStored;
    CLauncherApp app(host);
    ASSERT_EQ(app.Run(), 0);
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->Visible());
    EXPECT_EQ(frame->BorderStyle(), bsNone);
    CAppWnd& view = frame->View();
    EXPECT_EQ(view.Parent(), frame);
    EXPECT_EQ(view.Width(), CMainFrame::kDefaultWidth);
    // The renderer refers to images by handle, so the size is read from the image behind
    // BackBuffer and not from the view.
    const dw_image& back = view.Renderer().Image(view.BackBuffer());
    EXPECT_EQ(back.width, CMainFrame::kDefaultWidth) << "the 1 by 1 back buffer fitted to the view";
    EXPECT_EQ(back.height, CMainFrame::kDefaultHeight);
    // The region to repaint covers the whole view, from 0, 0 to the default width and height.
    EXPECT_EQ(view.DirtyRegion().Client(), (TRect{0, 0, CMainFrame::kDefaultWidth, CMainFrame::kDefaultHeight}));
    EXPECT_EQ(view.Widgets().Count(), 0) << "nothing is ever drawn";

    // The view's commands and dragging, which the launcher never triggers.
    view.Skin().GetSpriteConfig().Buttons.resize(3);
    // The sprite configuration and the skin's button states are sized alike. Three entries give
    // the indexes 0 to 2, and command 402 toggles index 2.
    view.Skin().Buttons.resize(3);
    frame->OnCommand(402);
    EXPECT_TRUE(view.Skin().Buttons[2].Toggled) << "button 2 exists";
    EXPECT_EQ(frame->WindowState(), wsMaximized);
    frame->OnCommand(403);
    EXPECT_FALSE(view.Skin().Buttons[2].Toggled);
    EXPECT_EQ(frame->WindowState(), wsNormal);
    // The commands build on each other: 402 maximizes, 403 brings the frame back to normal, and
    // only then does 401 minimize it.
    frame->OnCommand(401);
    EXPECT_EQ(frame->WindowState(), wsMinimized);
    // The frame is already minimized at this point, so this shows only that 400 neither restores
    // nor maximizes it.
    frame->OnCommand(400);
    EXPECT_EQ(frame->WindowState(), wsMinimized);
    view.MouseDown(mbLeft, ssLeft, 5, 15);
    EXPECT_TRUE(view.Dragging());
    // The release ends the first drag, so the next press starts from a view that is not dragging.
    // A press at y 15 begins a drag and one at y 31 does not.
    view.MouseUp(mbLeft, 0, 5, 15);
    EXPECT_FALSE(view.Dragging());
    view.MouseDown(mbLeft, ssLeft, 5, 31);
    EXPECT_FALSE(view.Dragging()) << "below the strip";
}

// The rows share one folder and a written file stays there, so the row without setting.ini has to
// come first. The command lines hold no token: the link is read even in a run that starts nothing.
TEST_F(LauncherRun, SettingIniIsReadAndKeptUpTo259Bytes)
{
    TestFolder folder;
    struct Case {
        const char* ini;
        std::string want;
    } cases[] = {
        {nullptr, kDefaultWebLink},
        {"[Setting]\r\nwebLink=http://trade.example/\r\n", "http://trade.example/"},
        {"[Other]\r\nwebLink=x\r\n", kDefaultWebLink},
    };
    for (const Case& c : cases) {
        if (c.ini != nullptr) {
            ASSERT_TRUE(WriteFileAtomically(folder.Path() + "setting.ini", c.ini));
        }
        // The folder is set before the app is built on the host, so the run looks for setting.ini
        // there.
        FakeHost host;
        host.folder = folder.Path();
        CLauncherApp app(host);
        app.Run();
        EXPECT_EQ(app.WebLink(), c.want);
    }
    // A Chinese character is never cut in two.
    std::string longLink = "http://" + std::string(251, 'a') + "交易";
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "setting.ini", "[Setting]\r\nwebLink=" + longLink + "\r\n"));
    FakeHost host;
    host.folder = folder.Path();
    CLauncherApp app(host);
    app.Run();
    EXPECT_EQ(app.WebLink(), longLink.substr(0, 258));
}

// The count passed to BuildCommandLine selects how much of argv is used: with 2 the line ends
// after the token, with 3 it also holds config. An empty argument is kept as a pair of quotes.
TEST(CommandLine, IsRebuiltQuotedAndFoldersAreCutAtTheLastSlash)
{
    const char* argv[] = {"/opt/交易/qCall", "VmTradeCall2010", "config", ""};
    EXPECT_EQ(BuildCommandLine(4, argv), "\"/opt/交易/qCall\" \"VmTradeCall2010\" \"config\" \"\"");
    EXPECT_TRUE(HasQuotedToken(BuildCommandLine(2, argv)));
    EXPECT_FALSE(HasConfigWord(BuildCommandLine(2, argv)));
    EXPECT_TRUE(HasConfigWord(BuildCommandLine(3, argv)));
    EXPECT_FALSE(HasQuotedToken("\"/q\" VmTradeCall2010")) << "unquoted";
    EXPECT_FALSE(HasConfigWord("\"/q\" \"Config\"")) << "case counts";

    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/opt/交易 工具/trader", "/opt/交易 工具"},
        {"/trader", "/"},
        {"trader", ""},
        {"sub/trader", ""},
        {"", ""},
    };
    // Only an absolute path yields a folder: "sub/trader" contains a slash and still gives the
    // empty string. For "/trader" the slash itself stays, as the root.
    for (const Case& c : cases)
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

// The real host with the chooser and the starter replaced: config.xml is
// written and read by the launcher's own CXml.
class FileHost : public CLauncherSystem {
public:
    explicit FileHost(const std::vector<const char*>& args) : CLauncherSystem(static_cast<int>(args.size()), args.data()) { }
    // Always granted, so a launcher running elsewhere on the machine cannot end these runs early.
    bool TakeInstanceLock() override { return true; }
    TChoice Choose(TOpenDialog& dialog) override
    {
        ++choosers;
        // Without a chosen path the dialog is cancelled; the call has been counted by then, so a
        // test can tell a cancelled chooser from one that never appeared.
        if (!chosen)
            return chCancelled;
        dialog.FileName = *chosen;
        return chChosen;
    }
    void Start(const std::string& path) override { started.push_back(path); }

    std::optional<std::string> chosen;
    int choosers = 0;
    std::vector<std::string> started;
};

// Keeps config.xml in a folder whose name has a space and Chinese characters, so each test also
// takes such a path through the real file functions.
struct ConfigFile : LauncherRun {
    ConfigFile()
    {
        // The root's path is UTF-8 while the launcher's paths are GBK, so it is converted before
        // the GBK folder name is added.
        folder = Utf8ToGbk(root.Path()) + "交易 软件/";
        CreateFolders(folder);
        SetProgramFolderForTests(folder);
    }
    // The program folder is set for the whole process and would otherwise still name this test's
    // folder after the test is over.
    ~ConfigFile() override { SetProgramFolderForTests(""); }

    struct Result {
        int choosers;
        std::vector<std::string> started;
    };
    // Each call is a new launcher with a new host, so what one run passes to the next goes through
    // config.xml alone. Cancelling also ends with exit code 0.
    Result Run(std::optional<std::string> chosen)
    {
        FileHost host({"/x/qCall", kToken.c_str()});
        host.chosen = std::move(chosen);
        CLauncherApp app(host);
        EXPECT_EQ(app.Run(), 0);
        return {host.choosers, host.started};
    }
    std::string Bytes()
    {
        std::string bytes;
        ReadWholeFile(folder + "config.xml", bytes);
        return bytes;
    }

    TestFolder root;
    std::string folder;
};

// The path holds all five characters that XML replaces by entities, and Chinese text. The first
// run must start it unescaped while the file holds it escaped.
TEST_F(ConfigFile, IsWrittenAsGbkWithEntitiesAndReadBackUnchanged)
{
    const std::string path = "/opt/交易 & <工具>/trader's \"x\"";
    const Result first = Run(path);
    EXPECT_EQ(first.choosers, 1);
    EXPECT_EQ(first.started, std::vector<std::string>{path});
    // The printer ends the element's line and then the document's.
    EXPECT_EQ(Bytes(), "<ExePath>/opt/交易 &amp; &lt;工具&gt;/trader&apos;s &quot;x&quot;</ExePath>\r\n\r\n")
        << "GBK, no mark, no declaration";

    // The chooser would cancel here, so the path that is started can only have come from the file.
    const Result second = Run(std::nullopt);
    EXPECT_EQ(second.choosers, 0);
    EXPECT_EQ(second.started, std::vector<std::string>{path});

    // A file in the UTF-16 form with its mark is read too.
    const std::u16string text = GbkToUtf16("<ExePath>/opt/股票/trader</ExePath>");
    // FF FE is the byte order mark of little-endian UTF-16, matching the bytes that follow it.
    ASSERT_TRUE(WriteFileAtomically(folder + "config.xml", "\xFF\xFE" + Utf16ToLeBytes(text)));
    EXPECT_EQ(Run(std::nullopt).started, std::vector<std::string>{"/opt/股票/trader"});
}

TEST_F(ConfigFile, ADamagedFileBringsTheChooserAndIsReplaced)
{
    // Nested deeper than the parser can go down its stack.
    std::string deep = "<ExePath>";
    // Nothing is ever closed, so the text is damaged as well as deep: 9 bytes and 300000 times 3
    // make 900009.
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    for (const std::string& damaged : {std::string("<ExePath>/opt/a</Exe"), std::string("<ExePath>/opt/a"),
             std::string("<<>>"), deep}) {
        // Written anew in each round, because the run before has replaced the damaged file with a
        // good one.
        ASSERT_TRUE(WriteFileAtomically(folder + "config.xml", damaged));
        const Result host = Run("/opt/new");
        EXPECT_EQ(host.choosers, 1) << damaged;
        EXPECT_EQ(host.started, std::vector<std::string>{"/opt/new"}) << damaged;
        EXPECT_EQ(Bytes(), "<ExePath>/opt/new</ExePath>\r\n\r\n") << damaged;
    }
    // Cancelling leaves the file as it was.
    ASSERT_TRUE(WriteFileAtomically(folder + "config.xml", "<ExePath>/opt/a</Exe"));
    EXPECT_TRUE(Run(std::nullopt).started.empty());
    EXPECT_EQ(Bytes(), "<ExePath>/opt/a</Exe");
}

// Each target is put in the place of config.xml through a symbolic link. Reading /dev/null gives
// no bytes and /dev/zero never ends, so the launcher has to recognise them before it reads.
TEST_F(ConfigFile, SomethingOtherThanAFileBringsTheChooserAsAMissingOneDoes)
{
    // A link to a device opens for reading and writing but is no file to
    // read; a pipe in its place would hold a reader until someone writes.
    const std::string config = folder + "config.xml";
    const std::string pipe = root.Path() + "pipe";
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {pipe}), 0);
    for (const std::string& target : {std::string("/dev/null"), std::string("/dev/zero"), pipe}) {
        // Takes away the link or the file that the previous round saved, since create_symlink
        // throws when the name exists; it does not touch a link's target. In the first round there
        // is nothing to remove, which is no error.
        std::filesystem::remove(GbkToUtf8(config));
        std::filesystem::create_symlink(target, GbkToUtf8(config));
        const Result host = Run("/opt/new");
        EXPECT_EQ(host.choosers, 1) << target;
        EXPECT_EQ(host.started, std::vector<std::string>{"/opt/new"}) << target;
        EXPECT_EQ(Bytes(), "<ExePath>/opt/new</ExePath>\r\n\r\n") << target << ": replaced by a file";
    }
}

// The program starts before the path is saved, so a failed save cannot hold it back. Run also
// expects exit code 0 here, so the failure does not show in the result.
TEST_F(ConfigFile, AFileThatCannotBeWrittenStillStartsTheChosenProgram)
{
    // This folder is never created, which makes both the load and the save fail.
    SetProgramFolderForTests(folder + "no such folder/");
    const Result host = Run("/opt/p");
    EXPECT_EQ(host.started, std::vector<std::string>{"/opt/p"});
    EXPECT_FALSE(FileIsReadWritable(folder + "no such folder/config.xml"));
}

}  // namespace
