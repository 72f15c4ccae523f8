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
// Thread: main thread only. Owner: the program's one application helper
// (pages/Apphelper.h); it owns the child-process objects of its slots, and
// ending it ends the programs it started.

#include <cstdint>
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

class CHelperPrograms {
public:
    CHelperPrograms() = default;
    // Ends the programs still in the slots: recovery, updater, survey.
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
    // first.
    void RunUpdater(bool manual);
    // Start vel<edition>ss (copied from qxsurvey when missing) with the
    // product number, loggedInUser ("" before a login), the skin and the
    // edition suffix; a survey program started earlier is ended first.
    void RunSurvey(AnsiString loggedInUser);
    // Brings the open recovery window (captioned "岚枢<suffix>-找回密码",
    // whichever program shows it) to the front; without one, starts the
    // password-recovery program for userName (loggedInUser when empty;
    // "" before a login) unless the one started before still runs. When it
    // cannot be started, its web page is opened in the desktop's browser
    // instead, without a message.
    void RunPasswordRecovery(AnsiString userName, AnsiString loggedInUser);
    // End the slot's program when the slot holds one; an ended program is
    // no error.
    void StopUpdater();
    void StopSurvey();
    void StopPasswordRecovery();

private:
    // Starts file with the arguments of parameters into slot; on failure
    // leaves the slot empty and returns false with *error set.
    static bool StartInSlot(ProcessSlot& slot, const std::string& file, const std::string& parameters,
        std::string* error);
    static void StopSlot(ProcessSlot& slot);
};

// update.dat [SYSTEM] version, default "0" (the file opened afresh).
AnsiString GetUpdateVersion();
