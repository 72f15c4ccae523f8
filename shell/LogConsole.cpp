/*
 * Turns a raw notice record into one stamped line and hands it to two sinks, the console and the
 * log file, each behind its own switch. The caller gets the line back whichever sinks took it.
 */
#include "shell/LogConsole.h"

#include <cstring>

#include "libs/qcommon/CCommonHelper.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"

AnsiString CLogConsole::LogLine(const LogRecord& record)
{
    const AnsiString stamp = record.timeStyle == 1 ? CCommonHelper::GetDateTime(2) : CCommonHelper::getSysDateTime();
    return stamp + " " + record.text;
}

void CLogConsole::Print(const std::string& gbk)
{
    if (ConsoleWriter)
        ConsoleWriter(gbk);
    else
        ConsoleWrite(gbk);
}

AnsiString CLogConsole::Handle(const char* record)
{
    MAIN_THREAD_ONLY();
    const LogRecord parsed = ParseLogRecord(record);
    const AnsiString line = LogLine(parsed);
    if (ConsoleWin) {
        const std::uint16_t saved = GetConsoleColor();
        SetConsoleColor(parsed.colour);
        Print(line.str() + "\n");
        if (parsed.hexFlag != 0) {
            SetConsoleColor(7);
            // A null dump is replaced by "" because building a std::string from a null pointer is
            // undefined; only the line end is printed then.
            const char* dump = CCommonHelper::PrintHexLog(parsed.text.c_str(), static_cast<int>(parsed.text.Length()));
            Print(std::string(dump != nullptr ? dump : "") + "\n");
        }
        RestoreConsoleColor(saved);
    }
    if (SaveLog && m_log != nullptr) {
        m_log->Write("\r\n");
        m_log->Write(line.c_str());
    }
    return line;
}
