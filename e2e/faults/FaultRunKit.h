#pragma once
// What the fault run needs besides the probe: a program folder of its own,
// the loopback servers as real processes, the program's log read as it
// grows, and the checks of the personal stores a killed program leaves
// behind. Texts are UTF-8; the program's files are converted on reading.
//
// Main thread of the test only; every wait runs GLib's default context
// (PumpUntil of the probe's client) until its event came.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/probe/ProbeClient.h"

// A copy of the assembled program folder under a path with a blank and
// Chinese, velmora replaced by the probed build, host.dat pointing at the
// given ports, conf.dat writing the log and skipping the risk tips (the
// day walks through them).
class FaultProgramFolder {
public:
    // root: a folder the test owns, with a trailing "/".
    explicit FaultProgramFolder(const std::string& root);
    const std::string& Path() const { return m_path; }  // trailing "/"
    std::string Program() const { return m_path + "velmora"; }
    // Writes host.dat (GBK, one site) for the two servers.
    bool PointAt(int quotePort, int dataCentrePort) const;
    // The environment a started copy gets: a runtime folder of its own
    // (named mutexes, the instance socket), leaks not reported for a copy
    // that ends by a signal.
    std::vector<std::pair<std::string, std::string>> Environment() const;

private:
    std::string m_path;
    std::string m_runtime;
};

// A loopback server started as a program, its port read from its first
// line ("... on 127.0.0.1:<port>").
class ServerProcess {
public:
    ServerProcess(const std::string& program, std::vector<std::string> args, bool pipeStdin = false);
    bool Started() const { return m_port > 0; }
    int Port() const { return m_port; }
    TestProcess& Process() { return *m_process; }
    // The next line that starts with prefix, lines before it skipped; false
    // when the output ended or none came within the limit.
    bool ReadLineStartingWith(const std::string& prefix, std::string* line);

private:
    std::unique_ptr<TestProcess> m_process;
    int m_port = 0;
};

// The program's log files under log/, read afresh whenever the folder
// changes (a file monitor wakes the loop).
class LogWatch {
public:
    explicit LogWatch(const std::string& logFolder);
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;
    // Times text (UTF-8) occurs in the log files now.
    int Count(const std::string& text) const;
    // Waits until text occurs at least times; false at the limit.
    bool WaitFor(const std::string& text, int times, unsigned limitMs = kProbeStartLimitMs);
    // The log's lines holding text, for a failure's message.
    std::string LinesWith(const std::string& text) const;

private:
    std::string m_folder;
    struct Monitor;
    std::unique_ptr<Monitor> m_monitor;
};

// One buy the program showed as done: the code (six digits) and the
// quantity it books.
struct ReportedTrade {
    std::string code;
    long quantity = 0;
};

// What a check of the stores found: empty when sound, else what is wrong,
// one finding a line.
struct StoreFindings {
    std::vector<std::string> problems;
    bool Sound() const { return problems.empty(); }
    std::string Text() const;
};

// The asset book (UTF-16LE XML with a byte-order mark): it parses as XML,
// its document element is "chart", and for every trade a "set" row of
// that code holds at least the trade's quantity (a code bought twice
// merges). A missing file is a finding when trades were reported.
StoreFindings CheckAssetBook(const std::string& path, const std::vector<ReportedTrade>& trades);
// The trade store: "pragma integrity_check" answers "ok", and every
// trade has a row of its code and quantity in gpsyb. A store another
// process holds locked (the running program saving its close prices) is
// waited for up to lockWaitMs; a lock held longer is a finding that says
// so, never a store read as empty.
StoreFindings CheckTradeStore(
    const std::string& path, const std::vector<ReportedTrade>& trades, int lockWaitMs = 30000);
// The temporary copies of a replacement under folder ("<name>~" and six
// letters or digits, beside "<name>"), at any depth: a write killed before
// its rename leaves one, and the next start of the program removes it.
std::vector<std::string> FindTemporaries(const std::string& folder);
// FindTemporaries as findings: files a write left half-done. A journal of
// the trade store is not one: SQLite rolls it back at the next open.
StoreFindings CheckLeftovers(const std::string& folder);

// A replacement of a file that this process makes through the platform's
// WriteFileAtomically and holds before its rename, as another copy of the
// program would be in the middle of one while velmora starts. One at a
// time in a process.
class HeldReplacement {
public:
    // path: UTF-8. Returns once the bytes are in the temporary (or the
    // write failed before).
    HeldReplacement(const std::string& path, const std::string& bytes);
    // Finish, when it has not run.
    ~HeldReplacement();
    HeldReplacement(const HeldReplacement&) = delete;
    HeldReplacement& operator=(const HeldReplacement&) = delete;
    // Lets the write go on to its rename; its result.
    bool Finish();

private:
    static void Hold();
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;      // guarded by m_lock
    bool m_released = false;  // guarded by m_lock
    bool m_done = false;      // guarded by m_lock
    bool m_written = false;   // guarded by m_lock
    std::atomic<std::thread::id> m_writer;  // the writer's thread, once it runs
    std::thread m_thread;
};
