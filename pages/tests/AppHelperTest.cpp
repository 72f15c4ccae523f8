// The application helper: outside programs in their slots (stand-ins that
// write down their arguments and working folder into a FIFO this test
// reads), the skin change and js/JVelConfig.js, and the news texts built
// from the data-centre store.

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFiles.h"
#include "platform/tests/TestFolder.h"
#include "pages/tests/HelperProgramFolder.h"
#include "pages/Apphelper.h"
#include "webforms/PageFolder.h"

namespace {

// An argument as the program meant it: the stand-in may receive GBK bytes
// or, where the platform hands arguments over as UTF-8, their UTF-8 form.
std::string AsGbk(const std::string& received)
{
    // Text that is valid UTF-8 is converted, and bytes that are not are taken as GBK already. 张
    // arriving as E5 BC A0 becomes D5 C5; arriving as D5 C5 it is no valid UTF-8 and is returned
    // unchanged. Plain ASCII comes out the same either way.
    try {
        return Utf8ToGbk(received);
    } catch (const TextConversionError&) {
        return received;
    }
}

struct Record {
    std::string pid;
    std::string folder;
    std::string program;
    std::vector<std::string> args;
};

// Gives each test its own program folder, while AppHelper and its slots are shared by all tests
// and therefore have to be emptied in between.
struct Slots : ::testing::Test {
    void SetUp() override
    {
        // A plain call would let SetUp go on after a fatal failure inside the helper; the macro
        // returns from here, and the test body is then skipped.
        ASSERT_NO_FATAL_FAILURE(PrepareHelperProgramFolder(folder.Path()));
    }
    void TearDown() override
    {
        AppHelper.StopPasswordRecovery();
        StopHelperPrograms();
        ForgetHelperProgramFolder();
    }
    // A stand-in that writes its pid, working folder, name and arguments,
    // one a line, into the FIFO "record", then waits on the FIFO "hold"
    // until it is killed or a line arrives there.
    void WriteStandIn(const std::string& relative)
    {
        // The braces keep "record" open for the whole group, so the reader meets end of file only
        // after the last argument. The paths sit in single quotes in the script, so the folder's
        // name must not contain one.
        WriteScript(folder.Path() + relative,
            "{ printf '%s\\n' \"$$\" \"$PWD\" \"$0\"; for a; do printf '%s\\n' \"$a\"; done; } > '" + folder.Path() +
                "record'\nread x < '" + folder.Path() + "hold'\n");
    }
    // The record of the stand-in started last; blocks until it has written it.
    Record ReadRecord()
    {
        std::ifstream in(folder.Path() + "record");
        Record r;
        std::getline(in, r.pid);
        std::getline(in, r.folder);
        std::getline(in, r.program);
        for (std::string line; std::getline(in, line);)
            r.args.push_back(AsGbk(line));
        return r;
    }
    // An ended process keeps its /proc entry until its parent has waited for it, so false means
    // both ended and reaped.
    static bool Alive(const std::string& pid) { return std::filesystem::exists("/proc/" + pid); }
    // The cast is to a reference: a backend of another kind throws std::bad_cast instead of giving
    // a null to follow.
    THeadlessBackend& Headless() { return dynamic_cast<THeadlessBackend&>(DesktopBackend()); }

    TestFolder folder;
    // The running test's own file name, which the programs are expected to receive as the name of
    // the main program.
    const std::string exe = std::filesystem::path(Application->ExeName()).filename().string();
    // The logged-in user the callers hand over.
    const AnsiString user = "张三";
};

TEST_F(Slots, TheUpdaterGetsItsArgumentsAndARestartEndsTheOneBefore)
{
    // Both values reappear in the argument list: the version from update.dat third-party style as
    // "3.1.0" and the skin from conf.dat as "yellow".
    TIniFile(folder.Path() + "update.dat").WriteString("SYSTEM", "version", "3.1.0");
    TIniFile(folder.Path() + "conf.dat").WriteString("SYSTEM", "DefaultSkin", "yellow");
    WriteStandIn("update/update");

    AppHelper.RunUpdater(true);
    AppHelper.RunLoopUntilStarted();
    ASSERT_EQ(AppHelper.UpdaterSlot.Running, 1);
    const Record manual = ReadRecord();
    EXPECT_EQ(manual.program, folder.Path() + "update/vel3update");
    EXPECT_EQ(manual.folder, std::filesystem::current_path().string()) << "no working folder of its own";
    // The manual start carries three flags after the program name, seven arguments in all; the
    // start at login further down ends with a single "true", five in all.
    EXPECT_EQ(manual.args, (std::vector<std::string>{"kwtr", "3.1.0", "yellow", exe, "false", "false", "false"}));
    EXPECT_TRUE(Alive(manual.pid));

    AppHelper.RunUpdater(false);
    AppHelper.RunLoopUntilStarted();
    const Record login = ReadRecord();
    EXPECT_EQ(login.args, (std::vector<std::string>{"kwtr", "3.1.0", "yellow", exe, "true"}));
    // Nothing was written to "hold", so the first program can be gone only because the second
    // start ended it.
    EXPECT_FALSE(Alive(manual.pid)) << "the updater started before was ended";
    EXPECT_TRUE(Alive(login.pid));
    EXPECT_TRUE(Headless().Boxes().empty());

    StopHelperPrograms();
    EXPECT_EQ(AppHelper.UpdaterSlot.Running, 0);
    EXPECT_FALSE(Alive(login.pid));
    AppHelper.StopUpdater();  // a stopped slot stays quiet
}

TEST_F(Slots, TheProgramFoldersUpdaterStartsWithoutAnErrorAndEndsAtOnce)
{
    std::filesystem::copy_file(std::string(VELMORA_PROGRAM_DIR) + "/update/update", folder.Path() + "update/update");
    AppHelper.RunUpdater(false);
    AppHelper.RunLoopUntilStarted();
    ASSERT_EQ(AppHelper.UpdaterSlot.Running, 1);
    EXPECT_TRUE(Headless().Boxes().empty());
    // The wait comes first so that the exit code belongs to a finished process. The process object
    // must still be in the slot for both calls.
    EXPECT_EQ(AppHelper.UpdaterSlot.Process->WaitForEnd(), 0);  // it ends by itself
    EXPECT_EQ(AppHelper.UpdaterSlot.Process->ExitCode(), 0);
    AppHelper.StopUpdater();
}

TEST_F(Slots, TheSurveyProgramGetsTheProductNumberUserSkinAndEdition)
{
    // The test stores no skin of its own, and the third argument is then expected to be "black".
    WriteStandIn("qxsurvey");
    AppHelper.RunSurvey(user);
    AppHelper.RunLoopUntilStarted();
    ASSERT_EQ(AppHelper.SurveySlot.Running, 1);
    const Record survey = ReadRecord();
    // The survey is stored as qxsurvey but runs as vel3ss, a copy made beside it; the original
    // must remain for the next start.
    EXPECT_EQ(survey.program, folder.Path() + "vel3ss");
    EXPECT_EQ(survey.args, (std::vector<std::string>{"1133", "张三", "black", "丙款"}));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "qxsurvey")) << "copied, not moved";

    StopHelperPrograms();
    EXPECT_EQ(AppHelper.SurveySlot.Running, 0);
    EXPECT_FALSE(Alive(survey.pid));
}

TEST_F(Slots, AStartThatFailsShowsTheSystemsTextAndLeavesTheSlotEmpty)
{
    AppHelper.RunUpdater(false);
    AppHelper.RunSurvey(user);
    AppHelper.RunLoopUntilStarted();
    // An assertion rather than an expectation, because the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(Headless().Boxes().size(), 2u);
    EXPECT_EQ(Headless().Boxes()[0].text, "No such file or directory");
    EXPECT_EQ(AppHelper.UpdaterSlot.Running, 0);
    EXPECT_EQ(AppHelper.SurveySlot.Running, 0);
    // The failed start must leave no process object behind, not merely a cleared Running flag.
    EXPECT_EQ(AppHelper.UpdaterSlot.Process, nullptr);
}

TEST_F(Slots, RecoveryRunsOnceAtATimeAndAgainAfterTheUserClosedIt)
{
    WriteStandIn("qxfindpwd");
    // The name tries out the address encoding: & becomes %26, the space %20, and 张 its two GBK
    // bytes %D5%C5. An unescaped & would end the uname parameter early.
    AppHelper.RunPasswordRecovery("a&b 张", user);
    // Unlike the updater and the survey, recovery is checked without running the loop first: its
    // slot must be filled when the call returns.
    ASSERT_EQ(AppHelper.RecoverySlot.Running, 1);
    const Record first = ReadRecord();
    EXPECT_EQ(first.args,
        (std::vector<std::string>{"/url=https://passport.velmora.example/findpwd.aspx?uname=a%26b%20%D5%C5", "/H=365",
            "/W=558", "/Caption=岚枢丙款-找回密码", "/type=2", "/MainPath=" + exe, "/path="}));

    // While it runs, asking again starts nothing.
    const int pid = AppHelper.RecoverySlot.Process->Pid();
    AppHelper.RunPasswordRecovery("", user);
    // An unchanged pid shows that the running program was kept and not replaced by a new one.
    EXPECT_EQ(AppHelper.RecoverySlot.Process->Pid(), pid);

    // The user closes it: the stand-in ends once a line reaches "hold".
    std::ofstream(folder.Path() + "hold") << "\n";
    // Without this wait the next call could still find the program running and rightly start
    // nothing, and the test would depend on timing.
    AppHelper.RecoverySlot.Process->WaitForEnd();  // it is ending now
    AppHelper.RunPasswordRecovery("", user);
    ASSERT_EQ(AppHelper.RecoverySlot.Running, 1);
    // Fatal on purpose: with the old process still in the slot, ReadRecord below would wait for a
    // record that never comes.
    ASSERT_NE(AppHelper.RecoverySlot.Process->Pid(), pid) << "an ended program gives its slot up";
    const Record second = ReadRecord();
    EXPECT_NE(second.pid, first.pid);
    // The empty name falls back to the user: 张三 in GBK is D5 C5 C8 FD. at() throws when no
    // argument arrived, where [] would read past the end.
    EXPECT_EQ(second.args.at(0), "/url=https://passport.velmora.example/findpwd.aspx?uname=%D5%C5%C8%FD")
        << "the logged-in user when none is given";

    AppHelper.StopPasswordRecovery();
    EXPECT_EQ(AppHelper.RecoverySlot.Running, 0);
    EXPECT_FALSE(Alive(second.pid));
}

TEST_F(Slots, RecoveryThatCannotStartOpensItsPageInTheBrowserWithoutAMessage)
{
    // The desktop's opener is a stand-in too: its first argument is the address.
    WriteStandIn("opener");
    // No qxfindpwd is written, so the recovery program cannot start and the call has to fall back
    // to the opener.
    SetShellOpener(folder.Path() + "opener");
    AppHelper.RunPasswordRecovery("", user);
    const Record opened = ReadRecord();
    // The opener outlasts this test's folder unless it is reset, so it is put back as soon as the
    // record is in, ahead of the checks.
    SetShellOpener("");
    EXPECT_EQ(opened.args, std::vector<std::string>{"https://passport.velmora.example/findpwd.aspx?uname=%D5%C5%C8%FD"});
    EXPECT_EQ(AppHelper.RecoverySlot.Running, 0);
    EXPECT_TRUE(Headless().Boxes().empty());
    std::ofstream(folder.Path() + "hold") << "\n";
}

// Sets up an empty page folder with only "js" inside, so each test starts without the script file
// and can watch it being created.
struct Skins : ::testing::Test {
    void SetUp() override
    {
        // Has to come before the PageFolder() calls, whose result is meant to lie in this test's
        // own folder.
        SetProgramFolderForTests(folder.Path());
        CreateFolders(PageFolder() + "js");
        file = PageFolder() + "js/JVelConfig.js";
    }
    void TearDown() override
    {
        // The steps a test registers may refer to its local variables, such as the log, which are
        // gone once the body returns. Clearing every step keeps AppHelper from calling into them
        // later.
        for (int i = 0; i < kSkinPageCount; ++i)
            AppHelper.SetSkinStep(static_cast<TSkinPage>(i), {});
        SetProgramFolderForTests("");
    }
    // Changes only the stored setting; the script file follows when ApplySkinToPages is called.
    void StoreSkin(const char* id) { TIniFile(folder.Path() + "conf.dat").WriteString("SYSTEM", "DefaultSkin", id); }
    // FF FE and the text as UTF-16LE.
    static std::string Utf16File(const std::string& gbk) { return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(gbk)); }

    TestFolder folder;
    std::string file;
};

TEST_F(Skins, TheScriptFileIsWrittenWhenMissingAndRewrittenForEveryChosenSkin)
{
    StoreSkin("lightgold");
    // With no skin chosen and no file yet, the file is made from the stored skin and an empty
    // title.
    EXPECT_EQ(AppHelper.ApplySkinToPages("", "", false), "lightgold");
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'lightgold';\nvar currtitle = '';"));

    StoreSkin("yellow");
    EXPECT_EQ(AppHelper.ApplySkinToPages("", "", false), "yellow");
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'lightgold';\nvar currtitle = '';"))
        << "an existing file is left as it is, whatever skin it names";

    // Two skins are in play: the return value is the stored "yellow", while the file gets the
    // chosen "black". The call does not return what it was given.
    EXPECT_EQ(AppHelper.ApplySkinToPages("black", "黑色", false), "yellow") << "the skin stored when called";
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'black';\nvar currtitle = '黑色';"));

    AppHelper.ApplySkinToPages("black", "it's \\ 黑", false);
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'black';\nvar currtitle = 'it\\'s \\\\ 黑';"));

    // A title that is not GBK, or a folder that is missing, is not reported.
    AppHelper.ApplySkinToPages("black", "\x81", false);
    // 0x81 alone is a GBK lead byte with nothing after it, so the conversion fails. The file must
    // still hold the text of the call before, neither emptied nor half written.
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'black';\nvar currtitle = 'it\\'s \\\\ 黑';"));
    std::filesystem::remove_all(folder.Path() + "L2Data");
    // The file can no longer be written, but the call must neither throw nor change its answer,
    // the stored skin.
    EXPECT_EQ(AppHelper.ApplySkinToPages("yellow", "黄色", true), "yellow");
}

TEST_F(Skins, OnlyTheFirstShownPageGetsTheStyle)
{
    StoreSkin("black");
    std::vector<std::string> log;
    // Builds a fake page from two callables: one says whether it is shown, the other logs the
    // script it is handed under the page's name. The log is held by reference, so it must outlive
    // the registered steps' use.
    auto page = [&](const char* name, bool shown) {
        return TPageSkinStep{[shown] { return shown; }, [&log, name](const AnsiString& script) {
                                 log.push_back(std::string(name) + ": " + script.str());
                             }};
    };
    AppHelper.SetSkinStep(spJrsd, page("Jrsd", false));
    AppHelper.SetSkinStep(spCzcl, page("Czcl", true));
    AppHelper.SetSkinStep(spGgxq, page("Ggxq", true));

    AppHelper.ApplySkinToPages("yellow", "黄色", true);
    // Jrsd is hidden and is passed over; Czcl is the first one shown and ends the search, so Ggxq
    // gets nothing although it is shown too.
    EXPECT_EQ(log, (std::vector<std::string>{"Czcl: freeChart();freePie();SetStyle('yellow','黄色','VelCzcl.html');"}));

    log.clear();
    // An empty step takes Czcl out, so the search moves on to Ggxq.
    AppHelper.SetSkinStep(spCzcl, {});
    AppHelper.ApplySkinToPages("lightgold", "浅金色", true);
    // The clean-up calls in front of SetStyle differ by page, here freeChartGGXQ() alone where
    // Czcl had freeChart() and freePie().
    EXPECT_EQ(log, (std::vector<std::string>{"Ggxq: freeChartGGXQ();SetStyle('lightgold','浅金色','VelGgxq.html');"}));

    // With no page shown the file still follows.
    log.clear();
    AppHelper.SetSkinStep(spGgxq, page("Ggxq", false));
    AppHelper.ApplySkinToPages("black", "黑色", true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ReadAll(file), Utf16File("var currskin  = 'black';\nvar currtitle = '黑色';"));

    log.clear();
    AppHelper.ApplySkinToPages("", "", false);
    EXPECT_TRUE(log.empty()) << "the frames' own call reaches no page";
}

TEST(SkinPages, TheTableKeepsThePagesInTheirOrder)
{
    // The table is indexed by the page constants, so an entry moved without its constant would
    // hand one page another page's file and script. These samples catch such a shift.
    EXPECT_STREQ(kSkinPages[spJrsd].pageFile, "Jrsd.html");
    EXPECT_STREQ(kSkinPages[spHdjlb].pageFile, "VelHdjlb.html");
    EXPECT_STREQ(kSkinPages[spZcglq].pageFile, "VelZcglq.html");
    EXPECT_STREQ(kSkinPages[spZcglq].scriptBefore, "freeChart();");
}

// Builds one title row. The flag is a signed 32-bit number so that a test can also store values
// such as -1.
CLSNewsTitlesData Title(uint32_t id, int32_t flag, const char* title, const char* date)
{
    CLSNewsTitlesData t;
    t.id = id;
    t.flag = flag;
    t.title = title;
    t.date = date;
    return t;
}

// The members of element i of a JSON array text, as GBK.
std::string Member(const AnsiString& json, int i, const char* key)
{
    Json::Value root;
    Json::Reader reader;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. A missing key reads as an empty string and shows up as a mismatch in the caller.
    EXPECT_TRUE(reader.parse(json.str(), root)) << json.str();
    // JSON text is UTF-8, while the expected literals are compared as GBK, hence the conversion.
    return Utf8ToGbk(root[i][key].asString());
}

// Tests assert this count before they pick elements with Member.
int Size(const AnsiString& json)
{
    Json::Value root;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(json.str(), root)) << json.str();
    return static_cast<int>(root.size());
}

// KSVar is one store for the whole process, so the classes used here are emptied after each test;
// leftovers would break the test that expects an empty store.
struct NewsTexts : ::testing::Test {
    void TearDown() override
    {
        for (uint32_t cls : {102u, 103u, 104u, 605u})
            KSVar.ReplaceNewsTitles(cls, {});
    }
    void Fill()
    {
        // The three flags 1, 0 and -1 exercise the flag rule, and the second title holds the
        // characters that HTML needs escaped.
        KSVar.ReplaceNewsTitles(102, {Title(5531, 1, "沪指收涨", "2026-03-02"), Title(5532, 0, "A&B<'x'>", "2026-03-01"),
                                         Title(5533, -1, "第三条", "2026-02-27")});
        KSVar.ReplaceNewsTitles(103, {Title(7001, 1, "别的类", "2026-03-02")});
        KSVar.ReplaceNewsTitles(605, {Title(1, 0, "今日", ""), Title(2, 0, "快讯", ""), Title(3, 0, "要闻", "")});
        // Only 5531 gets content, so 5532 stands for a title whose text has not arrived.
        KSVar.UpdateNewsDetail(102, 5531, "正文", "", "2026-03-02", 0, 1, 1);
    }
};

TEST_F(NewsTexts, AnEmptyStoreGivesTheEmptyScriptStringOrNothing)
{
    // Both start with values no lookup would give, so the last two checks can tell "left alone"
    // from "set to zero or empty".
    char archive = 'x';
    AnsiString id = "keep";
    // The result is two quote characters, an empty script string, so it can be placed in a script
    // as a value where no JSON exists.
    EXPECT_EQ(GetNewsListJson(102, -1, false), "''");
    EXPECT_EQ(GetNewsListJson(102, -1, true), "''");
    EXPECT_EQ(GetNewsTitlesText(605, -1), "");
    EXPECT_EQ(GetNewsDetailJson(102, 5531, archive, true), "''");
    EXPECT_EQ(GetNewsDetailJson(102, 5531, archive, false), "") << "pasted into a quoted argument: empty";
    EXPECT_EQ(GetLatestNewsDetailJson(102, id), "''");
    EXPECT_EQ(archive, 'x');
    EXPECT_EQ(id, "keep");
}

TEST_F(NewsTexts, TheListIsStyledJsonOfTheClassInStoreOrder)
{
    Fill();
    KSVar.ReplaceNewsTitles(104, {Title(9, 1, "Q", "2026-01-05")});
    // The whole text is compared to fix the layout: three-space indents, keys in sorted order and
    // a newline at the end. The id joins class and item, 104 and 9, as "104_9".
    EXPECT_EQ(GetNewsListJson(104, -1, false),
        "[\n   {\n      \"_D\" : \"2026-01-05\",\n      \"_F\" : \"1\",\n      \"_ID\" : \"104_9\",\n"
        "      \"_T\" : \"Q\"\n   }\n]\n");

    const AnsiString all = GetNewsListJson(102, -1, false);
    ASSERT_EQ(Size(all), 3);
    EXPECT_EQ(Member(all, 0, "_ID"), "102_5531");
    EXPECT_EQ(Member(all, 0, "_T"), "沪指收涨");
    EXPECT_EQ(Member(all, 0, "_F"), "1");
    EXPECT_EQ(Member(all, 1, "_F"), "0");
    EXPECT_EQ(Member(all, 2, "_F"), "0") << "only a flag byte of 1 counts";
    EXPECT_EQ(Member(all, 2, "_D"), "2026-02-27");
    // 沪 is U+6CAA and the first non-ASCII character in the list, so the first escape found has to
    // be its own.
    EXPECT_EQ(all.Pos("\\u"), all.Pos("\\u6caa")) << "non-ASCII as unicode escapes";

    EXPECT_EQ(Size(GetNewsListJson(102, 1, false)), 1);
    // A count of 0 gives all three rows, as -1 does, and not an empty list.
    EXPECT_EQ(Size(GetNewsListJson(102, 0, false)), 3);

    const AnsiString links = GetNewsListJson(102, 2, true);
    ASSERT_EQ(Size(links), 2);
    // With links on, the title A&B<'x'> is escaped before it goes between the tags, so its own <
    // cannot open a tag. The link target carries class and item number.
    EXPECT_EQ(Member(links, 1, "_ID"), "<a href='$NEWS_102_5532'>A&amp;B&lt;&#39;x&#39;&gt;</a>");
    // In link form both members hold the same anchor, so the bare "102_5532" id is not available
    // there.
    EXPECT_EQ(Member(links, 1, "_T"), Member(links, 1, "_ID"));
    EXPECT_EQ(Member(links, 0, "_T"), "<a href='$NEWS_102_5531'>沪指收涨</a>");
}

TEST_F(NewsTexts, TitlesTextDetailsAndTheLatestItem)
{
    Fill();
    // Titles are joined in store order with nothing between them; the count of 2 below drops the
    // third.
    EXPECT_EQ(GetNewsTitlesText(605, -1), "今日快讯要闻");
    EXPECT_EQ(GetNewsTitlesText(605, 2), "今日快讯");

    char archive = 0;
    const AnsiString detail = GetNewsDetailJson(102, 5531, archive, true);
    ASSERT_EQ(Size(detail), 1);
    EXPECT_EQ(Member(detail, 0, "_T"), "沪指收涨");
    EXPECT_EQ(Member(detail, 0, "_C"), "正文");
    EXPECT_EQ(Member(detail, 0, "_D"), "2026-03-02");
    EXPECT_EQ(archive, 1);
    // The 7 proves that the next call writes the variable: a title that is found sets it to 0 even
    // without content, while a title that is not found leaves it alone.
    archive = 7;
    EXPECT_EQ(GetNewsDetailJson(102, 5532, archive, false), "") << "stored without content yet";
    EXPECT_EQ(archive, 0);
    // With the last argument false the bare content comes back instead of a JSON array.
    EXPECT_EQ(GetNewsDetailJson(102, 5531, archive, false), "正文");
    // Item 5531 exists only in class 102, so the lookup must match the class as well as the
    // number.
    EXPECT_EQ(GetNewsDetailJson(103, 5531, archive, true), "''") << "another class";

    AnsiString id;
    const AnsiString latest = GetLatestNewsDetailJson(102, id);
    // The id is handed back as the bare number, without the "102_" prefix used in the list.
    EXPECT_EQ(id, "5531");
    EXPECT_EQ(Member(latest, 0, "_C"), "正文");
}

// The builders fill pages from inside reply and load handlers: none runs
// the loop, so a message already queued (a reply, a switch, a paint) waits
// until the fill is done and reads the store as it then is.
TEST_F(NewsTexts, NoBuilderHandlesTheMessagesWaitingWhenItIsCalled)
{
    KSVar.ReplaceNewsTitles(104, {Title(1, 0, "early", "2026-03-02")});
    int handled = 0;
    // Handling the message puts a "late" row into the store, so a builder that ran the loop would
    // give itself away both by the counter and by its text.
    const HWND window = CreateMessageWindow([&](UINT, WPARAM, LPARAM) {
        ++handled;
        KSVar.ReplaceNewsTitles(104, {Title(2, 0, "late", "2026-03-03"), Title(1, 0, "early", "2026-03-02")});
    });
    char archive = 0;
    AnsiString id;
    const struct {
        const char* builder;
        std::function<AnsiString()> call;
    } builders[] = {
        {"GetNewsListJson", [] { return GetNewsListJson(104, -1, false); }},
        {"GetNewsTitlesText", [] { return GetNewsTitlesText(104, 0); }},
        {"GetNewsDetailJson", [&] { return GetNewsDetailJson(104, 1, archive, true); }},
        {"GetLatestNewsDetailJson", [&] { return GetLatestNewsDetailJson(104, id); }},
    };
    for (const auto& b : builders) {
        // Posting only queues the message; it is handled when something runs the loop.
        ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
        const AnsiString text = b.call();
        EXPECT_EQ(handled, 0) << b.builder;
        EXPECT_NE(text.str().find("early"), std::string::npos) << b.builder;
        EXPECT_EQ(text.str().find("late"), std::string::npos) << b.builder << ": the queued reply ran inside";
        // Uses up the message posted for this builder, which would otherwise still be queued for
        // the next one. Its handler raises the counter and changes the store, so both are put back
        // before the next round.
        ProcessMessages();
        handled = 0;
        KSVar.ReplaceNewsTitles(104, {Title(1, 0, "early", "2026-03-02")});
    }
    // The last builder took its id from the store as it was before the message; had "late" been
    // in, its row 2 would have stood first.
    EXPECT_EQ(id, "1");
    // The handler holds references to locals of this test, so the window must go before they do.
    DestroyMessageWindow(window);
}

}  // namespace
