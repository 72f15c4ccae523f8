/*
 * Supports end-to-end runs of a program under faults: it sets up a private copy of the program,
 * starts helper servers, follows the program's logs and inspects the files it leaves behind. A run
 * points the folder's host.dat at the local ports the servers print, then waits on log text while
 * pumping events. The store checks don't stop a run themselves; they gather problems as text, and
 * an empty list means nothing was found. Text is handled as UTF-8 here and converted to or from
 * GBK or UTF-16LE where it meets the program's files.
 */
#include "e2e/faults/FaultRunKit.h"

#include <gio/gio.h>
#include <glib.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// text converted from one character set to another; nullopt-like "" with
// *ok false when it does not convert whole.
std::string Convert(const std::string& text, const char* to, const char* from, bool* ok)
{
    gsize written = 0;
    GError* error = nullptr;
    // Both lengths are passed explicitly because UTF-16 text contains zero bytes, which would end
    // a C string early.
    gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr, &written, &error);
    *ok = out != nullptr;
    g_clear_error(&error);
    std::string result = out != nullptr ? std::string(out, written) : std::string();
    g_free(out);
    return result;
}

// Text that has no GBK form comes back as an empty string, since the conversion flag is dropped
// here.
std::string Gbk(const std::string& utf8)
{
    bool ok = false;
    return Convert(utf8, "GBK", "UTF-8", &ok);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Changes the first occurrence only, and returns the text unchanged when there is none. A setting
// that already reads "SaveLog=1" therefore stays as it is.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// ---- FaultProgramFolder ----

FaultProgramFolder::FaultProgramFolder(const std::string& root)
    : m_path(root + "岚枢 故障/"), m_runtime(root + "runtime/")
{
    fs::create_directories(m_path);
    fs::create_directories(m_runtime);
    // The program's own data, log and tmp are left out so that a run starts without state from
    // earlier use. The binary is left out because the probed build takes its name below.
    for (const fs::directory_entry& e : fs::directory_iterator(VELMORA_PROGRAM_DIR)) {
        const std::string name = e.path().filename().string();
        if (name != "data" && name != "log" && name != "tmp" && name != "velmora")
            fs::copy(e.path(), m_path + name, fs::copy_options::recursive);
    }
    // copy_file throws when the target exists, so this relies on the loop having skipped
    // "velmora". For the same reason a second folder can't be built over the same root.
    fs::copy_file(VELMORA_PROBED, m_path + "velmora");
    fs::create_directories(m_path + "log");
    // The log keeps every text the links post; the risk tips are the day's.
    std::string conf = ReadFileBytes(m_path + "conf.dat");
    conf = Replace(conf, "SaveLog=0", "SaveLog=1");
    conf = Replace(conf, "TipsOncePop=0", "TipsOncePop=1");
    conf = Replace(conf, "TipsAccept=0", "TipsAccept=1");
    WriteFileBytes(m_path + "conf.dat", conf);
}

// Writes host.dat anew with a single station, number 1, which is also the default. Both of its
// servers are on the loopback address, and the station name is converted because the rest of the
// file is plain ASCII while the name is not.
bool FaultProgramFolder::PointAt(int quotePort, int dataCentrePort) const
{
    const std::string host = "[SYSTEM]\r\nCount=1\r\nDefault=1\r\nName1=" + Gbk("本机故障站") +
        "\r\nDSServer1=127.0.0.1\r\nDSPort1=" + std::to_string(quotePort) +
        "\r\nKSServer1=127.0.0.1\r\nKSPort1=" + std::to_string(dataCentrePort) + "\r\n";
    return WriteFileBytes(m_path + "host.dat", host);
}

std::vector<std::pair<std::string, std::string>> FaultProgramFolder::Environment() const
{
    // The runtime directory lies under the run's own root, apart from the user's session. With
    // abort_on_error a memory error ends the program by SIGABRT instead of an ordinary exit code,
    // and leaks are not reported.
    return {{"XDG_RUNTIME_DIR", m_runtime}, {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
}

// ---- ServerProcess ----

ServerProcess::ServerProcess(const std::string& program, std::vector<std::string> args, bool pipeStdin)
{
    TestProcess::Options options;
    options.argv = {program};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.pipeStdout = true;
    options.pipeStdin = pipeStdin;
    m_process = std::make_unique<TestProcess>(options);
    std::string line;
    if (m_process->Started() && ReadLineStartingWith("", &line) && line.find(" on 127.0.0.1:") != std::string::npos)
        m_port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
}

// An empty prefix has a special meaning: it matches the line that announces the address, not just
// any line. Skipped lines are consumed and can't be waited for later, and the time limit is given
// afresh to each read.
bool ServerProcess::ReadLineStartingWith(const std::string& prefix, std::string* line)
{
    // The damage lines and the answers to "hold" and "go" come on the same
    // output; a wait for one skips the others.
    while (m_process->ReadLine(line, kProbeStartLimitMs)) {
        if (line->rfind(prefix, 0) == 0 && (!prefix.empty() || line->find(" on 127.0.0.1:") != std::string::npos))
            return true;
    }
    return false;
}

// ---- LogWatch ----

struct LogWatch::Monitor {
    GFileMonitor* monitor = nullptr;
    ~Monitor()
    {
        // Creating a monitor can fail and leave this null. Cancelling comes before dropping the
        // reference, so that no further change is reported for it.
        if (monitor != nullptr) {
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
    }
};

LogWatch::LogWatch(const std::string& logFolder) : m_folder(logFolder), m_monitor(std::make_unique<Monitor>())
{
    fs::create_directories(m_folder);
    GFile* dir = g_file_new_for_path(m_folder.c_str());
    m_monitor->monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(dir);
    if (m_monitor->monitor != nullptr) {
        // Changes are reported as they come; the handler only has to exist
        // for the loop to wake and the waiter to read again.
        g_file_monitor_set_rate_limit(m_monitor->monitor, 0);
        g_signal_connect(m_monitor->monitor, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*,
                                                                     GFileMonitorEvent, gpointer) {}),
            nullptr);
    }
}

// Defined here because the unique_ptr needs the complete Monitor type to delete it.
LogWatch::~LogWatch() = default;

namespace {

std::string LogText(const std::string& folder)
{
    std::string all;
    std::error_code ec;
    // With the error code given, a folder that can't be opened yields no entries instead of
    // throwing, and the result is empty text.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() != ".log")
            continue;
        bool ok = false;
        const std::string utf8 = Convert(ReadFileBytes(e.path().string()), "UTF-8", "GBK", &ok);
        // A log read while its last character is half written doesn't convert whole. Its raw bytes
        // are used then, so ASCII text in it can still be found.
        all += ok ? utf8 : ReadFileBytes(e.path().string());
    }
    return all;
}

}  // namespace

// Counts occurrences that don't overlap: "aa" is found twice in "aaaa". The text must not be
// empty, because the search moves on by its length.
int LogWatch::Count(const std::string& text) const
{
    const std::string all = LogText(m_folder);
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}

// The count covers everything in the logs, including text from before the call. To wait for one
// more occurrence, pass the present count plus one.
bool LogWatch::WaitFor(const std::string& text, int times, unsigned limitMs)
{
    return PumpUntil([&] { return Count(text) >= times; }, limitMs);
}

// Empty text selects all lines. The lines come back ended by a newline, even a last one that had
// none in the log.
std::string LogWatch::LinesWith(const std::string& text) const
{
    std::istringstream in(LogText(m_folder));
    std::string line, out;
    while (std::getline(in, line))
        if (text.empty() || line.find(text) != std::string::npos)
            out += line + "\n";
    return out;
}

// ---- The stores ----

std::string StoreFindings::Text() const
{
    std::string out;
    for (const std::string& p : problems)
        out += p + "\n";
    return out;
}

namespace {

struct BookRows {
    std::string root;
    std::vector<std::pair<std::string, std::string>> sets;  // date, value
};

// Called by GMarkup at each opening tag, outermost first, so the first name seen is the document
// element. The names and values are parallel arrays ended by a null name; an attribute that is
// absent leaves its string empty.
void OnBookElement(GMarkupParseContext*, const gchar* name, const gchar** names, const gchar** values, gpointer data,
    GError**)
{
    auto* rows = static_cast<BookRows*>(data);
    if (rows->root.empty())
        rows->root = name;
    if (std::string(name) != "set")
        return;
    std::string date, value;
    for (int i = 0; names[i] != nullptr; ++i) {
        if (std::string(names[i]) == "date")
            date = values[i];
        else if (std::string(names[i]) == "value")
            value = values[i];
    }
    rows->sets.emplace_back(date, value);
}

}  // namespace

// Checks from the outside in: the file exists, has its byte-order mark, converts whole, parses,
// and then holds a row for each trade. A failure in one of these early stages returns at once, as
// the later ones would have nothing sound to read. A missing book is accepted when no trades were
// reported.
StoreFindings CheckAssetBook(const std::string& path, const std::vector<ReportedTrade>& trades)
{
    StoreFindings f;
    if (!fs::exists(path)) {
        if (!trades.empty())
            f.problems.push_back("the asset book is missing");
        return f;
    }
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        f.problems.push_back("the asset book has no UTF-16LE byte-order mark (" + std::to_string(bytes.size()) +
            " bytes)");
        return f;
    }
    bool ok = false;
    std::string xml = Convert(bytes.substr(2), "UTF-8", "UTF-16LE", &ok);
    if (!ok) {
        f.problems.push_back("the asset book is not whole UTF-16LE text");
        return f;
    }
    // GMarkup takes no XML declaration.
    if (xml.rfind("<?xml", 0) == 0)
        xml = xml.substr(xml.find("?>") + 2);
    BookRows rows;
    GMarkupParser parser{};
    parser.start_element = OnBookElement;
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &rows, nullptr);
    GError* error = nullptr;
    // end_parse is what catches a book cut off at a tag boundary, since elements still open are an
    // error only at the end of the document. It runs only if the first call succeeded, so error is
    // set at most once.
    const bool parsed = g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), &error) &&
        g_markup_parse_context_end_parse(ctx, &error);
    if (!parsed)
        f.problems.push_back(std::string("the asset book does not parse: ") + (error ? error->message : "?"));
    g_clear_error(&error);
    g_markup_parse_context_free(ctx);
    if (!parsed)
        return f;
    if (rows.root != "chart")
        f.problems.push_back("the asset book's document element is \"" + rows.root + "\"");
    for (const ReportedTrade& t : trades) {
        bool found = false;
        for (const auto& [date, value] : rows.sets) {
            if (!EndsWith(date, t.code))
                continue;
            // name, quantity, cost, base date
            std::vector<std::string> fields;
            std::stringstream in(value);
            for (std::string piece; std::getline(in, piece, ',');)
                fields.push_back(piece);
            // A row counts with exactly four fields and at least the traded quantity: for a trade
            // of 100, a second field of 300 passes and 50 doesn't. More is allowed because a
            // holding may include earlier purchases.
            found = found || (fields.size() == 4 && std::atol(fields[1].c_str()) >= t.quantity);
        }
        if (!found)
            f.problems.push_back("the asset book has no row of " + t.code + " holding " +
                std::to_string(t.quantity));
    }
    return f;
}

// Opens the store read-only, so the check can't alter what it examines, then asks SQLite for its
// own integrity verdict before looking for the trades.
StoreFindings CheckTradeStore(const std::string& path, const std::vector<ReportedTrade>& trades, int lockWaitMs)
{
    StoreFindings f;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        f.problems.push_back("the trade store does not open: " + std::string(db ? sqlite3_errmsg(db) : "?"));
        // SQLite usually hands out a handle even when opening fails, so it must be closed here
        // too; closing null does nothing.
        sqlite3_close(db);
        return f;
    }
    // A running program writes its close prices on every quote push: a
    // look taken in the middle of such a commit waits for it, as the
    // program's own statements do.
    sqlite3_busy_timeout(db, lockWaitMs);
    // Runs one statement and returns the first column of its rows joined by "|". An SQLite error
    // comes back as its message in parentheses, which callers tell apart by the leading "(".
    const auto text = [&](const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return std::string("(") + sqlite3_errmsg(db) + ")";
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(st, 0);
            out += (out.empty() ? "" : "|") + std::string(v ? reinterpret_cast<const char*>(v) : "");
        }
        // A statement that stops early, for instance when the lock wait runs out, gives the error
        // in place of the rows read so far.
        if (rc != SQLITE_DONE)
            out = "(" + std::string(sqlite3_errmsg(db)) + ")";
        sqlite3_finalize(st);
        return out;
    };
    const std::string check = text("pragma integrity_check;");
    if (check != "ok")
        f.problems.push_back("the trade store's integrity check says: " + check);
    // Unlike the asset book, the quantity must match exactly here, as the query looks for the
    // single trade and not a total.
    for (const ReportedTrade& t : trades) {
        const std::string n = text("select count(*) from gpsyb where zqdm like '%" + t.code +
            "' and cbsl=" + std::to_string(t.quantity) + ";");
        if (n.empty() || n == "0" || n[0] == '(')
            f.problems.push_back("the trade store has no trade of " + std::to_string(t.quantity) + " " + t.code +
                " (" + n + ")");
    }
    sqlite3_close(db);
    return f;
}

std::vector<std::string> FindTemporaries(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec)) {
        // "<name>~" and six letters or digits: a replacement of "<name>"
        // that never reached its rename.
        const std::string name = e.path().filename().string();
        const std::size_t mark = name.rfind('~');
        // The mark and what follows it must be seven characters: "conf.dat~A1B2C3" is 15 long with
        // its mark at 8, and 15 - 8 = 7. A name that begins with its last "~" has nothing before
        // it and is passed over.
        if (mark != std::string::npos && mark > 0 && name.size() - mark == 7)
            found.push_back(e.path().string());
    }
    return found;
}

StoreFindings CheckLeftovers(const std::string& folder)
{
    StoreFindings f;
    for (const std::string& path : FindTemporaries(folder))
        f.problems.push_back("a half-written copy is left: " + path);
    return f;
}

// ---- HeldReplacement ----

namespace {
// The hook is a plain function without an argument, so it finds its object here. That allows one
// HeldReplacement at a time.
std::atomic<HeldReplacement*> g_held{nullptr};
}  // namespace

// Runs as the replace hook and stops the writer thread until Finish releases it. Other threads
// that reach the hook return at once, so their replacements aren't held up.
void HeldReplacement::Hold()
{
    HeldReplacement* self = g_held.load();
    if (self == nullptr || std::this_thread::get_id() != self->m_writer)
        return;
    std::unique_lock<std::mutex> hold(self->m_lock);
    self->m_held = true;
    self->m_changed.notify_all();
    self->m_changed.wait(hold, [self] { return self->m_released; });
}

// Returns once the writer is stopped in the hook, or has finished without being stopped there.
// Waiting for m_done as well keeps a write that fails early from blocking the constructor forever.
HeldReplacement::HeldReplacement(const std::string& path, const std::string& bytes)
{
    g_held = this;
    SetReplaceHookForTests(&HeldReplacement::Hold);
    std::unique_lock<std::mutex> hold(m_lock);
    m_thread = std::thread([this, gbk = Gbk(path), bytes] {
        m_writer = std::this_thread::get_id();
        const bool written = WriteFileAtomically(gbk, bytes);
        std::lock_guard<std::mutex> done(m_lock);
        m_written = written;
        m_done = true;
        m_changed.notify_all();
    });
    m_changed.wait(hold, [this] { return m_held || m_done; });
}

HeldReplacement::~HeldReplacement() { Finish(); }

// Lets the writer go on, waits for it and returns whether its write succeeded. It may be called
// again, as the destructor does: the thread is then no longer joinable and the same result is
// returned.
bool HeldReplacement::Finish()
{
    {
        std::lock_guard<std::mutex> go(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // The join happens outside the lock because the writer needs m_lock to leave the hook and to
    // store its result. The hook and g_held are cleared only afterwards, while nothing of this
    // object's thread can still use them.
    if (m_thread.joinable())
        m_thread.join();
    SetReplaceHookForTests(nullptr);
    g_held = nullptr;
    std::lock_guard<std::mutex> result(m_lock);
    return m_written;
}
