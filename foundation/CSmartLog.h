#pragma once
// The log file writer and the log notices every thread posts to the main
// window, with the heap copy that carries the text of every posted window
// message, the console colours and a few text helpers of the same unit.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "platform/Console.h"  // ConsoleColorSequence
#include "platform/EventLoop.h"
#include "platform/Process.h"  // the priority classes

// Appends texts to the log file of the day it was made:
// <program folder>log/<yyyymmdd>.log, the date taken from the clock when the
// object is built. The name never changes afterwards, so lines written after
// midnight still go to the start day's file.
class CSmartLog {
public:
    // Creates the log folder (an existing one is no error; a failure is
    // ignored and later writes fail) and fixes the file name.
    CSmartLog();
    CSmartLog(const CSmartLog&) = delete;
    CSmartLog& operator=(const CSmartLog&) = delete;

    // Passes text to the debug output hook, then, when the first flag is 0,
    // returns true without touching the file. Otherwise appends the text's
    // bytes (no terminator, no line end added: the caller supplies "\r\n")
    // at the end of the file, creating it when missing; the file is opened
    // and closed for each call. Returns false when the file cannot be opened
    // or written. Any thread: appends never overwrite each other.
    bool Write(const char* text);

    // Full name of the log file.
    const std::string& GetPath() const { return m_Path; }

    // Enable flags, all 1 at construction; Write reads only the first.
    std::uint8_t m_Flags[6];

private:
    std::string m_Path;
    std::mutex m_Lock;  // serialises appends of this object
};

// Receives every text Write gets, enabled or not, as a debugger would. None
// by default (the text then goes nowhere). Set it before threads log.
void SetDebugOutputHook(std::function<void(const char*)> hook);

// A copy of s up to its first NUL, with a terminating NUL, in a char array
// from new[]. It is the lParam of every text message posted to the main
// window; the receiver owns it and frees it with delete[] (see TakeStrCopy).
char* NewStrCopy(const AnsiString& s);
// Takes ownership of a NewStrCopy text received as lParam; null for 0.
std::unique_ptr<char[]> TakeStrCopy(LPARAM lParam);

// Formats the notice "%d|%d|%d|%s|%d" from hexFlag, colour, third, text and
// timeStyle, and posts it as WM_LOG_MESSAGE with wParam to the main window
// (GetMainWindowHandle). Never waits for the receiver. Returns whether it was
// posted (false when there is no main window; the text is then freed).
// Any thread.
bool PostLogMessage(const AnsiString& text, std::uint16_t colour, int third, int hexFlag, int wParam, int timeStyle);
// PostLogMessage(text, colour, 0, 0, 0, timeStyle).
bool PostLogText(const AnsiString& text, std::uint16_t colour, int timeStyle);

// A log notice as the receiver reads it.
struct LogRecord {
    int hexFlag = 0;
    std::uint16_t colour = 0;
    int third = 0;
    AnsiString text;
    int timeStyle = 0;
};
// Reads a notice: the first three fields from the left and the time style
// from the right, so a text holding "|" comes back whole. Each field is
// trimmed of blanks and controls; numbers are read as atol does and cut to
// 16 bits. A record with fewer than five fields gives its fields by
// position, the missing numbers as 0 and a missing text as "". A null record
// reads as all empty.
LogRecord ParseLogRecord(const char* record);

// A console text attribute: foreground bits 0-3 (blue, green, red,
// intensity), background bits 4-7.
struct ConsoleColor {
    std::uint16_t attribute = 7;
};
// Sets the colour of the standard output when it is a terminal (nothing
// otherwise) and returns it. The colour takes effect when the value is
// made; inserting it into a stream leaves the stream unchanged.
ConsoleColor SetConsoleColor(std::uint16_t attribute);
// SetConsoleColor with a saved attribute.
ConsoleColor RestoreConsoleColor(std::uint16_t attribute);
// The attribute last set (7 before any).
std::uint16_t GetConsoleColor();
inline std::ostream& operator<<(std::ostream& out, const ConsoleColor&) { return out; }

// Clears list, then adds the parts of text between occurrences of
// delimiter, the last part too even when empty: "a|b|" gives "a", "b", "".
// A text without the delimiter, or any text with an empty delimiter, gives
// the one entry text.
void SplitText(const AnsiString& text, const AnsiString& delimiter, std::vector<AnsiString>& list);
// Field n (0-based) of SplitText, trimmed of blanks and controls; "" when
// there are n or fewer fields.
AnsiString GetDelimitedField(const AnsiString& text, const AnsiString& delimiter, int n);

// Sets the scheduling priority of the own process to the class's nice value
// (SetPriorityClass); on failure (unknown class, no permission) prints
// "进程优先级调整失败!" to the console and returns false.
bool SetProcessPriority(int priorityClass);
