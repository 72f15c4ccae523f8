#pragma once
// The running process itself.

#include "platform/PlatformExport.h"

#include <string>
#include <vector>

// Priority classes of the process, as the program names them.
constexpr int IDLE_PRIORITY_CLASS = 0x40;
constexpr int BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr int NORMAL_PRIORITY_CLASS = 0x20;
constexpr int ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr int HIGH_PRIORITY_CLASS = 0x80;
constexpr int REALTIME_PRIORITY_CLASS = 0x100;

// Sets the scheduling priority of the own process, every thread of it, to
// the class's nice value (idle 19, below normal 10, normal 0, above normal
// -5, high -10, realtime -20); threads started later take it from their
// starter. Returns false, changing nothing, for an unknown class or when the
// system refuses (raising the priority needs a privilege). Any thread.
PLATFORM_EXPORT bool SetPriorityClass(int priorityClass);

// The priority class whose nice value the own process has now, or 0 when
// its nice value is none of the classes'. Any thread.
PLATFORM_EXPORT int GetPriorityClass();

// The program's own arguments as main received them (argv[0] included),
// turned from the UTF-8 the system hands every program into GBK texts.
// Returns false, with *args empty, when one of them is not UTF-8 or holds a
// character GBK cannot hold: the program cannot read it as it was meant.
// Any thread.
PLATFORM_EXPORT bool GetProgramArguments(int argc, const char* const* argv, std::vector<std::string>* args);

// One process as the system reports it at the moment of the call.
struct TProcessInfo {
    int pid = 0;
    int parent = 0;
    // The system's short name of the program (at most 15 bytes, as it keeps
    // it), e.g. "WebKitWebProces".
    std::string name;
    // Resident set size in kilobytes.
    long residentKb = 0;
    // Proportional set size in kilobytes: each shared page counted as its
    // share among the processes that map it. 0 when the system does not
    // tell it.
    long proportionalKb = 0;
};

// pid (0: the calling process) and every process below it (its children,
// theirs, and so on), pid first. Empty when pid does not exist; a process
// that ends during the walk is left out. Reads the system's process table,
// so the answer is a snapshot. Any thread.
PLATFORM_EXPORT std::vector<TProcessInfo> ProcessTree(int pid = 0);
