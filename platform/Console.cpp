#include "platform/Console.h"

#include "platform/TextCodec.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<std::uint16_t> g_attribute{7};
std::mutex g_writeMutex;  // one call's bytes stay together; also guards g_savedStdout
// Read without the lock by ConsoleWrite, which only skips work when closed.
std::atomic<bool> g_open{true};
int g_savedStdout = -1;  // the real standard output while the console is closed

void WriteTo(std::FILE* stream, std::string_view bytes)
{
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::fflush(stdout);  // what went out through std::cout or printf comes first
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

bool IsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace

std::string ConsoleText(std::string_view gbk)
{
    // Convert run by run, so that one stray byte does not cost the rest.
    std::string out;
    std::size_t i = 0;
    while (i < gbk.size()) {
        std::size_t j = i;
        while (j < gbk.size() && static_cast<unsigned char>(gbk[j]) < 0x80)
            ++j;
        out.append(gbk.substr(i, j - i));
        if (j == gbk.size())
            break;
        std::size_t k = j;
        while (k < gbk.size() && static_cast<unsigned char>(gbk[k]) >= 0x80)
            k += (k + 1 < gbk.size()) ? 2 : 1;
        k = k > gbk.size() ? gbk.size() : k;
        const std::string_view run = gbk.substr(j, k - j);
        try {
            out += GbkToUtf8(run);
        } catch (const TextConversionError&) {
            out.append(run);
        }
        i = k;
    }
    return out;
}

void ConsoleWrite(std::string_view gbk)
{
    if (g_open.load())
        WriteTo(stdout, ConsoleText(gbk));
}

void ConsoleWriteError(std::string_view gbk) { WriteTo(stderr, ConsoleText(gbk)); }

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

void SetConsoleTextAttribute(std::uint16_t attribute)
{
    g_attribute.store(attribute);
    if (IsTerminal())
        WriteTo(stdout, ConsoleColorSequence(attribute));
}

std::uint16_t GetConsoleTextAttribute() { return g_attribute.load(); }

std::string ConsoleTitleSequence(std::string_view gbk)
{
    std::string title;
    for (char c : ConsoleText(gbk))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            title.push_back(c);
    return "\x1b]0;" + title + "\x07";
}

void SetConsoleTitle(std::string_view gbk)
{
    if (IsTerminal())
        WriteTo(stdout, ConsoleTitleSequence(gbk));
}

bool FreeConsole()
{
    std::lock_guard<std::mutex> lock(g_writeMutex);
    if (!g_open.load())
        return false;
    // The descriptor itself is closed over, so that whatever writes to the
    // standard output by any route (printf, std::cout) is silenced alike.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || sink < 0 || ::dup2(sink, STDOUT_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        if (sink >= 0)
            ::close(sink);
        return false;
    }
    ::close(sink);
    g_savedStdout = saved;
    g_open.store(false);
    return true;
}

bool AllocConsole(std::string_view title)
{
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        if (!g_open.load() && g_savedStdout >= 0) {
            std::fflush(stdout);
            ::dup2(g_savedStdout, STDOUT_FILENO);
            ::close(g_savedStdout);
            g_savedStdout = -1;
            g_open.store(true);
            opened = true;
        }
    }
    SetConsoleTitle(title);
    return opened;
}

bool ConsoleIsOpen() { return g_open.load(); }
