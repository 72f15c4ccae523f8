#pragma once
// The one step of the tests that need a page switch over before they go on:
// a switch ends with its page's load, which comes later from the loop.

#include "pages/PageSwitcher.h"
#include "platform/tests/PumpUntil.h"

// Runs the loop until no switch of switcher runs, its queued ones
// included; false when one still runs after limitMs of real time (the
// bound only ends a broken run). Main thread only.
inline bool AwaitSwitchEnd(const CPageSwitcher& switcher = PageSwitcher, unsigned limitMs = 30000)
{
    return PumpUntil([&switcher] { return !switcher.Switching(); }, limitMs);
}
