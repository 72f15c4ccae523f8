#pragma once
// A shared library of its own that asks the platform what the executable
// asks it: with one platform per process both get the same answers.

#include <cstdint>
#include <string>

#include "platform/EventLoop.h"

#define PLATFORM_PROBE_EXPORT __attribute__((visibility("default")))

// GetProgramFolder as this library sees it.
PLATFORM_PROBE_EXPORT std::string ProbeProgramFolder();
// PostMessage from this library.
PLATFORM_PROBE_EXPORT bool ProbePostMessage(HWND hwnd, UINT msg, WPARAM wParam);
// GetTickCount64 as this library sees it.
PLATFORM_PROBE_EXPORT std::uint64_t ProbeTickCount();
// Whether this library's event loop knows the calling thread as the main thread.
PLATFORM_PROBE_EXPORT bool ProbeIsMainThread();
