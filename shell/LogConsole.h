#pragma once
// The main window's log: every log notice posted to it (PostLogMessage)
// becomes one time-stamped line, printed in the notice's colour while the
// console shows the log and appended to the day's log file while the log is
// saved. There are no levels: the colour is the only distinction, and no
// notice is dropped.
//
// Notices are handled one at a time in the order the queue delivers them;
// the handler never pumps messages, so a burst is printed in posting order.
//
// Main thread only (the log file's writer serialises its own appends).

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/CSmartLog.h"
#include "platform/AnsiString.h"

class CLogConsole {
public:
    // log, when not null, must outlive this object; without one nothing is
    // saved whatever SaveLog says.
    explicit CLogConsole(CSmartLog* log) : m_log(log) { }

    // The console shows the log (conf.dat ConsoleWin).
    bool ConsoleWin = false;
    // Lines are appended to the log file (conf.dat SaveLog).
    bool SaveLog = false;

    // Where console text goes: ConsoleWrite unless a test takes it. The
    // colour in force while it runs is GetConsoleColor().
    std::function<void(const std::string& gbk)> ConsoleWriter;

    // Handles one notice "%d|%d|%d|%s|%d" (ParseLogRecord): the line is the
    // stamp, a blank and the text; the stamp is "hh:mm:ss" for time style 1,
    // else "yyyymmdd-hhmmss.mmmm". With ConsoleWin the line and a line end
    // are printed in the notice's colour, and for a non-zero hex flag the
    // hex dump of the text follows in colour 7; the colour in force before
    // is restored. With SaveLog "\r\n" and the line are appended to the log
    // file as two writes (a line that cannot be written is lost silently).
    // Returns the line. A null record reads as empty.
    AnsiString Handle(const char* record);

    // The line of a notice, stamped now.
    static AnsiString LogLine(const LogRecord& record);

private:
    void Print(const std::string& gbk);

    CSmartLog* m_log;
};
