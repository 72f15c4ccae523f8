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

// Sets the scheduling priority of the own process to the class's nice value
// (idle 19, below normal 10, normal 0, above normal -5, high -10, realtime
// -20). Returns false, changing nothing, for an unknown class or when the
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
