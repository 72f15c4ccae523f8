#pragma once
// The stock list script the local pages load for their code search:
// L2Data/html/js/stockdata.js, rewritten whole after every code table.
//
//   var EALists =[{_C:"600000",_S:"PFGF",_N:"浦发股份"},...];
//
// UTF-16LE with the byte-order mark, no line breaks, one entry per listed
// goods in goods-table order. Texts are escaped for their double-quoted
// literal, so a quote or a backslash in a name cannot end it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/WorkerMailbox.h"

class CGlobalVar;

// The script under the program folder.
std::string StockListScriptPath();

// Lists the stocks, funds and bonds of model's goods table into *script (GBK
// text, replaced). Left out: indexes, warrants, Hong Kong goods, futures,
// three-decimal goods other than bonds, blocks, codes 360, 362, 365, 010, 019,
// 020 and 203 silently, codes 162, 150, 164, 165, 395 and 875 with a console
// line "已过滤:<code>___<code>___<name>___<initials>", and goods whose code is
// not 6 or 7 bytes or whose name or initials have 2 bytes or fewer. Every
// listed goods gets the initials in its m_strPinyin (under its m_Lock).
//
// A name with a byte that begins no GBK character keeps its place; the byte
// is written as an escape. stopped, when given, is asked before each goods:
// once it answers true the build ends, returns false and leaves *script as
// it was (the initials stored so far stay). Otherwise returns true. Any
// thread; takes no goods lock while it holds the table's guard, and holds
// one goods lock at a time.
bool BuildStockList(CGlobalVar& model, std::string* script, const std::function<bool()>& stopped = {});

// Writes script (from BuildStockList) to path as the file above, whole or
// not at all (a temporary renamed over the file). Returns whether it was
// written; on false the old file is left as it was and the reason goes to
// the console. Any thread.
bool SaveStockList(const std::string& path, std::string script);

// BuildStockList, then SaveStockList. Any thread.
bool WriteStockList(CGlobalVar& model, const std::string& path);

// CStockListWriter: the stock list written on a worker of its own, so that
// the loop spends no turn on the goods table and never waits on the disk.
//
// Thread: one worker ("stocklist", a CWorkerMailbox's), asleep until a
// write is asked for; every public member is main thread only.
// Owner: the login controller (TLoginController), through std::unique_ptr,
// made on the first write; stopped and joined (Stop, or its destructor)
// before the model goes.
// Posts: each finished write through the writer's mailbox, whose handler
// runs the write's completion on the main thread. The worker reads
// the model's goods table and the goods under their own locks, writes the
// file and touches nothing else.
class CStockListWriter {
public:
    // Starts the worker. Main thread.
    CStockListWriter();
    // Stop, when it has not run.
    ~CStockListWriter();
    CStockListWriter(const CStockListWriter&) = delete;
    CStockListWriter& operator=(const CStockListWriter&) = delete;

    // Has model's list written to path (WriteStockList) on the worker. A
    // write asked for before and not finished is given up as Cancel does.
    // done runs on the main thread once the file at path is whole: true when
    // it is the new one, false when the write failed (the old file left as
    // it was). model must stay until done has run, Cancel or Stop. Returns
    // false, asking nothing (done never runs), once stopped.
    bool Write(CGlobalVar& model, std::string path, std::function<void(bool written)> done);
    // Gives up the write under way: its build stops at its next goods and
    // writes nothing; a write already in its save finishes, unseen. Its
    // completion never runs. Returns at once.
    void Cancel();
    // Whether a write was asked for whose completion has not run, and was
    // not given up.
    bool Busy() const { return static_cast<bool>(m_Done); }
    // Ends the worker from any state (a build stops at its next goods) and
    // joins it; no completion runs afterwards. Safe to call twice.
    void Stop();

    // For tests and benchmarks, any thread: writes whose file was written.
    int WritesDone() const { return m_WritesDone.load(); }

private:
    struct TJob {
        CGlobalVar* model = nullptr;
        std::string path;
        uint64_t serial = 0;
    };

    int Loop();
    // The mailbox's handler: the completion of the current write.
    void OnFinished();

    // The serial of the write still wanted (0: none); a build whose serial
    // differs stops. Atomic: the worker asks it before each goods.
    std::atomic<uint64_t> m_Wanted{0};

    std::mutex m_Lock;
    std::optional<TJob> m_Job;                             // guarded by m_Lock
    std::vector<std::pair<uint64_t, bool>> m_Finished;     // guarded by m_Lock: (serial, written)

    // Main thread only.
    uint64_t m_Serial = 0;
    std::function<void(bool)> m_Done;

    std::atomic<int> m_WritesDone{0};
    // Declared last: joined before anything above goes.
    CWorkerMailbox m_Mailbox{"stocklist", [this] { return Loop(); }, [this] { OnFinished(); }};
};
