#include "platform/Process.h"

#include "platform/Files.h"

#include <sys/resource.h>

#include <cerrno>

namespace {

struct PriorityLevel {
    int priorityClass;
    int nice;
};

constexpr PriorityLevel kLevels[] = {
    {IDLE_PRIORITY_CLASS, 19},
    {BELOW_NORMAL_PRIORITY_CLASS, 10},
    {NORMAL_PRIORITY_CLASS, 0},
    {ABOVE_NORMAL_PRIORITY_CLASS, -5},
    {HIGH_PRIORITY_CLASS, -10},
    {REALTIME_PRIORITY_CLASS, -20},
};

}  // namespace

bool SetPriorityClass(int priorityClass)
{
    for (const PriorityLevel& level : kLevels) {
        if (level.priorityClass == priorityClass)
            return ::setpriority(PRIO_PROCESS, 0, level.nice) == 0;
    }
    return false;
}

int GetPriorityClass()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0)
        return 0;
    for (const PriorityLevel& level : kLevels) {
        if (level.nice == nice)
            return level.priorityClass;
    }
    return 0;
}

bool GetProgramArguments(int argc, const char* const* argv, std::vector<std::string>* args)
{
    args->clear();
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> text = PathFromSystem(argv[i] != nullptr ? argv[i] : "");
        if (!text) {
            args->clear();
            return false;
        }
        args->push_back(std::move(*text));
    }
    return true;
}
