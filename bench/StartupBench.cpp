// velmora's start as a user meets it, in one run per goods count (5,000
// and 20,000), each figure beside a bare WebKitGTK window
// (bench_bare_login_window) loading the same page files from the same
// program folder:
//   - from the start of the process to the login page shown;
//   - from the login button to the main window shown with its first page;
//   - a page switch: from the click on a page button to its page shown, the
//     median over the buttons FunBtn1..8, each clicked after a glance of
//     300 ms at the page before, on the first visit and on a revisit,
//     beside the bare window loading the same files into its one view,
//     made the size of velmora's page view (first and second load of each,
//     after the same glance);
//   - memory after a day's work (both links up, every page visited twice):
//     resident (RSS) and proportional (PSS) set sizes of velmora alone and
//     of velmora with all its processes, beside those of the bare window's
//     own process and of it with its processes, with its pages shown; of
//     velmora alone again 12 s later, once the kept pages' pictures are let
//     go; and of velmora's own, its heap as its allocator counts it (held,
//     and freed but kept).
// And the loop's stalls (Stalls, at 20,000 goods): a 10 ms heartbeat in
// velmora's loop (the probe's) through a login and a day (the stock page
// and its two charts, every page button, the asset manager with fifty
// holdings and a rebuild of its curve, and a rebuild while another process
// holds the model's named mutex for 2 s): the longest lateness and the 99th
// percentile, beside the bare window's heartbeat while it loads the same
// pages into its one view of the page view's size and then shows the last
// one, for as long as velmora's heartbeat ran; and the rebuild's wall
// time from the click to the curve drawn, beside the same build (the
// program's number of points, fifty holdings) run bare in this process,
// split where the click reaches the page (the way of a pointer's press
// through the X server, the toolkit and the web engine before it) and
// where the page is told (the program's command, build, file and call
// before it; the page's read and redraw after it).
// One run; compare the figures of a line, not runs (the machine is noisy).
// velmora runs as its probed test build, driven through X input like a
// user's; the loopback quote server and data centre run as programs. Needs a
// display:  scripts/with-xvfb build/release/bench/bench_StartupBench

#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "bench/helpers/CurveWorld.h"
#include "e2e/probe/ProbeClient.h"
#include "e2e/probe/XInput.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "tools/encoders/SeedUniverse.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "secret";
constexpr unsigned kLimitMs = 300000;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }
// Milliseconds since the epoch, the time a page's performance.timeOrigin
// counts from, to put a moment in a page beside one of the bench's.
double EpochMs()
{
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count()) /
        1000;
}

// The memory of one process and of it with every process below it.
struct TreeMemory {
    double ownRssMB = 0, ownPssMB = 0, allRssMB = 0, allPssMB = 0;
    int processes = 0;
};

TreeMemory MemoryOf(int pid)
{
    TreeMemory m;
    const std::vector<TProcessInfo> tree = ProcessTree(pid);
    for (const TProcessInfo& p : tree) {
        if (p.pid == pid) {
            m.ownRssMB = static_cast<double>(p.residentKb) / 1024;
            m.ownPssMB = static_cast<double>(p.proportionalKb) / 1024;
        }
        m.allRssMB += static_cast<double>(p.residentKb) / 1024;
        m.allPssMB += static_cast<double>(p.proportionalKb) / 1024;
    }
    m.processes = static_cast<int>(tree.size());
    return m;
}

// The pid of the process below this one named name (the system's short
// name), 0 when there is none.
int ChildNamed(const std::string& name)
{
    for (const TProcessInfo& p : ProcessTree())
        if (p.name == name)
            return p.pid;
    return 0;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

    // velmora started from this folder, its named mutexes in the folder's own
    // runtime folder.
    TestProcess::Options Velmora() const
    {
        TestProcess::Options o;
        o.argv = {(folder / "velmora").string()};
        o.cwd = folder.string();
        o.env = {{"XDG_RUNTIME_DIR", (root / "runtime").string()}};
        return o;
    }
};

// The bare window: started, shown, and kept open until Close.
struct BareWindow {
    GPid pid = 0;
    int in = -1;
    FILE* out = nullptr;
    FILE* toWindow = nullptr;  // over in, once the bench loads a page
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
        return out != nullptr && Shown() ? Seconds(start) : -1;
    }
    // Loads uri into the window's view; the seconds until it is shown.
    double Load(const std::string& uri)
    {
        if (toWindow == nullptr && (toWindow = fdopen(in, "w")) == nullptr)
            return -1;
        const Clock::time_point start = Clock::now();
        if (std::fputs((uri + "\n").c_str(), toWindow) < 0 || std::fflush(toWindow) != 0)
            return -1;
        return Shown() ? Seconds(start) : -1;
    }
    bool Shown()
    {
        char line[64] = {};
        return std::fgets(line, sizeof line, out) != nullptr && std::string(line) == "shown\n";
    }
    // Makes the window's view rect's size; false when it did not answer
    // that it has it.
    bool Resize(const ScreenRect& rect)
    {
        if (rect.width <= 0 || rect.height <= 0 ||
            (toWindow == nullptr && (toWindow = fdopen(in, "w")) == nullptr) ||
            std::fprintf(toWindow, "size %d %d\n", rect.width, rect.height) < 0 || std::fflush(toWindow) != 0)
            return false;
        char line[64] = {};
        return std::fgets(line, sizeof line, out) != nullptr && std::string(line) == "sized\n";
    }
    // How late its heartbeat came since the last call, and over how many
    // beats: false when it did not answer.
    bool Heartbeat(double* maxMs, double* p99Ms, double* beatCount = nullptr)
    {
        if ((toWindow == nullptr && (toWindow = fdopen(in, "w")) == nullptr) || std::fputs("heartbeat\n", toWindow) < 0 ||
            std::fflush(toWindow) != 0)
            return false;
        char line[128] = {};
        unsigned long long beats = 0, max = 0, p99 = 0;
        if (std::fgets(line, sizeof line, out) == nullptr ||
            std::sscanf(line, "heartbeat %llu %llu %llu", &beats, &max, &p99) != 3)
            return false;
        *maxMs = static_cast<double>(max);
        *p99Ms = static_cast<double>(p99);
        if (beatCount != nullptr)
            *beatCount = static_cast<double>(beats);
        return true;
    }
    void Close()
    {
        if (pid == 0)
            return;
        if (toWindow != nullptr)
            std::fclose(toWindow);
        else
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

// The page buttons FunBtn1..8: the captions of the page forms they open
// (UTF-8, as on the probe's wire) and their page files. FunBtn0 is the
// strategy page, shown by the login already.
struct PageButton {
    const char* caption;
    const char* file;
};
constexpr PageButton kPageButtons[] = {
    {"岚枢晨会", "Lsch.html"},
    {"今日视点", "Jrsd.html"},
    {"互动俱乐部", "VelHdjlb.html"},
    {"独家报道", "Djbg.html"},
    {"行业动态", "Hydt.html"},
    {"投资闻道", "Tzwd.html"},
    {"理财锦囊", "Lcjl.html"},
    {"休闲人生", "Xxrs.html"},
};

// A switch is timed from a click that comes after a glance at the page
// shown, on both sides: a page's content still arrives after its load has
// ended (velmora's news lists and details), and a click the instant the
// load ends would time the page before it as well.
constexpr std::chrono::milliseconds kGlanceMs(300);

std::string FileUri(const fs::path& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    const std::string out = uri != nullptr ? uri : "";
    g_free(uri);
    return out;
}

// What a row of the day starts from: a display that takes X input, the two
// loopback servers with their goods, a program folder pointed at them, and
// the bare window shown once, so that the disk's caches hold the page files
// before anything is timed.
struct Rig {
    std::unique_ptr<XInput> x;
    std::unique_ptr<Server> quotes;
    std::unique_ptr<Server> centre;
    std::unique_ptr<ProgramFolder> program;
    fs::path pages;        // the page files of the program folder
    std::string loginUri;  // its login page

    // Starts them in that order; "" when all stand, else why not.
    std::string Start(int goods)
    {
        if (std::getenv("DISPLAY") == nullptr)
            return "no display: run it under scripts/with-xvfb";
        x = std::make_unique<XInput>();
        if (!x->Usable())
            return "the display takes no X input";
        const std::string account = std::string(kUser) + ":" + kPassword;
        quotes = std::make_unique<Server>(std::vector<std::string>{VELMORA_QUOTESERVER, "--seed", "1", "--goods",
            std::to_string(goods), "--files", "50", "--push-ms", "3000", "--account", account});
        centre = std::make_unique<Server>(
            std::vector<std::string>{VELMORA_DCSERVER, "--seed", "1", "--account", account});
        if (quotes->port == 0 || centre->port == 0)
            return "the loopback servers did not start";
        program = std::make_unique<ProgramFolder>(quotes->port, centre->port);
        pages = program->folder / "L2Data/html";
        loginUri = FileUri(pages / "VelLogin.html");
        BareWindow warm;
        if (warm.Show(loginUri) < 0)
            return "the bare window did not show the page";
        return "";
    }
};

void StartUp(benchmark::State& state)
{
    const int goods = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig;
        if (const std::string failure = rig.Start(goods); !failure.empty())
            return Fail(state, failure);
        XInput& x = *rig.x;
        const ProgramFolder& program = *rig.program;
        const fs::path& pages = rig.pages;
        const std::string& loginUri = rig.loginUri;

        // ---- velmora: start to the login page ----
        ProbeClient probe(program.root.string());
        const TestProcess::Options o = program.Velmora();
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

        // ---- Every page twice: first visits, then revisits ----
        // The class of the form captioned caption, "" while there is none.
        auto pageForm = [&probe](const std::string& caption) {
            const ProbeReply forms = probe.Forms();
            if (forms && forms.json.isArray())
                for (const Json::Value& f : forms.json)
                    if (f.get("caption", "").asString() == caption)
                        return f.get("class", "").asString();
            return std::string();
        };
        std::vector<std::string> formOf(std::size(kPageButtons));
        std::vector<double> firstVisits, revisits;
        ScreenRect pageView;
        for (std::vector<double>* round : {&firstVisits, &revisits})
            for (std::size_t i = 0; i < std::size(kPageButtons); ++i) {
                const ProbeReply button = probe.Control("TfrmMain", "FunBtn" + std::to_string(i + 1));
                if (!button || !button.json.isObject() || !button.json.get("showing", false).asBool())
                    return Fail(state, "no page button " + std::to_string(i + 1));
                const ScreenRect b = ScreenRect::From(button.json);
                std::this_thread::sleep_for(kGlanceMs);
                start = Clock::now();
                x.Click(b.CenterX(), b.CenterY());
                // The switch runs on velmora's loop between the probe's
                // answers: the page counts once its form is there and its
                // page shown and complete.
                for (int tries = 0; formOf[i].empty() && tries < 3000; ++tries)
                    formOf[i] = pageForm(kPageButtons[i].caption);
                const ProbeReply shown = formOf[i].empty() ? ProbeReply{} : probe.WaitView(formOf[i]);
                if (!shown)
                    return Fail(state, std::string("no page ") + kPageButtons[i].file);
                round->push_back(Seconds(start));
                pageView = ScreenRect::From(shown.json);
            }
        const ProbeReply heap = probe.Malloc();
        const int velmoraPid = ChildNamed("velmora");
        const TreeMemory mine = velmoraPid != 0 ? MemoryOf(velmoraPid) : TreeMemory{};
        // And once the user has read the last page a while: WebKit lets a
        // hidden view's last picture go 10 s after it drew it, and has no
        // call to let it go sooner.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        const TreeMemory settled = velmoraPid != 0 ? MemoryOf(velmoraPid) : TreeMemory{};
        velmora->Kill();
        velmora->WaitExit();

        // The bare window, warmed up by the rig, as the baseline: its start,
        // its loads of the page files into its one view, made the size of
        // velmora's page view (a page's layout and paint grow with it), and
        // its memory with them shown. It runs after velmora has gone, so
        // that neither stands in the other's way.
        TreeMemory bare;
        double bareShown = 0;
        std::vector<double> bareFirst, bareAgain;
        {
            BareWindow window;
            bareShown = window.Show(loginUri);
            if (bareShown < 0)
                return Fail(state, "the bare window did not show the page");
            if (!window.Resize(pageView))
                return Fail(state, "the bare window did not take the page view's size");
            for (std::vector<double>* round : {&bareFirst, &bareAgain})
                for (const PageButton& page : kPageButtons) {
                    std::this_thread::sleep_for(kGlanceMs);
                    const double s = window.Load(FileUri(pages / page.file));
                    if (s < 0)
                        return Fail(state, std::string("the bare window did not show ") + page.file);
                    round->push_back(s);
                }
            bare = MemoryOf(window.pid);
        }

        const double bareFirstS = Median(bareFirst), bareAgainS = Median(bareAgain);
        const double firstS = Median(firstVisits), revisitS = Median(revisits);
        state.counters["bare_page_s"] = bareShown;
        state.counters["login_page_s"] = loginShown;
        state.counters["login_ratio"] = loginShown / bareShown;
        state.counters["main_window_s"] = mainShown;
        state.counters["main_ratio"] = mainShown / bareShown;
        state.counters["bare_load_ms"] = bareFirstS * 1000;
        state.counters["bare_reload_ms"] = bareAgainS * 1000;
        state.counters["switch_first_ms"] = firstS * 1000;
        state.counters["switch_first_ratio"] = bareFirstS > 0 ? firstS / bareFirstS : 0;
        state.counters["switch_again_ms"] = revisitS * 1000;
        state.counters["switch_again_ratio"] = bareAgainS > 0 ? revisitS / bareAgainS : 0;
        state.counters["velmora_rss_MB"] = mine.ownRssMB;
        state.counters["velmora_pss_MB"] = mine.ownPssMB;
        state.counters["velmora_settled_rss_MB"] = settled.ownRssMB;
        state.counters["bare_ui_rss_MB"] = bare.ownRssMB;
        state.counters["bare_ui_pss_MB"] = bare.ownPssMB;
        state.counters["all_rss_MB"] = mine.allRssMB;
        state.counters["all_pss_MB"] = mine.allPssMB;
        state.counters["bare_all_rss_MB"] = bare.allRssMB;
        state.counters["bare_all_pss_MB"] = bare.allPssMB;
        state.counters["all_rss_ratio"] = bare.allRssMB > 0 ? mine.allRssMB / bare.allRssMB : 0;
        state.counters["all_pss_ratio"] = bare.allPssMB > 0 ? mine.allPssMB / bare.allPssMB : 0;
        // Of velmora's own: its heap as the allocator counts it, in use and
        // freed but kept.
        auto megabytes = [&heap](const char* key) { return heap.json.get(key, 0).asDouble() / (1024 * 1024); };
        state.counters["velmora_heap_MB"] = megabytes("in_use") + megabytes("mapped");
        state.counters["velmora_heap_free_MB"] = megabytes("free");
        state.counters["velmora_procs"] = mine.processes;
        state.counters["bare_procs"] = bare.processes;
    }
}
BENCHMARK(StartUp)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

// ---- The loop's stalls ----

// The heartbeat's figures of a probe reply's phase or total.
struct LoopStalls {
    double maxMs = 0, p99Ms = 0, beats = 0;
    static LoopStalls From(const Json::Value& v)
    {
        return {v.get("max_ms", 0).asDouble(), v.get("p99_ms", 0).asDouble(), v.get("beats", 0).asDouble()};
    }
};

// Fifty holdings in the program folder before the start, so that the asset
// manager opens on them and a rebuild of the curve values every one at
// every point: the first fifty shares of the quote server's table, each
// bought (1,000 at 10.00) on the book's first day, about four months ago,
// before the data centre's curve begins, and priced on every weekday since.
// Returns the first day; 0 when the fixture could not be written.
constexpr int kHoldings = 50;
// Longer than a rebuild of their curve takes under load, so a chart that
// stays as marked that long has no build of before under way.
constexpr std::chrono::milliseconds kQuietSpell(1000);

uint32_t SeedHoldings(const fs::path& folder, int goods)
{
    const TSystemTime now = GetLocalTime();
    const int64_t today = DaysFromCivil(now.wYear, now.wMonth, now.wDay);
    const int64_t first = today - 120;
    const uint32_t firstDate = CivilFromDays(first);
    std::vector<const CSeedGoods*> held;
    const CSeedUniverse universe(1, goods);
    for (const CSeedGoods& g : universe.Goods())
        if (!g.industry.empty() && held.size() < static_cast<std::size_t>(kHoldings))
            held.push_back(&g);
    if (held.size() < static_cast<std::size_t>(kHoldings))
        return 0;
    fs::create_directories(folder / "data");
    {
        zxginfo store((folder / "data/test.db").string());
        for (const CSeedGoods* g : held)
            store.AddTrade(std::to_string(g->id), 10.0, 1000, std::to_string(firstDate), "", 0);
    }
    // The prices in one transaction, as the program saves a day's.
    sqlite3* db = nullptr;
    bool priced = sqlite3_open((folder / "data/test.db").c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    priced = priced &&
        sqlite3_prepare_v2(db, "insert into spjgb (zqdm,jyrq,spj) values(?,?,?);", -1, &insert, nullptr) == SQLITE_OK;
    for (int64_t day = first; priced && day <= today; ++day) {
        const int64_t weekday = ((day % 7) + 11) % 7;  // 1970-01-01 was a Thursday; 0 Sunday
        if (weekday == 0 || weekday == 6)
            continue;
        const std::string date = std::to_string(CivilFromDays(day));
        for (std::size_t i = 0; priced && i < held.size(); ++i) {
            const std::string code = std::to_string(held[i]->id);
            sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, date.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, 10.0 + static_cast<double>((day - first + static_cast<int64_t>(i)) % 50) / 10);
            priced = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
    }
    sqlite3_finalize(insert);
    priced = priced && sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!priced)
        return 0;
    // The asset book: the capital, the cash left, the rows. UTF-16LE with a
    // byte-order mark, as the program writes it.
    std::string book = "<chart caption='\xE4\xB8\xAA\xE4\xBA\xBA\xE8\xB5\x84\xE4\xBA\xA7\xE7\xAE\xA1\xE7\x90\x86\xE5\x99\xA8'"
                       " m_dblInitMoney='1000000' m_dbZSY='0.00' m_zzc='500000.00'><dataset INUM='0' IMINDATE='" +
        std::to_string(firstDate) + "'>";
    for (const CSeedGoods* g : held)
        book += "<set date='," + std::to_string(g->id) + "' value='" + GbkToUtf8(g->name) + ",1000,10.00," +
            std::to_string(firstDate) + "'/>";
    book += "</dataset></chart>";
    gsize written = 0;
    gchar* utf16 = g_convert(book.data(), static_cast<gssize>(book.size()), "UTF-16LE", "UTF-8", nullptr, &written, nullptr);
    if (utf16 == nullptr)
        return 0;
    const bool saved = WriteFileBytes(folder / "data/grzcglq.xml", "\xFF\xFE" + std::string(utf16, written));
    g_free(utf16);
    return saved ? firstDate : 0;
}

// velmora driven as a user: clicks on elements and controls, typing as a
// person watching the field.
struct User {
    ProbeClient& probe;
    XInput& x;

    bool ClickElement(const std::string& form, const std::string& selector)
    {
        if (!probe.WaitElement(form, selector, kLimitMs))
            return false;
        const ScreenRect r = ScreenRect::From(probe.Element(form, selector).json);
        x.Click(r.CenterX(), r.CenterY());
        return true;
    }
    bool ClickControl(const std::string& form, const std::string& name)
    {
        const ProbeReply c = probe.WaitControl(form, name);
        if (!c || !c.json.isObject())
            return false;
        const ScreenRect r = ScreenRect::From(c.json);
        x.Click(r.CenterX(), r.CenterY());
        return true;
    }
    bool TypeInto(const std::string& form, const std::string& selector, const std::string& text)
    {
        if (!ClickElement(form, selector))
            return false;
        const std::string element = "document.querySelector(" + JsQuote(selector) + ")";
        if (!probe.WaitPage(form, "return document.activeElement === " + element + ";", kLimitMs))
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            x.Type(text.substr(i, 1));
            if (!probe.WaitPage(form, "return " + element + ".value === " + JsQuote(text.substr(0, i + 1)) + ";", kLimitMs))
                return false;
        }
        return true;
    }
    // The class of the form captioned caption, "" while there is none.
    std::string PageForm(const std::string& caption)
    {
        const ProbeReply forms = probe.Forms();
        if (forms && forms.json.isArray())
            for (const Json::Value& f : forms.json)
                if (f.get("caption", "").asString() == caption)
                    return f.get("class", "").asString();
        return "";
    }
};

// The pages the day shows beyond the login page, in the order the bare
// window loads them: the strategy page, the page buttons' pages, the stock
// page and the asset manager.
std::vector<std::string> DayPageFiles()
{
    std::vector<std::string> files = {"VelCzcl.html"};
    for (const PageButton& page : kPageButtons)
        files.push_back(page.file);
    files.push_back("VelGgxq.html");
    files.push_back("VelZcglq.html");
    return files;
}

void Stalls(benchmark::State& state)
{
    const int goods = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig;
        if (const std::string failure = rig.Start(goods); !failure.empty())
            return Fail(state, failure);
        if (SeedHoldings(rig.program->folder, goods) == 0)
            return Fail(state, "the holdings were not written");
        XInput& x = *rig.x;
        const ProgramFolder& program = *rig.program;
        const fs::path& pages = rig.pages;
        const std::string& loginUri = rig.loginUri;

        // ---- velmora: the heartbeat from the login page on ----
        ProbeClient probe(program.root.string());
        User user{probe, x};
        const TestProcess::Options o = program.Velmora();
        auto velmora = probe.Start(o, kLimitMs);
        if (!probe.Connected() || !probe.WaitForm("TfrmLoginPage") || !probe.WaitView("TfrmLoginPage"))
            return Fail(state, "no login page: " + velmora->Failure());
        if (!probe.Heartbeat("start"))
            return Fail(state, "no heartbeat in velmora's loop");
        const Clock::time_point beatsFrom = Clock::now();
        // The phase since the last read; its longest stall is a counter.
        auto phase = [&](const char* name) {
            const ProbeReply r = probe.Heartbeat("read");
            const LoopStalls s = LoopStalls::From(r.json["phase"]);
            state.counters[std::string(name) + "_max_ms"] = s.maxMs;
            return r;
        };

        // Login.
        if (!user.TypeInto("TfrmLoginPage", "#txtUserName", kUser) ||
            !user.TypeInto("TfrmLoginPage", "#txtPassWord", kPassword) ||
            !user.ClickElement("TfrmLoginPage", "#btnLogin"))
            return Fail(state, "the login page did not take the account");
        if (!probe.WaitForm("TfrmMain") || !probe.WaitView("TfrmCzclPage"))
            return Fail(state, "no main window with its strategy page");
        phase("login");

        // The stock page from a recommendation, a held stock's minute chart,
        // then its day chart.
        const ProbeReply firstCode = probe.WaitPage("TfrmCzclPage",
            "const link = Array.from(document.querySelectorAll('#czRecommended a'))"
            ".map(a => /STOCKINFO([0-9]+)$/.exec(a.getAttribute('href') || '')).find(m => m);"
            " return link ? link[1] : null;");
        if (!firstCode || !firstCode.json.isString() ||
            !user.ClickElement("TfrmCzclPage", "#czRecommended a[href$='STOCKINFO" + firstCode.json.asString() + "']") ||
            !probe.WaitView("TfrmStockPageDialog"))
            return Fail(state, "no stock page");
        const std::string chart =
            "const c = window.echarts && echarts.getInstanceByDom(document.querySelector('#ggChart'));"
            " const o = c && c.getOption();"
            " const points = o && o.series ? o.series.reduce((n, s) => n + (s.data ? s.data.length : 0), 0) : 0;";
        if (!user.ClickElement("TfrmStockPageDialog", "#ggList .gg-tab[data-key=lszh]") ||
            !user.ClickElement("TfrmStockPageDialog", "#ggListRows li[data-code='600000']"))
            return Fail(state, "no list on the stock page");
        const ProbeReply minute = probe.WaitPage("TfrmStockPageDialog",
            chart + " return document.querySelector('#ggCode').innerText.trim() === '600000'"
                    " && document.querySelector('#ggTabMinute').classList.contains('gg-on') && points > 0"
                    " && Number(document.querySelector('#ggChartDone').value);");
        if (!minute || !user.ClickElement("TfrmStockPageDialog", "#ggTabDay") ||
            !probe.WaitPage("TfrmStockPageDialog",
                chart + " return document.querySelector('#ggTabDay').classList.contains('gg-on') && points > 0"
                        " && Number(document.querySelector('#ggChartDone').value) > " +
                    std::to_string(minute.json.asInt()) + ";"))
            return Fail(state, "no charts on the stock page");
        phase("stock");

        // Every page button, then the strategy page again.
        ScreenRect pageView;
        for (std::size_t i = 0; i < std::size(kPageButtons); ++i) {
            if (!user.ClickControl("TfrmMain", "FunBtn" + std::to_string(i + 1)))
                return Fail(state, "no page button " + std::to_string(i + 1));
            std::string form;
            for (int tries = 0; form.empty() && tries < 3000; ++tries)
                form = user.PageForm(kPageButtons[i].caption);
            const ProbeReply shown = form.empty() ? ProbeReply{} : probe.WaitView(form);
            if (!shown)
                return Fail(state, std::string("no page ") + kPageButtons[i].file);
            pageView = ScreenRect::From(shown.json);
        }
        if (!user.ClickControl("TfrmMain", "FunBtn0") || !probe.WaitView("TfrmCzclPage"))
            return Fail(state, "no strategy page again");
        phase("pages");

        // The asset manager on its fifty holdings and its curve; then the
        // curve rebuilt (its refresh link), from the click to the chart drawn
        // again. The chart's state names the rows drawn.
        const std::string asset = "TfrmAssetManageDialog";
        const std::string drawn = "const s = document.querySelector('#breakLineChart').dataset.state || '';"
                                  " return /^drawn [0-9]+$/.test(s) ? Number(s.slice(6)) : false;";
        const std::string mark = "document.querySelector('#breakLineChart').dataset.state = 'asked'; return true;";
        if (!user.ClickElement("TfrmCzclPage", "#czZcglq") || !probe.WaitView(asset) ||
            !probe.WaitPage(asset, "return document.querySelectorAll('#zcRows tr[data-row]').length >= " +
                    std::to_string(kHoldings) + ";") ||
            !probe.WaitPage(asset, drawn))
            return Fail(state, "no asset manager with its holdings and curve");
        // The click's own build, not one asked for before it (the held
        // stocks' day bars arriving after the open ask for one): the chart
        // must stay as marked for a whole quiet spell, longer than a build,
        // before the click.
        const std::string marked = "return document.querySelector('#breakLineChart').dataset.state === 'asked';";
        bool quiet = false;
        for (int tries = 0; !quiet && tries < 20; ++tries) {
            if (!probe.Js(asset, mark))
                return Fail(state, "no refresh of the curve");
            std::this_thread::sleep_for(kQuietSpell);
            const ProbeReply still = probe.Js(asset, marked);
            quiet = still && still.json.asBool();
        }
        // The moments the click reaches the page (ahead of the page's own
        // handler, which asks for the rebuild) and the page is told
        // (changeBreakLine entered), in the page's time since the epoch:
        // the program's part of the rebuild (the command, the build, the
        // file, the call) lies between them, and the page's read and redraw
        // begin at the second.
        const std::string tell = "if (!window.__benchTell) { const f = window.changeBreakLine;"
                                 " window.__benchTell = true; window.changeBreakLine = function () {"
                                 " if (!window.__benchTold) window.__benchTold = performance.timeOrigin + performance.now();"
                                 " return f.apply(this, arguments); };"
                                 " document.addEventListener('click', function (ev) {"
                                 " if (!window.__benchClicked && ev.target.closest && ev.target.closest('#zcZoom'))"
                                 " window.__benchClicked = performance.timeOrigin + performance.now(); }, true); }"
                                 " window.__benchTold = 0; window.__benchClicked = 0; return true;";
        if (!quiet || !probe.Js(asset, tell) || !user.ClickElement(asset, "#zcZoom"))
            return Fail(state, "no refresh of the curve");
        const Clock::time_point asked = Clock::now();
        const double askedMs = EpochMs();
        const ProbeReply rebuilt = probe.WaitPage(asset, drawn);
        const double rebuildS = Seconds(asked);
        if (!rebuilt)
            return Fail(state, "the curve was not drawn again");
        const int rows = rebuilt.json.asInt();
        const ProbeReply told = probe.Js(asset, "return [window.__benchClicked, window.__benchTold];");
        if (!told || !told.json.isArray() || told.json.size() != 2 || !told.json[0].isNumeric() ||
            !told.json[1].isNumeric() || told.json[0].asDouble() <= 0 || told.json[1].asDouble() <= 0)
            return Fail(state, "the page was not told of the rebuilt curve");
        const double clickedMs = told.json[0].asDouble() - askedMs;
        const double toldMs = told.json[1].asDouble() - askedMs;
        phase("asset");

        // A second holder of the model's named mutex for 2 s, and a rebuild
        // asked for meanwhile. The model's mutex is "ls" and the edition it
        // was made with: its lock file in the program's runtime folder says
        // which.
        std::string mutexName;
        for (const fs::directory_entry& e : fs::directory_iterator(program.root / "runtime/velmora")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("ls", 0) == 0 && e.path().extension() == ".lock")
                mutexName = e.path().stem().string();
        }
        if (mutexName.empty())
            return Fail(state, "no lock file of the model's mutex");
        TestProcess::Options h;
        h.argv = {VELMORA_HOLD_MUTEX, mutexName, "2000"};
        h.env = o.env;
        h.pipeStdout = true;
        TestProcess holder(h);
        std::string line;
        if (!holder.ReadLine(&line, kLimitMs) || line != "held")
            return Fail(state, "the second holder did not take the mutex");
        if (!probe.Js(asset, mark) || !user.ClickElement(asset, "#zcZoom") || !probe.WaitPage(asset, drawn))
            return Fail(state, "the curve was not drawn again while the mutex was held");
        if (!holder.ReadLine(&line, kLimitMs) || line != "released")
            return Fail(state, "the second holder did not give the mutex up");
        const ProbeReply last = phase("mutex");
        const LoopStalls total = LoopStalls::From(last.json["total"]);
        const double beatsS = Seconds(beatsFrom);
        velmora->Kill();
        velmora->WaitExit();

        // ---- The bare window: its heartbeat while it loads the pages ----
        // In a view of velmora's page view's size, after velmora has gone.
        double bareMax = 0, bareP99 = 0, bareBeats = 0, bareBeatsS = 0;
        {
            BareWindow window;
            if (window.Show(loginUri) < 0 || !window.Heartbeat(&bareMax, &bareP99))
                return Fail(state, "the bare window did not show the page");
            const Clock::time_point bareFrom = Clock::now();
            if (!window.Resize(pageView))
                return Fail(state, "the bare window did not take the page view's size");
            for (const std::string& file : DayPageFiles())
                if (window.Load(FileUri(pages / file)) < 0)
                    return Fail(state, "the bare window did not show " + file);
            // Then it stays open, its last page shown, until its heartbeat
            // has run as long as velmora's did: the longest stall of a loop
            // grows with the time it is exposed to the machine's load, and
            // half a second of loads against velmora's day would favour it.
            const std::chrono::duration<double> left(beatsS - Seconds(bareFrom));
            if (left.count() > 0)
                std::this_thread::sleep_for(left);
            if (!window.Heartbeat(&bareMax, &bareP99, &bareBeats))
                return Fail(state, "the bare window's heartbeat did not answer");
            bareBeatsS = Seconds(bareFrom);
        }

        // The same build bare: fifty holdings over the program's points.
        double benchS = 0;
        if (rows > 0) {
            CurveWorld world(kHoldings, static_cast<std::size_t>(rows), 1);
            std::vector<double> builds;
            for (int i = 0; i < 5; ++i) {
                const Clock::time_point start = Clock::now();
                benchmark::DoNotOptimize(BuildBreakLineXml(world.sources));
                builds.push_back(Seconds(start));
            }
            benchS = Median(builds);
        }

        state.counters["beats"] = total.beats;
        state.counters["stall_max_ms"] = total.maxMs;
        state.counters["stall_p99_ms"] = total.p99Ms;
        state.counters["bare_max_ms"] = bareMax;
        state.counters["bare_p99_ms"] = bareP99;
        // How long each side's heartbeat ran: a stall's longest grows with
        // the time the loop is exposed to the machine's load.
        state.counters["beats_s"] = beatsS;
        state.counters["bare_beats"] = bareBeats;
        state.counters["bare_beats_s"] = bareBeatsS;
        state.counters["stall_max_ratio"] = bareMax > 0 ? total.maxMs / bareMax : 0;
        state.counters["curve_rows"] = rows;
        state.counters["rebuild_ms"] = rebuildS * 1000;
        state.counters["rebuild_bare_ms"] = benchS * 1000;
        state.counters["rebuild_ratio"] = benchS > 0 ? rebuildS / benchS : 0;
        // The click's way to the page; the program's part (the click in the
        // page to the page told) beside the bare build; and the page's (its
        // read of the file and its redraw).
        state.counters["rebuild_input_ms"] = clickedMs;
        state.counters["rebuild_told_ms"] = toldMs - clickedMs;
        state.counters["rebuild_told_ratio"] = benchS > 0 ? (toldMs - clickedMs) / (benchS * 1000) : 0;
        state.counters["rebuild_page_ms"] = rebuildS * 1000 - toldMs;
    }
}
BENCHMARK(Stalls)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
