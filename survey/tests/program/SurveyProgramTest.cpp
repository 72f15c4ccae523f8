// qxsurvey as the main program starts it, on a display of its own, against
// the loopback web server: the post it sends, the commands that end it, a
// second start, and the window photographed for the developer to look at.
// Every wait is on an event: the server's record of a request, the
// program's end, the window's mapping.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/GtkBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "shell/tests/program/RunningProgram.h"
#include "shell/tests/program/XWatcher.h"
#include "tools/quoteserver/ServerKey.h"
#include "tools/webserver/WebServer.h"

namespace fs = std::filesystem;

namespace {

// Whether the screen's middle, where the survey window is centred, shows
// anything but the black of the bare screen.
bool MiddleDrawn()
{
    const TRect screen = WholeScreen();
    const TColor middle = ScreenPixel(screen.Width() / 2, screen.Height() / 2);
    return middle != clNone && middle != RGB(0, 0, 0);
}

// The other process paints the page into its window when its compositor
// gets to it; each look is one round trip to the X server, which lets it
// work meanwhile. The count only bounds a page that never comes: the
// photograph is then taken as it is, for the developer to see.
void WaitUntilMiddleDrawn()
{
    for (int look = 0; look < 20000 && !MiddleDrawn(); ++look)
        g_main_context_iteration(nullptr, FALSE);
}

// The browser posts percent escapes in upper case; the program writes them in
// lower case.
std::string Unescape(std::string text)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"%3d", "="}, {"%2b", "+"}, {"%2f", "/"},
             {"%3D", "="}, {"%2B", "+"}, {"%2F", "/"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<uint8_t> Base64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t v = digits.find(c);
        if (v == std::string::npos)
            break;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// The value of field in a form body; "" when it is missing.
std::string Field(const std::string& body, const std::string& field)
{
    const std::string key = field + "=";
    std::size_t at = 0;
    while (at <= body.size()) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        if (body.compare(at, key.size(), key) == 0)
            return body.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return "";
}

// What qxsurvey needs of the program folder, copied (the program finds its
// folder through its own path), with conf.dat naming the survey page.
struct SurveyProgram : ::testing::Test {
    static void SetUpTestSuite() { gtk_init_check(nullptr, nullptr); }
    void SetUp() override
    {
        if (gdk_display_get_default() == nullptr)
            GTEST_SKIP() << "no display";
        const fs::path from = VELMORA_PROGRAM_DIR;
        const fs::path to = folder.Path();
        fs::copy(from / "qxsurvey", to / "qxsurvey");
        fs::copy(from / "public.pem", to / "public.pem");
        fs::copy(from / "skin", to / "skin", fs::copy_options::recursive);
        fs::create_directories(runtime.Path());
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        server.SetRecordObserver([] { g_main_context_wakeup(nullptr); });
    }
    void WriteConf(std::uint16_t port)
    {
        std::ofstream conf(folder.Path() + "conf.dat", std::ios::binary);
        conf << "[SYSTEM]\r\nDefaultSkin=black\r\nPageSatisfactionSurvey=http://127.0.0.1:" << port << "/survey\r\n";
    }
    std::string Program() const { return folder.Path() + "qxsurvey"; }
    bool Seen(const std::string& path, std::size_t count = 1) const
    {
        std::size_t n = 0;
        for (const THttpRequest& r : server.Requests())
            n += r.path == path;
        return n >= count;
    }
    THttpRequest First(const std::string& path) const
    {
        for (const THttpRequest& r : server.Requests())
            if (r.path == path)
                return r;
        return {};
    }

    TestFolder folder;
    TestFolder runtime;
    CLoopbackWebServer server;
};

const std::vector<std::string> kArgs = {"1133", "alice", "black", "丙款"};
// The caption of the thanks box: the survey's title of these arguments.
const std::string kThanksCaption = "岚枢 丙款 满意度调查";

// "$BTN_OK" thanks the user before the program ends: the box comes up over
// the survey window and holds the program until the user closes it, as the
// user does here with Escape. With a name, the screen is photographed
// first.
void ReadTheThanks(XWatcher& x, RunningProgram& survey, const char* shot)
{
    ASSERT_TRUE(PumpUntil([&] { return survey.Ended() || x.Mapped(kThanksCaption) != 0; }, kProgramStepLimitMs));
    ASSERT_FALSE(survey.Ended()) << "it ended without a word";
    const unsigned long box = x.Mapped(kThanksCaption);
    if (shot != nullptr) {
        WaitUntilMiddleDrawn();
        EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath(shot)));
    }
    x.PressEscape(box);
}

TEST_F(SurveyProgram, PostsTheEncryptedUserShowsThePageAndASecondStartEndsWith1)
{
    ASSERT_TRUE(server.Start());
    WriteConf(server.Port());
    XWatcher x;
    ASSERT_TRUE(x.Usable());

    RunningProgram first(Program(), kArgs);
    ASSERT_TRUE(PumpUntil([&] { return first.Ended() || Seen("/shown"); }, kProgramStepLimitMs)) << first.Stderr();
    ASSERT_FALSE(first.Ended()) << first.Stderr();
    ASSERT_TRUE(PumpUntil([&] { return x.Mapped("满意度调查") != 0; }, kProgramStepLimitMs));
    WaitUntilMiddleDrawn();
    EXPECT_TRUE(MiddleDrawn());
    EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath("qxsurvey-page.png")));

    const THttpRequest post = First("/survey");
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.query, post.body) << "the same text in the address and the body";
    EXPECT_EQ(Field(post.body, "pid"), "1133");
    const std::string user = Field(post.body, "user");
    ASSERT_FALSE(user.empty()) << post.body;
    EXPECT_EQ(user.find_first_of("=+/"), std::string::npos) << "escaped for the form: " << user;
    CServerKey key(std::string(VELMORA_TEST_KEYS_DIR) + "/credential_private.pem");
    ASSERT_TRUE(key.IsReady());
    CServerKey::Bytes plain;
    ASSERT_TRUE(key.OpenType2(Base64(Unescape(user)), &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "alice");

    // Another edition's survey runs beside it and comes on top.
    const unsigned long firstWindow = x.Mapped("满意度调查");
    RunningProgram other(Program(), {"1131", "bob", "black", "甲款"});
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto windows = x.Stacked("满意度调查");
            return other.Ended() || (windows.size() == 2 && windows.back() != firstWindow);
        },
        kProgramStepLimitMs))
        << other.Stderr();
    EXPECT_FALSE(other.Ended()) << other.Stderr();

    // The first edition again: it raises the first window over the other,
    // ends with 1 and shows nothing.
    RunningProgram second(Program(), kArgs);
    ASSERT_TRUE(PumpUntil([&] { return second.Ended(); }, kProgramStepLimitMs));
    EXPECT_EQ(second.ExitCode(), 1) << second.Stderr();
    EXPECT_FALSE(first.Ended());
    EXPECT_TRUE(PumpUntil(
        [&] {
            const auto windows = x.Stacked("满意度调查");
            return !windows.empty() && windows.back() == firstWindow;
        },
        kProgramStepLimitMs))
        << "the first window is raised";
    EXPECT_EQ(x.Stacked("满意度调查").size(), 2u);
    EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath("qxsurvey-second-start.png")));
    // The other edition's window may stand before its post has reached the
    // server: its post is waited for, then the posts are counted.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const THttpRequest& r : server.Requests())
                if (r.path == "/survey" && Field(r.body, "pid") == "1131")
                    return true;
            return false;
        },
        kProgramStepLimitMs))
        << "the other edition posts too";
    std::vector<std::string> posts;
    for (const THttpRequest& r : server.Requests())
        if (r.path == "/survey")
            posts.push_back(Field(r.body, "pid"));
    EXPECT_EQ(posts, (std::vector<std::string>{"1133", "1131"})) << "the refused start posted nothing";
}

TEST_F(SurveyProgram, TheWindowWearsItsSkinFromEdgeToEdgeInEachSkin)
{
    ASSERT_TRUE(server.Start());
    // The caption strip's colour in each skin: that of its dialog_top.
    const struct {
        const char* skin;
        TColor caption;
    } skins[] = {{"black", RGB(24, 24, 28)}, {"yellow", RGB(40, 34, 10)}, {"lightgold", RGB(218, 205, 148)}};
    for (const auto& s : skins) {
        {
            std::ofstream conf(folder.Path() + "conf.dat", std::ios::binary);
            conf << "[SYSTEM]\r\nDefaultSkin=" << s.skin << "\r\nPageSatisfactionSurvey=http://127.0.0.1:"
                 << server.Port() << "/survey\r\n";
        }
        XWatcher x;
        ASSERT_TRUE(x.Usable());
        const std::size_t shownBefore = [&] {
            std::size_t n = 0;
            for (const THttpRequest& r : server.Requests())
                n += r.path == "/shown";
            return n;
        }();
        RunningProgram survey(Program(), kArgs);
        ASSERT_TRUE(PumpUntil([&] { return survey.Ended() || Seen("/shown", shownBefore + 1); }, kProgramStepLimitMs))
            << survey.Stderr();
        ASSERT_TRUE(PumpUntil([&] { return x.Mapped("满意度调查") != 0; }, kProgramStepLimitMs));
        // The page's white card covers the screen's middle once it is drawn;
        // the count only bounds a page that never comes.
        const TRect screen = WholeScreen();
        for (int look = 0; look < 20000 && ScreenPixel(screen.Width() / 2, screen.Height() / 2) != clWhite; ++look)
            g_main_context_iteration(nullptr, FALSE);
        EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath(std::string("qxsurvey-") + s.skin + ".png")));
        // The window is centred on the screen, 690 by 380; the strip is its
        // top 26 rows, left of the caption buttons.
        const int left = (screen.Width() - 690) / 2, top = (screen.Height() - 380) / 2;
        for (const int x0 : {left + 300, left + 500})
            for (const int y0 : {top + 2, top + 13, top + 24})
                EXPECT_EQ(ScreenPixel(x0, y0), s.caption) << s.skin << " at " << x0 - left << "," << y0 - top;
    }
}

TEST_F(SurveyProgram, ThePageCommandsEndItWithCode0)
{
    for (const char* press : {"$BTN_OK", "$btn_close"}) {
        CLoopbackWebServer pressing;
        pressing.SetRecordObserver([] { g_main_context_wakeup(nullptr); });
        pressing.SetPress(press);
        ASSERT_TRUE(pressing.Start());
        WriteConf(pressing.Port());
        XWatcher x;
        ASSERT_TRUE(x.Usable());
        RunningProgram survey(Program(), kArgs);
        if (std::string(press) == "$BTN_OK")
            ReadTheThanks(x, survey, "qxsurvey-thanks.png");
        ASSERT_TRUE(PumpUntil([&] { return survey.Ended(); }, kProgramStepLimitMs)) << press;
        EXPECT_EQ(survey.ExitCode(), 0) << press << survey.Stderr();
        bool pressed = false;
        for (const THttpRequest& r : pressing.Requests())
            pressed = pressed || r.path.find('$') != std::string::npos;
        EXPECT_FALSE(pressed) << press << ": the command never reaches the server";
        EXPECT_TRUE(pressing.Requests().size() >= 2) << "the post and the page's beacon";
    }
}

TEST_F(SurveyProgram, EnterOnTheFocusedLinkOfThePageEndsItWithCode0)
{
    ASSERT_TRUE(server.Start());
    WriteConf(server.Port());
    XWatcher x;
    ASSERT_TRUE(x.Usable());
    RunningProgram survey(Program(), kArgs);
    ASSERT_TRUE(PumpUntil([&] { return survey.Ended() || Seen("/shown"); }, kProgramStepLimitMs)) << survey.Stderr();
    ASSERT_FALSE(survey.Ended()) << survey.Stderr();
    ASSERT_TRUE(PumpUntil([&] { return x.Mapped("满意度调查") != 0; }, kProgramStepLimitMs));
    const unsigned long window = x.Mapped("满意度调查");
    // The window takes the keyboard, as a window manager would give it; the
    // first Tab brings it into the browser, the second to the page's first
    // link ("提交", ending in "$BTN_OK"), and Enter follows the link.
    x.Focus(window);
    x.Press(GDK_KEY_Tab);
    x.Press(GDK_KEY_Tab);
    x.Press(GDK_KEY_Return);
    ReadTheThanks(x, survey, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return survey.Ended(); }, kProgramStepLimitMs));
    EXPECT_EQ(survey.ExitCode(), 0) << survey.Stderr();
    for (const THttpRequest& r : server.Requests())
        EXPECT_EQ(r.path.find('$'), std::string::npos) << r.path << ": the command never reaches the server";
}

// A host that takes the post and never answers: the window waits.
class SilentServer : public CLoopbackServer {
public:
    ~SilentServer() override { Stop(); }
    std::function<void()> onBytes;

protected:
    std::size_t OnBytes(int, std::string_view in, TReply*) override
    {
        if (onBytes)
            onBytes();
        return in.size();
    }
};

TEST_F(SurveyProgram, WaitsWithItsLoadingPanelUntilThePageComes)
{
    bool asked = false;
    SilentServer silent;
    silent.onBytes = [&asked] {
        asked = true;
        g_main_context_wakeup(nullptr);
    };
    ASSERT_TRUE(silent.Start());
    WriteConf(silent.Port());
    XWatcher x;
    ASSERT_TRUE(x.Usable());
    RunningProgram survey(Program(), kArgs);
    ASSERT_TRUE(
        PumpUntil([&] { return survey.Ended() || (asked && x.Mapped("满意度调查") != 0); }, kProgramStepLimitMs));
    EXPECT_FALSE(survey.Ended()) << survey.Stderr();
    EXPECT_TRUE(SaveScreenRect(WholeScreen(), ArtefactPath("qxsurvey-loading.png")));
}

TEST_F(SurveyProgram, ArgumentsItRefusesEndItWithCode0AndNoRequest)
{
    ASSERT_TRUE(server.Start());
    WriteConf(server.Port());
    const std::vector<std::vector<std::string>> starts = {
        {"0", "alice", "black", ""}, {"1133", "alice", "black"}, {"abc", "alice", "black", "丙款"}};
    for (const auto& args : starts) {
        RunningProgram survey(Program(), args);
        ASSERT_TRUE(PumpUntil([&] { return survey.Ended(); }, kProgramStepLimitMs));
        EXPECT_EQ(survey.ExitCode(), 0) << args[0] << survey.Stderr();
    }
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace

namespace {

TEST_F(SurveyProgram, TwoStartsTogetherLeaveOneRunning)
{
    ASSERT_TRUE(server.Start());
    WriteConf(server.Port());
    RunningProgram a(Program(), kArgs);
    RunningProgram b(Program(), kArgs);
    ASSERT_TRUE(PumpUntil([&] { return a.Ended() || b.Ended(); }, kProgramStepLimitMs));
    RunningProgram& ended = a.Ended() ? a : b;
    RunningProgram& running = a.Ended() ? b : a;
    EXPECT_EQ(ended.ExitCode(), 1) << ended.Stderr();
    ASSERT_TRUE(PumpUntil([&] { return running.Ended() || Seen("/shown"); }, kProgramStepLimitMs)) << running.Stderr();
    EXPECT_FALSE(running.Ended()) << running.Stderr();
    std::size_t posts = 0;
    for (const THttpRequest& r : server.Requests())
        posts += r.path == "/survey";
    EXPECT_EQ(posts, 1u);
}

TEST_F(SurveyProgram, WithoutItsKeyItEndsWith1AndSaysWhy)
{
    ASSERT_TRUE(server.Start());
    WriteConf(server.Port());
    fs::remove(folder.Path() + "public.pem");
    RunningProgram survey(Program(), kArgs);
    ASSERT_TRUE(PumpUntil([&] { return survey.Ended(); }, kProgramStepLimitMs));
    EXPECT_EQ(survey.ExitCode(), 1);
    EXPECT_NE(survey.Stderr().find("public.pem"), std::string::npos) << survey.Stderr();
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
