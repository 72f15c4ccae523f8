#pragma once
// The one step of the tests that need a page loaded before they go on: a
// load returns once it is asked for, and the page's completion, its first
// scripts and whatever waited for it run later from the loop.

#include <memory>

#include "platform/desktop/WebView.h"
#include "platform/tests/PumpUntil.h"

// Runs the loop until the load under way in view has ended: its completion
// handled and the work held for it run (at once when none is under way).
// False when it has not ended within limitMs of real time or the view went
// first; the bound only ends a broken run. Main thread only.
inline bool AwaitLoadEnd(TWebView& view, unsigned limitMs = 30000)
{
    // Shared: a view that outlives a failed wait may still run the work.
    const auto ended = std::make_shared<bool>(false);
    view.RunWhenLoaded([ended] { *ended = true; });
    return PumpUntil([&ended] { return *ended; }, limitMs);
}
