#include "platform/EventLoop.h"

#include "platform/CallbackEdge.h"

#include "platform/Clock.h"
#include "platform/TEvent.h"
#include "platform/TextCodec.h"
#include "platform/WaitSeam.h"

#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum class ItemKind { Message, Call, Quit };

struct SyncCall {
    const std::function<void()>* work = nullptr;
    std::exception_ptr error;
    bool done = false;  // guarded by LoopState::mutex
};

struct QueueItem {
    ItemKind kind = ItemKind::Message;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    SyncCall* call = nullptr;
};

std::atomic<std::uint64_t> g_freedTexts{0};

void FreePayload(const QueueItem& item)
{
    if (item.kind == ItemKind::Message && IsTextMessage(item.msg) && item.lParam != 0) {
        delete[] reinterpret_cast<char*>(item.lParam);
        g_freedTexts.fetch_add(1);
    }
}

struct TimerKey {
    HWND hwnd;
    UINT_PTR id;
    friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
};

struct LoopState {
    std::mutex mutex;
    std::condition_variable callDone;                         // Synchronize waiters
    std::thread::id mainThread;                               // guarded by mutex
    bool hasMainThread = false;                               // guarded by mutex
    HWND nextHandle = 1;                                      // guarded by mutex
    std::map<HWND, std::shared_ptr<MessageHandler>> windows;  // guarded by mutex
    std::deque<QueueItem> queue;                              // guarded by mutex
    TEvent callQueued{false, false};                          // set by Synchronize after queueing a call

    // Main thread only from here on.
    GMainContext* context = nullptr;
    GSource* queueSource = nullptr;
    std::map<TimerKey, guint> timers;        // timer -> GLib source id
    std::map<guint, TimerKey> timerSources;  // GLib source id -> timer
    std::vector<GMainLoop*> loops;           // running loops, innermost last
    int pendingQuits = 0;                    // quits that found no loop running
    // The ProcessMessages call running innermost (0: none), and whether a
    // timer ticked a second time during it.
    std::uint64_t pumpSerial = 0;
    std::uint64_t nextPumpSerial = 1;
    bool pumpTimerAgain = false;
    std::function<void(std::exception_ptr)> exceptionHandler;
};

// Never destroyed: workers may still post while static objects are torn down
// at exit. What stays queued then is still reachable through it.
LoopState& State()
{
    static LoopState* state = new LoopState;
    return *state;
}

std::atomic<HWND> g_mainWindow{0};

void ReportException(const char* where, std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception in %s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "exception in %s\n", where);
    }
    std::fflush(stderr);
    LoopState& s = State();
    if (s.exceptionHandler) {
        try {
            s.exceptionHandler(error);
        } catch (...) {
        }
    }
}

void Deliver(const QueueItem& item);

// Delivers what was queued when it was called; messages posted meanwhile
// wait for the next round, so a flood from the workers cannot starve timers.
void DeliverQueued()
{
    LoopState& s = State();
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        count = s.queue.size();
    }
    for (; count > 0; --count) {
        QueueItem item;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.queue.empty())
                return;
            item = s.queue.front();
            s.queue.pop_front();
        }
        Deliver(item);
    }
}

void Deliver(const QueueItem& item)
{
    LoopState& s = State();
    switch (item.kind) {
    case ItemKind::Quit:
        if (!s.loops.empty())
            g_main_loop_quit(s.loops.back());
        else
            ++s.pendingQuits;
        return;
    case ItemKind::Call: {
        std::exception_ptr error;
        try {
            (*item.call->work)();
        } catch (...) {
            error = std::current_exception();
        }
        // Moved, not copied: the caller may drop the exception as soon as
        // done is seen, so this thread must keep no reference to it.
        std::lock_guard<std::mutex> lock(s.mutex);
        item.call->error = std::move(error);
        item.call->done = true;
        s.callDone.notify_all();
        return;
    }
    case ItemKind::Message:
        break;
    }
    std::shared_ptr<MessageHandler> handler;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.windows.find(item.hwnd);
        if (it != s.windows.end())
            handler = it->second;
    }
    if (!handler) {
        FreePayload(item);
        return;
    }
    AtCallbackEdge(item.msg == WM_TIMER ? "timer" : "message handler",
        [&] { (*handler)(item.msg, item.wParam, item.lParam); });
}

bool QueueHasItems()
{
    LoopState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return !s.queue.empty();
}

gboolean QueuePrepare(GSource*, gint* timeout)
{
    *timeout = -1;
    return QueueHasItems();
}

gboolean QueueCheck(GSource*) { return QueueHasItems(); }

gboolean QueueDispatch(GSource*, GSourceFunc, gpointer)
{
    DeliverQueued();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

// Makes the calling thread the main thread when there is none yet; returns
// whether the calling thread is the main thread.
bool EnsureMainThread()
{
    LoopState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.hasMainThread)
            return s.mainThread == std::this_thread::get_id();
        s.hasMainThread = true;
        s.mainThread = std::this_thread::get_id();
    }
    s.context = g_main_context_default();
    g_main_context_acquire(s.context);
    s.queueSource = g_source_new(&g_queueFuncs, sizeof(GSource));
    // A handler that pumps (ProcessMessages, a nested loop, a desktop call
    // that iterates the context) must still receive the messages.
    g_source_set_can_recurse(s.queueSource, TRUE);
    g_source_attach(s.queueSource, s.context);
    return true;
}

void Enqueue(const QueueItem& item)
{
    LoopState& s = State();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(item);
        wake = s.hasMainThread;
    }
    if (wake)
        g_main_context_wakeup(g_main_context_default());
}

// A timer on the clock in force: due when the clock's tick count reaches
// due, so that a test clock's Advance (which wakes the context) fires it.
struct TimerSource {
    GSource base;
    std::uint64_t interval;
    std::uint64_t due;         // tick count of the next firing
    std::uint64_t pumpSerial;  // the ProcessMessages call it last ticked in
};

gboolean TimerPrepare(GSource* source, gint* timeout)
{
    const TimerSource* timer = reinterpret_cast<TimerSource*>(source);
    const std::uint64_t now = GetTickCount64();
    if (now >= timer->due) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = CurrentClock().PollTimeout(timer->due - now);
    return FALSE;
}

gboolean TimerCheck(GSource* source) { return GetTickCount64() >= reinterpret_cast<TimerSource*>(source)->due; }

gboolean TimerDispatch(GSource* source, GSourceFunc, gpointer)
{
    TimerSource* timer = reinterpret_cast<TimerSource*>(source);
    // The next tick counts from now: a loop that was held up does not get
    // the missed ticks in a burst.
    timer->due = GetTickCount64() + timer->interval;
    LoopState& s = State();
    if (s.pumpSerial != 0) {
        if (timer->pumpSerial == s.pumpSerial)
            s.pumpTimerAgain = true;
        timer->pumpSerial = s.pumpSerial;
    }
    auto it = s.timerSources.find(g_source_get_id(source));
    if (it == s.timerSources.end())
        return G_SOURCE_REMOVE;
    QueueItem item;
    item.hwnd = it->second.hwnd;
    item.msg = WM_TIMER;
    item.wParam = it->second.id;
    Deliver(item);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_timerFuncs = {TimerPrepare, TimerCheck, TimerDispatch, nullptr, nullptr, nullptr};

// Runs the Synchronize calls queued now, ahead of the messages around them.
void RunQueuedCalls()
{
    LoopState& s = State();
    std::vector<QueueItem> calls;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto it = s.queue.begin(); it != s.queue.end();) {
            if (it->kind == ItemKind::Call) {
                calls.push_back(*it);
                it = s.queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QueueItem& item : calls)
        Deliver(item);
}

void RemoveTimer(std::map<TimerKey, guint>::iterator it)
{
    LoopState& s = State();
    s.timerSources.erase(it->second);
    g_source_remove(it->second);
    s.timers.erase(it);
}

}  // namespace

bool IsTextMessage(UINT msg)
{
    switch (msg) {
    case WM_LOG_MESSAGE:
    case WM_DS_MESSAGE:
    case WM_DS_PROGRESS:
    case WM_KS_MESSAGE:
    case WM_STATUS_TEXT:
    case WM_CURVE_REFRESH:
    case WM_BLOCKS_ASSIGNED:
        return true;
    default:
        return false;
    }
}

void InitEventLoop() { EnsureMainThread(); }

bool IsMainThread()
{
    LoopState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.hasMainThread && s.mainThread == std::this_thread::get_id();
}

void CheckMainThread(const char* function)
{
    LoopState& s = State();
    bool wrongThread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        wrongThread = s.hasMainThread && s.mainThread != std::this_thread::get_id();
    }
    if (wrongThread) {
        std::fprintf(stderr, "%s: main thread only, called on another thread\n", function);
        std::abort();
    }
}

bool SetCurrentThreadName(const std::string& name)
{
    std::string utf8;
    try {
        utf8 = GbkToUtf8(name);
    } catch (const TextConversionError&) {
        return false;
    }
    // The system's limit is 16 bytes with the terminating zero.
    constexpr std::size_t kMaxBytes = 15;
    if (utf8.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.resize(cut);
    }
    return ::pthread_setname_np(::pthread_self(), utf8.c_str()) == 0;
}

HWND CreateMessageWindow(MessageHandler handler)
{
    if (!EnsureMainThread())
        return 0;
    LoopState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const HWND hwnd = s.nextHandle++;
    s.windows.emplace(hwnd, std::make_shared<MessageHandler>(std::move(handler)));
    return hwnd;
}

void DestroyMessageWindow(HWND hwnd)
{
    if (!IsMainThread())
        return;
    LoopState& s = State();
    for (auto it = s.timers.lower_bound(TimerKey{hwnd, 0}); it != s.timers.end() && it->first.hwnd == hwnd;)
        RemoveTimer(it++);
    std::vector<QueueItem> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (g_mainWindow.load() == hwnd)
            g_mainWindow.store(0);
        s.windows.erase(hwnd);
        for (auto it = s.queue.begin(); it != s.queue.end();) {
            if (it->kind == ItemKind::Message && it->hwnd == hwnd) {
                dropped.push_back(*it);
                it = s.queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QueueItem& item : dropped)
        FreePayload(item);
}

bool IsWindow(HWND hwnd)
{
    LoopState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.windows.count(hwnd) != 0;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QueueItem item;
    item.hwnd = hwnd;
    item.msg = msg;
    item.wParam = wParam;
    item.lParam = lParam;
    LoopState& s = State();
    bool accepted = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.windows.count(hwnd) != 0) {
            s.queue.push_back(item);
            accepted = true;
            wake = s.hasMainThread;
        }
    }
    if (!accepted) {
        FreePayload(item);
        return false;
    }
    if (wake)
        g_main_context_wakeup(g_main_context_default());
    return true;
}

std::uint64_t FreedMessageTexts() { return g_freedTexts.load(); }

void SetMainWindowHandle(HWND hwnd) { g_mainWindow.store(hwnd); }
HWND GetMainWindowHandle() { return g_mainWindow.load(); }

bool SetTimer(HWND hwnd, UINT_PTR id, UINT ms)
{
    if (!EnsureMainThread() || !IsWindow(hwnd))
        return false;
    LoopState& s = State();
    const TimerKey key{hwnd, id};
    auto old = s.timers.find(key);
    if (old != s.timers.end())
        RemoveTimer(old);
    GSource* source = g_source_new(&g_timerFuncs, sizeof(TimerSource));
    TimerSource* timer = reinterpret_cast<TimerSource*>(source);
    timer->interval = ms < 10 ? 10 : ms;
    timer->due = GetTickCount64() + timer->interval;
    timer->pumpSerial = 0;
    g_source_set_can_recurse(source, FALSE);
    const guint sourceId = g_source_attach(source, s.context);
    g_source_unref(source);
    s.timers[key] = sourceId;
    s.timerSources[sourceId] = key;
    return true;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    if (!IsMainThread())
        return false;
    LoopState& s = State();
    auto it = s.timers.find(TimerKey{hwnd, id});
    if (it == s.timers.end())
        return false;
    RemoveTimer(it);
    return true;
}

void Synchronize(const std::function<void()>& work)
{
    LoopState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.hasMainThread || s.mainThread == std::this_thread::get_id()) {
        lock.unlock();
        work();
        return;
    }
    SyncCall call;
    call.work = &work;
    QueueItem item;
    item.kind = ItemKind::Call;
    item.call = &call;
    s.queue.push_back(item);
    lock.unlock();
    s.callQueued.Set();
    g_main_context_wakeup(g_main_context_default());
    lock.lock();
    s.callDone.wait(lock, [&call] { return call.done; });
    lock.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
}

bool WaitWithSynchronize(TEvent& event, std::uint32_t ms)
{
    if (!IsMainThread())
        return event.Wait(ms);
    LoopState& s = State();
    const std::uint64_t deadline = ms == INFINITE ? 0 : GetTickCount64() + ms;
    for (;;) {
        RunQueuedCalls();
        std::uint32_t left = INFINITE;
        if (ms != INFINITE) {
            const std::uint64_t now = GetTickCount64();
            left = now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
        }
        const int got = WaitForEither(event, s.callQueued, left);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
    }
}

void WakeEventLoop()
{
    LoopState& s = State();
    bool wake;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        wake = s.hasMainThread;
    }
    if (wake)
        g_main_context_wakeup(g_main_context_default());
}

void ProcessMessages()
{
    if (!EnsureMainThread())
        return;
    LoopState& s = State();
    // What is pending now, not what keeps coming: a timer whose handler
    // takes longer than its interval (a repaint on a slow display) is due
    // again after every tick, so the call ends once a timer ticks a second
    // time in it. Nested calls count their own ticks.
    struct TPump {
        LoopState& s;
        const std::uint64_t outerSerial;
        const bool outerAgain;
        explicit TPump(LoopState& state) : s(state), outerSerial(state.pumpSerial), outerAgain(state.pumpTimerAgain)
        {
            s.pumpSerial = s.nextPumpSerial++;
            s.pumpTimerAgain = false;
        }
        ~TPump()
        {
            s.pumpSerial = outerSerial;
            s.pumpTimerAgain = outerAgain;
        }
        TPump(const TPump&) = delete;
        TPump& operator=(const TPump&) = delete;
    } pump(s);
    // Bounded too, so that any other source that is always ready cannot hold
    // the caller forever.
    for (int round = 0; round < 1000 && !s.pumpTimerAgain && g_main_context_iteration(s.context, FALSE); ++round) {
    }
}

void RunMessageLoop()
{
    if (!EnsureMainThread())
        return;
    LoopState& s = State();
    GMainLoop* loop = g_main_loop_new(s.context, FALSE);
    s.loops.push_back(loop);
    // A quit that was handled while no loop ran ends this one at once.
    if (s.pendingQuits > 0)
        --s.pendingQuits;
    else
        g_main_loop_run(loop);
    s.loops.pop_back();
    g_main_loop_unref(loop);
}

void QuitMessageLoop()
{
    QueueItem item;
    item.kind = ItemKind::Quit;
    Enqueue(item);
}

void ReportCallbackException(const char* where) noexcept { ReportException(where, std::current_exception()); }

void SetMessageExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    if (IsMainThread())
        State().exceptionHandler = std::move(handler);
}
