#pragma once
// The application helper: the list offsets the pages last asked for, the
// three outside programs (updater, survey program, password recovery) in a
// process slot each, the skin change that reaches the visible page and
// writes js/JVelConfig.js, and the news texts built from the data-centre
// store for the pages and the title marquee.
//
// Outside programs are started directly with their arguments (no shell): the
// parameters text the programs have always been given is split back into
// arguments by SplitParameters. A start that fails shows the system's text
// for it and leaves the slot empty.
//
// Main thread only. The helper owns the child-process objects of its slots;
// ending the helper ends the programs it started.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/AnsiString.h"
#include "platform/desktop/Processes.h"

// One outside program this program started. Running is 1 only while the slot
// holds a process started here and not stopped since.
struct ProcessSlot {
    int32_t Running = 0;
    std::unique_ptr<TChildProcess> Process;
};

// The pages a skin change asks, in this order; the first that is shown gets
// the new style.
enum TSkinPage {
    spJrsd,
    spDjbg,
    spLsch,
    spHydt,
    spTzwd,
    spLcjl,
    spXxrs,
    spHdjlb,
    spCzcl,
    spGgxq,
    spZcglq,
    kSkinPageCount
};

struct TSkinPageRow {
    const char* pageFile;
    // Run in the page before "SetStyle" (the charts that must be drawn anew).
    const char* scriptBefore;
};
extern const std::array<TSkinPageRow, kSkinPageCount> kSkinPages;

// One page's part in a skin change, registered by the page's form.
struct TPageSkinStep {
    // Whether the form exists and its page panel is visible now.
    std::function<bool()> IsShown;
    // Runs script (the row's script before, then the SetStyle call) in the
    // page's document, then whatever the page does after it (a chart drawn
    // anew, the page's data loaded again).
    std::function<void(const AnsiString& script)> Apply;
};

// What the helper asks of the program above the pages: the logged-in user
// for the outside programs and the return curve for a skin change.
// Thread: main thread only. Owner: the main window implements it and is
// attached to the helper for its life (a TAppHelperProgramScope it holds);
// with none attached there is no user name and no curve to rebuild.
class IAppHelperProgram {
public:
    virtual ~IAppHelperProgram() = default;
    // The logged-in user name, "" before a login.
    virtual AnsiString LoggedInUserName() = 0;
    // The return curve is rebuilt (returns at once while a rebuild runs).
    virtual void RebuildCurve() = 0;
};

// The server-status window's part in a skin change: it loads the skin
// conf.dat names now and lays out its caption.
// Thread: main thread only. Owner: the shell's server-status window
// implements it and is attached while it exists (a TStatusWindowSkinScope
// made and ended with the window); with none attached a skin change passes
// it by.
class IStatusWindowSkin {
public:
    virtual ~IStatusWindowSkin() = default;
    virtual void TakeStoredSkin() = 0;
};

class CAppHelper {
public:
    CAppHelper();
    // Ends the programs still in the slots: recovery, updater, survey.
    ~CAppHelper();
    CAppHelper(const CAppHelper&) = delete;
    CAppHelper& operator=(const CAppHelper&) = delete;

    // ---- list offsets: 0-based first title of the slice each page asked for ----
    int32_t ListOffset100 = 0;
    int32_t ListOffset101 = 0;
    // Strategy items: the selected date yyyymmdd, 0 for all dates.
    int32_t StrategyDateFilter = 0;
    int32_t ListOffset102 = 0;
    int32_t ListOffset103 = 0;
    int32_t ListOffset104 = 0;
    int32_t ListOffset105 = 0;
    int32_t ListOffset106 = 0;
    int32_t ListOffset603 = 0;
    int32_t ListOffset604 = 0;
    int32_t ListOffset605 = 0;
    int32_t ListOffset107 = 0;

    ProcessSlot UpdaterSlot;
    ProcessSlot SurveySlot;
    ProcessSlot RecoverySlot;

    // Starts update/vel<edition>update (copied from update/update when
    // missing) with "kwtr", the installed version, the skin, the program's
    // file name and "false" three times (manual, from the menu) or "true"
    // once (the check after a login); an updater started earlier is ended
    // first.
    void RunUpdater(bool manual);
    // Start vel<edition>ss (copied from qxsurvey when missing) with the
    // product number, the logged-in user, the skin and the edition suffix;
    // a survey program started earlier is ended first.
    void RunSurvey();
    // Brings the open recovery window (captioned "岚枢<suffix>-找回密码",
    // whichever program shows it) to the front; without one, starts the
    // password-recovery program for userName (the logged-in user when empty)
    // unless the one started before still runs. When it cannot
    // be started, its web page is opened in the desktop's browser instead,
    // without a message.
    void RunPasswordRecovery(AnsiString userName);
    // End the slot's program when the slot holds one; an ended program is
    // no error.
    void StopUpdater();
    void StopSurvey();
    void StopPasswordRecovery();

    // Returns the skin id conf.dat held when called. With applyToPages the
    // attached server-status window and the return curve (the attached
    // program's) take the skin and the first shown page of kSkinPages gets
    // "SetStyle(skinId, skinTitle, page file)" after its script before. Then
    // js/JVelConfig.js (UTF-16LE with a byte-order mark) is written: with a
    // skin id, anew with that id and title; without one, only when missing,
    // with the stored id and an empty title. A file that cannot be written
    // is not reported.
    AnsiString ApplySkinToPages(AnsiString skinId, AnsiString skinTitle, bool applyToPages);

    // Registers (or, with an empty step, removes) a page's part in a skin
    // change.
    void SetSkinStep(TSkinPage page, TPageSkinStep step);
    // Attaches window (null: none) and returns the one attached before;
    // window must stay until it is taken back. Through
    // TStatusWindowSkinScope only. Main thread only.
    IStatusWindowSkin* AttachStatusWindow(IStatusWindowSkin* window);

    // Attaches program (null: none) and returns the one attached before;
    // program must stay until it is taken back. Through
    // TAppHelperProgramScope only. Main thread only.
    IAppHelperProgram* AttachProgram(IAppHelperProgram* program);

private:
    AnsiString UserName() const;
    // Starts file with the arguments of parameters into slot; on failure
    // leaves the slot empty and returns false with *error set.
    static bool StartInSlot(ProcessSlot& slot, const std::string& file, const std::string& parameters,
        std::string* error);
    static void StopSlot(ProcessSlot& slot);

    std::array<TPageSkinStep, kSkinPageCount> m_skinSteps;
    IAppHelperProgram* m_program = nullptr;
    IStatusWindowSkin* m_statusWindow = nullptr;
};

// Attaches what to part through Attach for the scope's life and, as it
// ends, puts back the one attached before (scopes end in the reverse of
// their start). part and what outlive the scope. Main thread only.
template <class Part, class Interface, Interface* (Part::*Attach)(Interface*)>
class TAttachScope {
public:
    TAttachScope(Part& part, Interface& what) : m_part(part), m_previous((part.*Attach)(&what)) { }
    ~TAttachScope() { (m_part.*Attach)(m_previous); }
    TAttachScope(const TAttachScope&) = delete;
    TAttachScope& operator=(const TAttachScope&) = delete;

private:
    Part& m_part;
    Interface* m_previous;
};

using TAppHelperProgramScope = TAttachScope<CAppHelper, IAppHelperProgram, &CAppHelper::AttachProgram>;
using TStatusWindowSkinScope = TAttachScope<CAppHelper, IStatusWindowSkin, &CAppHelper::AttachStatusWindow>;

// The one helper of the program.
extern CAppHelper AppHelper;

// The start-up's hook for the model's save step: ends the updater, then the
// survey program.
void StopHelperPrograms();

// ---- configuration (the files in the program folder, opened afresh) ----
// update.dat [SYSTEM] version, default "0".
AnsiString GetUpdateVersion();
// conf.dat [SYSTEM] DefaultSkin, default "black".
AnsiString GetDefaultSkin();
void SetDefaultSkin(AnsiString skinId);

// ---- texts built from the data-centre store's news titles ----
// Each takes copies of the class's titles under one read hold of the store
// and handles no messages: they fill pages from inside reply and load
// handlers, where a nested loop would run other replies, page switches and
// paints that wait for the web process in the middle of a fill. JSON texts are written by
// jsoncpp's StyledWriter (sorted keys, non-ASCII characters as unicode
// escapes); "''" stands for nothing found.

// The titles of newsClass (at most maxCount when maxCount > 0) as an array
// of {"_ID", "_T", "_D", "_F"}: "_ID" class + "_" + id and "_T" the title,
// or, asLinks, both the link "<a href='$NEWS_<class>_<id>'>title</a>" with
// the title's markup characters escaped; "_F" "1" for a flag byte of 1.
AnsiString GetNewsListJson(short newsClass, int maxCount, bool asLinks);
// The titles of newsClass joined with nothing between them (at most
// maxCount when maxCount > 0); "" when there is none.
AnsiString GetNewsTitlesText(short newsClass, int maxCount);
// The stored item (newsClass, newsId): asJson, an array of one
// {"_T", "_D", "_C"}, else its bare content; archiveFlag takes its archive
// flag. Not stored: "''" asJson, "" otherwise (the bare content is pasted
// into a quoted script argument, where it then stands empty), and
// archiveFlag stays as it was.
AnsiString GetNewsDetailJson(short newsClass, int newsId, char& archiveFlag, bool asJson);
// The first stored item of newsClass as an array of one {"_T", "_D", "_C"},
// and its id into newsIdText; "''" and newsIdText untouched when there is
// none.
AnsiString GetLatestNewsDetailJson(short newsClass, AnsiString& newsIdText);
