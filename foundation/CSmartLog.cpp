/*
 * Writes log texts to a dated file and carries log notices to the main window as "|"-separated
 * records in heap copies. PostLogMessage formats a record and posts it; on the receiving side
 * ParseLogRecord splits it again, using SplitText and then the outer separators to keep the text
 * whole. The debug hook is shared by all CSmartLog objects under its own mutex, while each object
 * has a separate lock for its file.
 */
#include "foundation/CSmartLog.h"

#include "platform/Clock.h"
#include "platform/Files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::mutex g_hookMutex;
std::function<void(const char*)> g_debugHook;  // guarded by g_hookMutex

// Keeps the low 16 bits, so "65537" reads as 1. Callers that cast the result to int16_t get signed
// values: "65535" becomes -1.
std::uint16_t Short(const AnsiString& s) { return static_cast<std::uint16_t>(std::atol(s.c_str())); }

}  // namespace

CSmartLog::CSmartLog()
{
    for (std::uint8_t& f : m_Flags)
        f = 1;
    const std::string folder = ProgramPath("log\\");
    CreateFolders(folder);
    const TSystemTime now = GetLocalTime();
    char name[32];
    std::snprintf(name, sizeof name, "%04u%02u%02u.log", now.wYear, now.wMonth, now.wDay);
    m_Path = folder + name;
}

bool CSmartLog::Write(const char* text)
{
    if (!text)
        text = "";
    {
        // The hook runs with this mutex held, so it must not call Write or SetDebugOutputHook:
        // std::mutex is not recursive. The inner scope releases it before the file is touched, so
        // a slow disk does not hold up other objects' hook calls.
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_debugHook)
            g_debugHook(text);
    }
    if (m_Flags[0] == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_Lock);
    return AppendToFile(m_Path, text);
}

void SetDebugOutputHook(std::function<void(const char*)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_debugHook = std::move(hook);
}

char* NewStrCopy(const AnsiString& s)
{
    // Measured by strlen rather than by the string's own length, so the copy ends at the first NUL
    // and the receiver sees the same end.
    const std::size_t n = std::strlen(s.c_str());
    char* copy = new char[n + 1];
    std::memcpy(copy, s.c_str(), n);
    copy[n] = '\0';
    return copy;
}

std::unique_ptr<char[]> TakeStrCopy(LPARAM lParam) { return std::unique_ptr<char[]>(reinterpret_cast<char*>(lParam)); }

bool PostLogMessage(const AnsiString& text, std::uint16_t colour, int third, int hexFlag, int wParam, int timeStyle)
{
    // The free text sits between numeric fields, which is what lets ParseLogRecord find its bounds
    // even when it contains "|".
    const AnsiString record = AnsiString::Format("%d|%d|%d|%s|%d", hexFlag, colour, third, text.c_str(), timeStyle);
    return PostMessage(GetMainWindowHandle(), WM_LOG_MESSAGE, static_cast<WPARAM>(wParam),
        reinterpret_cast<LPARAM>(NewStrCopy(record)));
}

bool PostLogText(const AnsiString& text, std::uint16_t colour, int timeStyle)
{
    return PostLogMessage(text, colour, 0, 0, 0, timeStyle);
}

LogRecord ParseLogRecord(const char* record)
{
    LogRecord r;
    if (!record)
        return r;
    std::vector<AnsiString> fields;
    SplitText(record, "|", fields);
    if (fields.size() < 5) {
        // Gives an empty string for a position the short record lacks, which Short then reads as
        // 0.
        auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i].Trim() : AnsiString(); };
        r.hexFlag = static_cast<std::int16_t>(Short(field(0)));
        r.colour = Short(field(1));
        r.third = static_cast<std::int16_t>(Short(field(2)));
        r.text = field(3);
        r.timeStyle = static_cast<std::int16_t>(Short(field(4)));
        return r;
    }
    // Everything between the third "|" and the last one is the text.
    const std::string all(record);
    // For "0|7|0|a|b|1" start ends at 6 and last is 9, so the text is the three characters "a|b".
    // Five or more fields mean at least four separators, so none of these searches can fail and
    // last lies beyond the third one.
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i)
        start = all.find('|', start) + 1;
    const std::size_t last = all.rfind('|');
    r.hexFlag = static_cast<std::int16_t>(Short(fields[0].Trim()));
    r.colour = Short(fields[1].Trim());
    r.third = static_cast<std::int16_t>(Short(fields[2].Trim()));
    r.text = AnsiString(all.substr(start, last - start)).Trim();
    // The time style is the last field, not fields[4], which would be part of the text whenever
    // that holds a "|".
    r.timeStyle = static_cast<std::int16_t>(Short(fields.back().Trim()));
    return r;
}

ConsoleColor SetConsoleColor(std::uint16_t attribute)
{
    SetConsoleTextAttribute(attribute);
    return ConsoleColor{attribute};
}

ConsoleColor RestoreConsoleColor(std::uint16_t attribute) { return SetConsoleColor(attribute); }

std::uint16_t GetConsoleColor() { return GetConsoleTextAttribute(); }

void SplitText(const AnsiString& text, const AnsiString& delimiter, std::vector<AnsiString>& list)
{
    list.clear();
    const std::string& s = text.str();
    const std::string& d = delimiter.str();
    // An empty delimiter is found at every position without moving from forward, so the loop below
    // would never end.
    if (d.empty()) {
        list.emplace_back(s);
        return;
    }
    std::size_t from = 0;
    // The search resumes after the whole delimiter, so matches do not overlap: "aaa" split by "aa"
    // gives "" and "a".
    for (std::size_t at; (at = s.find(d, from)) != std::string::npos; from = at + d.size())
        list.emplace_back(s.substr(from, at - from));
    list.emplace_back(s.substr(from));
}

AnsiString GetDelimitedField(const AnsiString& text, const AnsiString& delimiter, int n)
{
    std::vector<AnsiString> list;
    SplitText(text, delimiter, list);
    // The sign is tested first, since a negative n cast to size_t would turn into a huge index.
    if (n < 0 || static_cast<std::size_t>(n) >= list.size())
        return AnsiString();
    return list[static_cast<std::size_t>(n)].Trim();
}

bool SetProcessPriority(int priorityClass)
{
    if (SetPriorityClass(priorityClass))
        return true;
    ConsoleWrite("进程优先级调整失败!\n");
    return false;
}
