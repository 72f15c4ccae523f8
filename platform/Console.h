#pragma once
// The terminal console behind the standard output and error streams. The
// program's texts are GBK; the terminal reads UTF-8, so every text goes out
// through here and is converted on the way. Colour attributes and the title
// are escape sequences, written only when the stream is a terminal.
//
// Writes go through the C streams and are flushed, so they keep their order
// with std::cout and printf. Any thread; a line written by one call is not
// split by another.

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>
#include <string_view>

// Writes the GBK text to the standard output (ConsoleWrite) or the standard
// error stream (ConsoleWriteError) as UTF-8. A byte sequence that is not GBK
// is passed on as it is rather than lost.
PLATFORM_EXPORT void ConsoleWrite(std::string_view gbk);
PLATFORM_EXPORT void ConsoleWriteError(std::string_view gbk);
// ConsoleWrite of the text's UTF-8 form, as the console would show it.
PLATFORM_EXPORT std::string ConsoleText(std::string_view gbk);

// A console text attribute: foreground bits 0-3 (blue, green, red,
// intensity), background bits 4-7. Sets it on the standard output when that
// is a terminal (nothing is written otherwise) and remembers it.
PLATFORM_EXPORT void SetConsoleTextAttribute(std::uint16_t attribute);
// The attribute last set (7 before any).
PLATFORM_EXPORT std::uint16_t GetConsoleTextAttribute();
// The terminal escape sequence for an attribute.
PLATFORM_EXPORT std::string ConsoleColorSequence(std::uint16_t attribute);

// Shows the GBK text as the terminal window's title when the standard
// output is a terminal; nothing otherwise.
PLATFORM_EXPORT void SetConsoleTitle(std::string_view gbk);
// The escape sequence that sets the title (the text in UTF-8, control bytes
// left out so the title cannot end the sequence early).
PLATFORM_EXPORT std::string ConsoleTitleSequence(std::string_view gbk);

// The console gate. A program starts with its console open; FreeConsole
// closes it: from then on the standard output (ConsoleWrite, std::cout,
// printf alike) goes nowhere until AllocConsole opens it again. The
// standard error stream is never closed. AllocConsole also shows title
// (SetConsoleTitle) and answers whether the console was closed before;
// FreeConsole answers whether it was open. Any thread.
PLATFORM_EXPORT bool AllocConsole(std::string_view title);
PLATFORM_EXPORT bool FreeConsole();
// Whether the console is open now. Any thread.
PLATFORM_EXPORT bool ConsoleIsOpen();
