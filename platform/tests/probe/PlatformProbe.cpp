/*
 * Forwards each probe straight to one platform call, adding nothing but the zero passed as
 * PostMessage's last argument.
 */
#include "platform/tests/probe/PlatformProbe.h"

#include "platform/Clock.h"
#include "platform/Files.h"

std::string ProbeProgramFolder() { return GetProgramFolder(); }

bool ProbePostMessage(HWND hwnd, UINT msg, WPARAM wParam) { return PostMessage(hwnd, msg, wParam, 0); }

std::uint64_t ProbeTickCount() { return GetTickCount64(); }

bool ProbeIsMainThread() { return IsMainThread(); }
