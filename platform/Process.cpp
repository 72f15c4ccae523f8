#include "platform/Process.h"

#include "platform/Files.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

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

// The first number after key in a "Key:   123 kB" listing; 0 when absent.
long KilobytesOf(const std::string& listing, const std::string& key)
{
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

std::string ReadProcFile(int pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The name and parent of pid from its stat line; false when it is gone.
bool ReadStat(int pid, TProcessInfo* info)
{
    const std::string stat = ReadProcFile(pid, "stat");
    // The name sits in parentheses and may itself hold any byte, ")" too.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return false;
    info->pid = pid;
    info->parent = parent;
    info->name = stat.substr(open + 1, close - open - 1);
    return true;
}

}  // namespace

bool SetPriorityClass(int priorityClass)
{
    for (const PriorityLevel& level : kLevels) {
        if (level.priorityClass != priorityClass)
            continue;
        // Linux keeps a nice value per thread: the call alone would move
        // only the calling thread, and a worker started before it would
        // stay behind the thread that set the class. Threads started later
        // take their starter's value.
        if (::setpriority(PRIO_PROCESS, 0, level.nice) != 0)
            return false;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks)) {
                const int tid = std::atoi(entry->d_name);
                // One that ended meanwhile refuses, and needs nothing.
                if (tid > 0)
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), level.nice);
            }
            ::closedir(tasks);
        }
        return true;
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

std::vector<TProcessInfo> ProcessTree(int pid)
{
    if (pid == 0)
        pid = static_cast<int>(::getpid());
    std::vector<TProcessInfo> all;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            TProcessInfo info;
            if (ReadStat(std::atoi(name.c_str()), &info))
                all.push_back(std::move(info));
        }
        ::closedir(dir);
    }
    std::vector<TProcessInfo> tree;
    std::set<int> members;
    for (const TProcessInfo& p : all)
        if (p.pid == pid) {
            tree.push_back(p);
            members.insert(pid);
        }
    // Parents may be listed after their children: grow until nothing joins.
    for (bool grown = !tree.empty(); grown;) {
        grown = false;
        for (const TProcessInfo& p : all)
            if (members.count(p.parent) != 0 && members.insert(p.pid).second) {
                tree.push_back(p);
                grown = true;
            }
    }
    for (TProcessInfo& p : tree) {
        p.residentKb = KilobytesOf(ReadProcFile(p.pid, "status"), "VmRSS:");
        p.proportionalKb = KilobytesOf(ReadProcFile(p.pid, "smaps_rollup"), "Pss:");
    }
    return tree;
}
