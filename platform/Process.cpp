#include "platform/Process.h"

#include <sys/resource.h>

bool SetPriorityClass(int priorityClass)
{
    int nice;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: nice = 19; break;
    case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; break;
    case NORMAL_PRIORITY_CLASS: nice = 0; break;
    case ABOVE_NORMAL_PRIORITY_CLASS: nice = -5; break;
    case HIGH_PRIORITY_CLASS: nice = -10; break;
    case REALTIME_PRIORITY_CLASS: nice = -20; break;
    default: return false;
    }
    return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
}
