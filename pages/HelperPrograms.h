#pragma once
// CHelperPrograms: the three outside programs (updater, survey program,
// password recovery) in a process slot each.
//
// Outside programs are started directly with their arguments (no shell): the
// parameters text the programs have always been given is split back into
// arguments by SplitParameters. A start that fails shows the system's text
// for it and leaves the slot empty (password recovery opens its web page
// instead, without a message).
//
// The copies. The updater and the survey program run from a copy of the
// shipped program made when the copy is missing; that copy is flushed to the
// disk before it is renamed into place, which may take long, so it is made on
// the helper's own worker ("helpercopies", started at the first such Run and
// joined at the helper's end), one copy at a time in the order asked for. A
// copy is whole or absent: a reader never sees half a program. When a copy is
// done the worker posts to the helper's message window, and the main thread
// then does what a Run has always done in one go: ends the program the slot
// held and starts the new one, with a message when the start fails. So a Run
// that copies returns before its program starts, and the loop turns while the
// disk works. A Run with nothing to copy (the copy is in place, or there is no
// shipped program to copy from) starts at once, as it always has, unless a
// start of its slot still waits for a copy.
//
// A Run of a slot whose start still waits for its copy takes that start's
// place: the slot's program starts once, with the latest Run's arguments,
// when the latest Run's copy is done (an earlier start would only have been
// ended at once by the later one). A Stop of such a slot drops its waiting
// start as well, so nothing asked for before a Stop starts after it; the
// copy itself still completes.
//
// A caller whose next steps must follow the start (the login's, after its
// updater) hands RunUpdater a settled callback: it runs on the main thread
// once the start that Run asked for is settled: made, failed after its
// message was shown, taken over by a later Run (then with that one's), or
// dropped by a Stop; at once, after the start, when nothing is copied; never
// after the helper's end.
//
// Thread: every public member is main thread only. The worker touches
// nothing but the copy queue (guarded by m_CopyLock), the files it copies and
// its post; slots, waiting starts and message boxes are the main thread's.
// Owner: the program's one application helper (pages/Apphelper.h); it owns
// the child-process objects of its slots, its message window and its worker.
// Its end drops the copies not yet begun, waits for the one under way if any
// (one program file: cut off, it would leave a temporary and no program; and
// the end comes only after the start-up's save step has stopped the slots),
// joins the worker, and ends the programs it started; no start happens after
// it.
// Posts: the worker posts one message per copy done (wParam: the copy's
// ticket) to the helper's own message window, never to the main window; its
// handler starts the slot whose latest Run asked for that copy.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CMyThread.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "platform/TEvent.h"
#include "platform/desktop/Processes.h"

// One outside program this program started. Running is 1 only while the slot
// holds a process started here and not stopped since.
struct ProcessSlot {
    int32_t Running = 0;
    std::unique_ptr<TChildProcess> Process;
};

class CHelperPrograms {
public:
    CHelperPrograms();
    // Ends the copying as the opening says (drops the copies not begun, waits
    // for the one under way, joins the worker; no waiting start starts),
    // then the programs still in the slots: recovery, updater, survey.
    ~CHelperPrograms();
    CHelperPrograms(const CHelperPrograms&) = delete;
    CHelperPrograms& operator=(const CHelperPrograms&) = delete;

    ProcessSlot UpdaterSlot;
    ProcessSlot SurveySlot;
    ProcessSlot RecoverySlot;

    // Starts update/vel<edition>update (copied from update/update when
    // missing) with "kwtr", the installed version, the skin, the program's
    // file name and "false" three times (manual, from the menu) or "true"
    // once (the check after a login); an updater started earlier is ended
    // first. The arguments are taken now; when a copy is to be made, the end
    // of the earlier updater and the start follow once the worker has made
    // it (see The copies), from the loop; settled, when given, runs once the
    // start is settled (see the opening).
    void RunUpdater(bool manual, std::function<void()> settled = nullptr);
    // Start vel<edition>ss (copied from qxsurvey when missing) with the
    // product number, loggedInUser ("" before a login), the skin and the
    // edition suffix; a survey program started earlier is ended first. As
    // RunUpdater, a start that needs a copy follows it, from the loop.
    void RunSurvey(AnsiString loggedInUser);
    // Brings the open recovery window (captioned "岚枢<suffix>-找回密码",
    // whichever program shows it) to the front; without one, starts the
    // password-recovery program for userName (loggedInUser when empty;
    // "" before a login) unless the one started before still runs. When it
    // cannot be started, its web page is opened in the desktop's browser
    // instead, without a message.
    void RunPasswordRecovery(AnsiString userName, AnsiString loggedInUser);
    // End the slot's program when the slot holds one; an ended program is
    // no error. A start of the slot still waiting for its copy is dropped.
    void StopUpdater();
    void StopSurvey();
    void StopPasswordRecovery();

    // Runs the message loop until no Run's start waits for its copy any more
    // (started, failed with its message, or dropped by a Stop); returns at
    // once when none waits. Handlers run inside. For tests, which read what
    // a started program writes and so must let the loop start it first.
    void RunLoopUntilStarted();

private:
    // The slots whose programs run from a copy.
    enum TCopiedSlot { csUpdater, csSurvey, csCount };
    // One copy for the worker; ticket names it in the post that says it is
    // done.
    struct TCopy {
        uint64_t ticket = 0;
        std::string source;
        std::string target;
    };
    // A slot's start that waits for the copy of its ticket, and the settled
    // callbacks of the Runs it stands for, in the order they were asked.
    struct TWaitingStart {
        uint64_t ticket = 0;
        std::string file;
        std::string parameters;
        std::vector<std::function<void()>> settled;
    };

    ProcessSlot& Slot(TCopiedSlot which) { return which == csUpdater ? UpdaterSlot : SurveySlot; }
    // Starts target with parameters in the slot: at once when nothing is to
    // be copied (see The copies); else queues the copy of source to target
    // and makes this the slot's start once it is done.
    void StartAfterCopy(TCopiedSlot which, const std::string& source, const std::string& target,
        const std::string& parameters, std::function<void()> settled = nullptr);
    // Takes the slot's waiting start out of its place and runs its settled
    // callbacks (a Stop's drop).
    void DropWaitingStart(TCopiedSlot which);
    // Ends the slot's program and starts file with parameters in its place;
    // a start that fails shows its message.
    void StartNow(TCopiedSlot which, const std::string& file, const std::string& parameters);
    // The posted handler: starts the slot waiting for ticket, if any.
    void OnCopied(uint64_t ticket);
    bool StartsWait() const;
    // The worker's loop: copies until the end.
    int CopyLoop();
    void EndCopies();

    // Starts file with the arguments of parameters into slot; on failure
    // leaves the slot empty and returns false with *error set.
    static bool StartInSlot(ProcessSlot& slot, const std::string& file, const std::string& parameters,
        std::string* error);
    static void StopSlot(ProcessSlot& slot);

    std::array<std::optional<TWaitingStart>, csCount> m_waitingStarts;  // main thread
    uint64_t m_lastTicket = 0;                                          // main thread
    bool m_quitWhenStarted = false;                                     // main thread
    // The window the worker posts to and the worker: made at the first copy
    // asked for, on the main thread, before the worker starts (which only
    // reads the handle); both go at the end, the worker first.
    HWND m_hCopied = 0;
    std::unique_ptr<StopFirst<CLoopThread>> m_pCopier;
    std::mutex m_CopyLock;
    std::deque<TCopy> m_copies;       // guarded by m_CopyLock; front is next
    bool m_copiesEnd = false;         // guarded by m_CopyLock; set at the end
    TEvent m_copyWake{false, false};  // set when a copy is queued or the end comes
};

// update.dat [SYSTEM] version, default "0" (the file opened afresh).
AnsiString GetUpdateVersion();
