#pragma once
// Local time of moments that are not now (file times, stamps from a
// server). The zone is the process's (TZ, else the system's), read afresh
// on each call so that a test can set it.

#include "platform/Clock.h"
#include "platform/PlatformExport.h"

// The local calendar fields of utcMs milliseconds since 1970-01-01 00:00
// UTC. When the zone cannot be applied (a moment outside what the C library
// handles) the UTC fields are returned. Any thread.
PLATFORM_EXPORT TSystemTime LocalTimeFromUtcMs(long long utcMs);
