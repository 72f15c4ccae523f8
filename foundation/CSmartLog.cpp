#include "foundation/CSmartLog.h"

#include "platform/Clock.h"
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::mutex g_hookMutex;
std::function<void(const char*)> g_debugHook;  // guarded by g_hookMutex

std::atomic<std::uint16_t> g_consoleColor{7};

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::uint16_t Short(const AnsiString& s) { return static_cast<std::uint16_t>(std::atol(s.c_str())); }

} // namespace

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
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_debugHook)
            g_debugHook(text);
    }
    if (m_Flags[0] == 0)
        return true;
    std::lock_guard<std::mutex> lock(m_Lock);
    const int fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, text, std::strlen(text));
    return (::close(fd) == 0) && ok;
}

void SetDebugOutputHook(std::function<void(const char*)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_debugHook = std::move(hook);
}

char* NewStrCopy(const AnsiString& s)
{
    const std::size_t n = std::strlen(s.c_str());
    char* copy = new char[n + 1];
    std::memcpy(copy, s.c_str(), n);
    copy[n] = '\0';
    return copy;
}

std::unique_ptr<char[]> TakeStrCopy(LPARAM lParam)
{
    return std::unique_ptr<char[]>(reinterpret_cast<char*>(lParam));
}

bool PostLogMessage(const AnsiString& text, std::uint16_t colour, int third, int hexFlag, int wParam, int timeStyle)
{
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
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i)
        start = all.find('|', start) + 1;
    const std::size_t last = all.rfind('|');
    r.hexFlag = static_cast<std::int16_t>(Short(fields[0].Trim()));
    r.colour = Short(fields[1].Trim());
    r.third = static_cast<std::int16_t>(Short(fields[2].Trim()));
    r.text = AnsiString(all.substr(start, last - start)).Trim();
    r.timeStyle = static_cast<std::int16_t>(Short(fields.back().Trim()));
    return r;
}

std::string ConsoleColorSequence(std::uint16_t attribute)
{
    // Console attribute bits are blue 1, green 2, red 4; terminal colours are red 1, green 2, blue 4.
    auto rgb = [](unsigned bits) { return ((bits & 4) ? 1 : 0) | (bits & 2) | ((bits & 1) ? 4 : 0); };
    const unsigned fg = attribute & 0x0F;
    const unsigned bg = (attribute >> 4) & 0x0F;
    const int fgCode = ((fg & 8) ? 90 : 30) + rgb(fg);
    const int bgCode = ((bg & 8) ? 100 : 40) + rgb(bg);
    return "\x1b[" + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

ConsoleColor SetConsoleColor(std::uint16_t attribute)
{
    g_consoleColor.store(attribute);
    if (::isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        const std::string seq = ConsoleColorSequence(attribute);
        WriteAll(STDOUT_FILENO, seq.data(), seq.size());
    }
    return ConsoleColor{attribute};
}

ConsoleColor RestoreConsoleColor(std::uint16_t attribute) { return SetConsoleColor(attribute); }

std::uint16_t GetConsoleColor() { return g_consoleColor.load(); }

void SplitText(const AnsiString& text, const AnsiString& delimiter, std::vector<AnsiString>& list)
{
    list.clear();
    const std::string& s = text.str();
    const std::string& d = delimiter.str();
    if (d.empty()) {
        list.emplace_back(s);
        return;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(d, from)) != std::string::npos; from = at + d.size())
        list.emplace_back(s.substr(from, at - from));
    list.emplace_back(s.substr(from));
}

AnsiString GetDelimitedField(const AnsiString& text, const AnsiString& delimiter, int n)
{
    std::vector<AnsiString> list;
    SplitText(text, delimiter, list);
    if (n < 0 || static_cast<std::size_t>(n) >= list.size())
        return AnsiString();
    return list[static_cast<std::size_t>(n)].Trim();
}

bool SetProcessPriority(int priorityClass)
{
    int nice;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: nice = 19; break;
    case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; break;
    case NORMAL_PRIORITY_CLASS: nice = 0; break;
    case ABOVE_NORMAL_PRIORITY_CLASS: nice = -5; break;
    case HIGH_PRIORITY_CLASS: nice = -10; break;
    case REALTIME_PRIORITY_CLASS: nice = -20; break;
    default: nice = 1000; break;
    }
    if (nice != 1000 && ::setpriority(PRIO_PROCESS, 0, nice) == 0)
        return true;
    std::fputs("进程优先级调整失败!\n", stdout);
    std::fflush(stdout);
    return false;
}
