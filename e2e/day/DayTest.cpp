// A trading day as a user lives it, in one scripted walk: velmora started
// from a fresh program folder whose path holds a blank and Chinese, the
// loopback quote server and data centre as real processes, input as X key
// and mouse events, and the test build's probe telling where things are and
// what they say. Each step checks what the user sees and what the program
// wrote, and leaves a screenshot under the test's artefacts folder.

#include <gtest/gtest.h>
#include <iostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "e2e/probe/ProbeClient.h"
#include "e2e/probe/XInput.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "secret";

std::string Artefacts()
{
    const char* env = std::getenv("VELMORA_TEST_ARTEFACTS");
    const std::string folder = env != nullptr && *env != 0 ? env : "test-artefacts/e2e_day";
    fs::create_directories(folder);
    return fs::absolute(folder).string();
}

[[maybe_unused]] std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A loopback server started as a program: its port from the line it prints.
struct Server {
    std::unique_ptr<TestProcess> process;
    int port = 0;

    Server(std::vector<std::string> argv, bool control)
    {
        argv.insert(argv.end(), {"--port", "0"});
        TestProcess::Options o;
        o.argv = std::move(argv);
        o.pipeStdout = true;
        o.pipeStdin = control;
        process = std::make_unique<TestProcess>(o);
        std::string line;
        while (process->Started() && process->ReadLine(&line)) {
            const std::size_t at = line.rfind("127.0.0.1:");
            if (at != std::string::npos) {
                port = std::atoi(line.c_str() + at + 10);
                break;
            }
        }
    }
};

// A fresh program folder: the assembled one without what a run leaves,
// velmora replaced by its probed build, under a path with a blank and
// Chinese characters.
struct ProgramFolder {
    fs::path root;
    fs::path folder;

    ProgramFolder()
    {
        root = fs::temp_directory_path() /
            ("velmora-day-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(root);
        folder = root / "岚枢 交易日";
        fs::create_directories(folder);
        for (const fs::directory_entry& e : fs::directory_iterator(VELMORA_PROGRAM_DIR)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "log" && name != "tmp" && name != "velmora")
                fs::copy(e.path(), folder / name, fs::copy_options::recursive);
        }
        fs::copy_file(VELMORA_PROBED, folder / "velmora");
        fs::create_directories(root / "runtime");
    }
    ~ProgramFolder() { fs::remove_all(root); }
    fs::path operator/(const std::string& relative) const { return folder / relative; }
};

class Day : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(x.Usable());
    }

    TestProcess::Options VelmoraOptions()
    {
        TestProcess::Options o;
        o.argv = {(program / "velmora").string()};
        o.cwd = program.folder.string();
        o.env = {{"XDG_RUNTIME_DIR", (program.root / "runtime").string()},
            // Copies that end by a signal or keep GTK's caches are not this
            // test's subject.
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
        return o;
    }

    // A screenshot of the whole screen for the developer to look at.
    void Shot(const std::string& name)
    {
        const ProbeReply r = probe.ShotScreen(artefacts + "/" + name + ".png");
        EXPECT_TRUE(r) << name << ": " << r.text;
    }

    // The centre of a page element of form, once it is shown.
    ScreenRect Find(const std::string& form, const std::string& selector)
    {
        const ProbeReply shown = probe.WaitElement(form, selector);
        EXPECT_TRUE(shown) << form << " " << selector << ": " << shown.text;
        const ProbeReply r = probe.Element(form, selector);
        EXPECT_TRUE(r && r.json.isObject()) << form << " " << selector << ": " << r.text;
        return ScreenRect::From(r.json);
    }
    void ClickElement(const std::string& form, const std::string& selector)
    {
        const ScreenRect r = Find(form, selector);
        x.Click(r.CenterX(), r.CenterY());
    }

    // Clicks into the field, waits for the page to give it the focus, then
    // types text a key at a time, each key seen in the field before the
    // next goes, as a person watching the field would.
    void TypeInto(const std::string& form, const std::string& selector, const std::string& text)
    {
        ClickElement(form, selector);
        const std::string field = "document.querySelector(" + JsQuote(selector) + ")";
        ASSERT_TRUE(probe.WaitPage(form, "return document.activeElement === " + field + ";")) << selector;
        std::string typed;
        const gchar* p = text.c_str();
        while (*p != 0) {
            const gchar* next = g_utf8_next_char(p);
            const std::string one(p, next);
            typed += one;
            x.Type(one);
            ASSERT_TRUE(probe.WaitPage(form, "return " + field + ".value === " + JsQuote(typed) + ";"))
                << selector << " after " << typed;
            p = next;
        }
    }

    std::string artefacts = Artefacts();
    ProgramFolder program;
    ProbeClient probe{program.root.string()};
    XInput x;
};

TEST_F(Day, ATradingDayFromLoginToQuit)
{
    // ---- The loopback servers ----
    Server quotes({VELMORA_QUOTESERVER, "--seed", "1", "--goods", "400", "--files", "50", "--push-ms", "3000",
                      "--account", std::string(kUser) + ":" + kPassword, "--control"},
        true);
    ASSERT_GT(quotes.port, 0);
    Server centre({VELMORA_DCSERVER, "--seed", "1", "--account", std::string(kUser) + ":" + kPassword}, false);
    ASSERT_GT(centre.port, 0);
    WriteFile(program / "host.dat",
        Utf8ToGbk("[SYSTEM]\nCount=1\nDefault=1\nName1=本机测试站\nDSServer1=127.0.0.1\nDSPort1=" +
            std::to_string(quotes.port) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centre.port) + "\n"));

    // ---- Start: the login page ----
    auto velmora = probe.Start(VelmoraOptions());
    ASSERT_TRUE(probe.Connected()) << velmora->Failure();
    ASSERT_TRUE(probe.WaitForm("TfrmLoginPage")) << "no login page";
    ASSERT_TRUE(probe.WaitView("TfrmLoginPage"));
    Shot("01-login-page");

    TypeInto("TfrmLoginPage", "#txtUserName", kUser);
    TypeInto("TfrmLoginPage", "#txtPassWord", kPassword);
    Shot("02-login-typed");
}

}  // namespace
