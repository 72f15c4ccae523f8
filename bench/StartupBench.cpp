// velmora's start as a user meets it, in one run, each figure beside a bare
// WebKitGTK window (bench_bare_login_window) loading the same login page
// from the same program folder:
//   - from the start of the process to the login page shown;
//   - from the login button to the main window shown with its first page;
//   - the resident memory of velmora and its web processes after a day's
//     work (20,000 goods, both links up, every page visited), beside that
//     of the bare window and its web processes with the page shown.
// One run; compare the figures of a line, not runs (the machine is noisy).
// velmora runs as its probed test build, driven through X input like a
// user's; the loopback quote server and data centre run as programs. Needs a
// display:  scripts/with-xvfb build/release/bench/bench_StartupBench

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/probe/ProbeClient.h"
#include "e2e/probe/XInput.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "secret";
constexpr unsigned kLimitMs = 300000;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The parent of every process, from /proc/<pid>/stat.
std::vector<std::pair<int, int>> Parents()
{
    std::vector<std::pair<int, int>> out;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFileBytes(e.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
            out.emplace_back(std::atoi(name.c_str()), ppid);
    }
    return out;
}

// Resident kilobytes of pid and of every process below it.
long TreeRssKb(int pid, int* processes)
{
    const auto parents = Parents();
    std::set<int> tree{pid};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [child, parent] : parents)
            if (tree.count(parent) != 0 && tree.insert(child).second)
                grown = true;
    }
    long kb = 0;
    for (int p : tree) {
        std::istringstream status(ReadFileBytes(fs::path("/proc") / std::to_string(p) / "status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                kb += std::atol(line.c_str() + 6);
    }
    *processes = static_cast<int>(tree.size());
    return kb;
}

// The pid of the process running the program file exe.
int PidOf(const fs::path& exe)
{
    std::error_code ec;
    for (const auto& [pid, parent] : Parents())
        if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == exe)
            return pid;
    return 0;
}

// A loopback server started as a program; its port from the line it prints.
struct Server {
    std::unique_ptr<TestProcess> process;
    int port = 0;

    explicit Server(std::vector<std::string> argv)
    {
        argv.insert(argv.end(), {"--port", "0"});
        TestProcess::Options o;
        o.argv = std::move(argv);
        o.pipeStdout = true;
        process = std::make_unique<TestProcess>(o);
        std::string line;
        while (process->Started() && process->ReadLine(&line, kLimitMs)) {
            const std::size_t at = line.rfind("127.0.0.1:");
            if (at != std::string::npos) {
                port = std::atoi(line.c_str() + at + 10);
                break;
            }
        }
    }
};

// A program folder of the bench's own: the assembled one, velmora replaced
// by its probed build, the servers in host.dat and the risk tips already
// accepted (they are a dialog of their own, not the start).
struct ProgramFolder {
    fs::path root = fs::temp_directory_path() / ("velmora-startup-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::path folder = root / "program";

    ProgramFolder(int quotePort, int centrePort)
    {
        fs::remove_all(root);
        fs::create_directories(folder);
        for (const fs::directory_entry& e : fs::directory_iterator(VELMORA_PROGRAM_DIR)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "log" && name != "velmora")
                fs::copy(e.path(), folder / name, fs::copy_options::recursive);
        }
        fs::copy_file(VELMORA_PROBED, folder / "velmora");
        fs::create_directories(root / "runtime");
        WriteFileBytes(folder / "host.dat",
            Utf8ToGbk("[SYSTEM]\nCount=1\nDefault=1\nName1=\xE6\x9C\xAC\xE6\x9C\xBA\nDSServer1=127.0.0.1\nDSPort1=" +
                std::to_string(quotePort) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centrePort) + "\n"));
        std::string conf = ReadFileBytes(folder / "conf.dat");
        for (const char* key : {"TipsOncePop=0", "TipsAccept=0"}) {
            const std::size_t at = conf.find(key);
            if (at != std::string::npos)
                conf[at + std::string(key).size() - 1] = '1';
        }
        WriteFileBytes(folder / "conf.dat", conf);
    }
    ~ProgramFolder() { fs::remove_all(root); }
};

// The bare window: started, shown, and kept open until Close.
struct BareWindow {
    GPid pid = 0;
    int in = -1;
    FILE* out = nullptr;
    bool exited = false;

    // Starts it on uri and waits for its "shown"; the seconds that took.
    double Show(const std::string& uri)
    {
        gchar* argv[] = {const_cast<gchar*>(VELMORA_BARE_WINDOW), const_cast<gchar*>(uri.c_str()), nullptr};
        int outFd = -1;
        const Clock::time_point start = Clock::now();
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &in,
                &outFd, nullptr, nullptr))
            return -1;
        out = fdopen(outFd, "r");
        char line[64] = {};
        if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr || std::string(line) != "shown\n")
            return -1;
        return Seconds(start);
    }
    void Close()
    {
        if (pid == 0)
            return;
        g_close(in, nullptr);
        g_child_watch_add(pid, [](GPid, gint, gpointer self) { static_cast<BareWindow*>(self)->exited = true; }, this);
        while (!exited)
            g_main_context_iteration(nullptr, TRUE);
        g_spawn_close_pid(pid);
        if (out != nullptr)
            std::fclose(out);
        pid = 0;
    }
    ~BareWindow() { Close(); }
};

void Fail(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

void StartUp(benchmark::State& state)
{
    for (auto _ : state) {
        if (std::getenv("DISPLAY") == nullptr)
            return Fail(state, "no display: run it under scripts/with-xvfb");
        XInput x;
        if (!x.Usable())
            return Fail(state, "the display takes no X input");
        const std::string account = std::string(kUser) + ":" + kPassword;
        Server quotes({VELMORA_QUOTESERVER, "--seed", "1", "--goods", "20000", "--files", "50", "--push-ms", "3000",
            "--account", account});
        Server centre({VELMORA_DCSERVER, "--seed", "1", "--account", account});
        if (quotes.port == 0 || centre.port == 0)
            return Fail(state, "the loopback servers did not start");
        ProgramFolder program(quotes.port, centre.port);
        gchar* uri = g_filename_to_uri((program.folder / "L2Data/html/VelLogin.html").c_str(), nullptr, nullptr);
        const std::string loginUri = uri != nullptr ? uri : "";
        g_free(uri);

        // The bare window once for the disk's caches, then the baseline.
        {
            BareWindow warm;
            if (warm.Show(loginUri) < 0)
                return Fail(state, "the bare window did not show the page");
        }
        // Its memory once the page is shown; it closes before velmora
        // starts, so that nothing of it stands in velmora's way.
        int bareProcesses = 0;
        long bareKb = 0;
        double bareShown = 0;
        {
            BareWindow bare;
            bareShown = bare.Show(loginUri);
            if (bareShown < 0)
                return Fail(state, "the bare window did not show the page");
            bareKb = TreeRssKb(bare.pid, &bareProcesses);
        }

        // ---- velmora: start to the login page ----
        ProbeClient probe(program.root.string());
        TestProcess::Options o;
        o.argv = {(program.folder / "velmora").string()};
        o.cwd = program.folder.string();
        o.env = {{"XDG_RUNTIME_DIR", (program.root / "runtime").string()}};
        Clock::time_point start = Clock::now();
        auto velmora = probe.Start(o, kLimitMs);
        if (!probe.Connected() || !probe.WaitForm("TfrmLoginPage") || !probe.WaitView("TfrmLoginPage"))
            return Fail(state, "no login page: " + velmora->Failure());
        const double loginShown = Seconds(start);

        // ---- The login button to the main window ----
        auto place = [&](const std::string& form, const std::string& selector) {
            probe.WaitElement(form, selector, kLimitMs);
            return ScreenRect::From(probe.Element(form, selector).json);
        };
        // Into a field as a person watching it types: a click, the focus,
        // then a key at a time, each seen in the field before the next (the
        // page's engine drops keys that come faster than it takes them).
        auto typeInto = [&](const std::string& selector, const std::string& text) {
            const ScreenRect field = place("TfrmLoginPage", selector);
            x.Click(field.CenterX(), field.CenterY());
            const std::string element = "document.querySelector(" + JsQuote(selector) + ")";
            if (!probe.WaitPage("TfrmLoginPage", "return document.activeElement === " + element + ";", kLimitMs))
                return false;
            for (std::size_t i = 0; i < text.size(); ++i) {
                x.Type(text.substr(i, 1));
                if (!probe.WaitPage("TfrmLoginPage",
                        "return " + element + ".value === " + JsQuote(text.substr(0, i + 1)) + ";", kLimitMs))
                    return false;
            }
            return true;
        };
        if (!typeInto("#txtUserName", kUser) || !typeInto("#txtPassWord", kPassword))
            return Fail(state, "the login page did not take the account");
        ScreenRect r = place("TfrmLoginPage", "#btnLogin");
        start = Clock::now();
        x.Click(r.CenterX(), r.CenterY());
        if (!probe.WaitForm("TfrmMain") || !probe.WaitView("TfrmCzclPage"))
            return Fail(state, "no main window with its strategy page");
        const double mainShown = Seconds(start);

        // ---- Every page, then the memory ----
        // The page buttons FunBtn1..8 by the captions of the page forms
        // they open (UTF-8, as on the probe's wire); FunBtn0 is the
        // strategy page, shown already.
        static const char* const kPageCaptions[] = {"岚枢晨会", "今日视点", "互动俱乐部", "独家报道",
            "行业动态", "投资闻道", "理财锦囊", "休闲人生"};
        // The class of the form captioned caption, "" while there is none.
        auto pageForm = [&probe](const std::string& caption) {
            const ProbeReply forms = probe.Forms();
            if (forms && forms.json.isArray())
                for (const Json::Value& f : forms.json)
                    if (f.get("caption", "").asString() == caption)
                        return f.get("class", "").asString();
            return std::string();
        };
        int pages = 1;
        for (int i = 1; i < 9; ++i) {
            const ProbeReply button = probe.Control("TfrmMain", "FunBtn" + std::to_string(i));
            if (!button || !button.json.isObject() || !button.json.get("showing", false).asBool())
                continue;
            const ScreenRect b = ScreenRect::From(button.json);
            x.Click(b.CenterX(), b.CenterY());
            // The switch runs on velmora's loop between the probe's answers:
            // the page counts once its form is there and its page complete.
            for (int round = 0; round < 3000; ++round) {
                const std::string form = pageForm(kPageCaptions[i - 1]);
                if (!form.empty()) {
                    if (probe.WaitView(form))
                        ++pages;
                    break;
                }
            }
        }
        const int velmoraPid = PidOf(program.folder / "velmora");
        int velmoraProcesses = 0;
        const long velmoraKb = velmoraPid != 0 ? TreeRssKb(velmoraPid, &velmoraProcesses) : 0;
        velmora->Kill();
        velmora->WaitExit();

        state.counters["bare_page_s"] = bareShown;
        state.counters["login_page_s"] = loginShown;
        state.counters["login_ratio"] = loginShown / bareShown;
        state.counters["main_window_s"] = mainShown;
        state.counters["main_ratio"] = mainShown / bareShown;
        state.counters["pages"] = pages;
        state.counters["velmora_MB"] = static_cast<double>(velmoraKb) / 1024;
        state.counters["velmora_procs"] = velmoraProcesses;
        state.counters["bare_MB"] = static_cast<double>(bareKb) / 1024;
        state.counters["bare_procs"] = bareProcesses;
        state.counters["rss_ratio"] = bareKb > 0 ? static_cast<double>(velmoraKb) / static_cast<double>(bareKb) : 0;
    }
}
BENCHMARK(StartUp)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
