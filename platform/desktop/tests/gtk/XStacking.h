#pragma once
// The top-level windows of the display as another client sees them: which
// are shown under a caption and how the server stacks them. Kept apart from
// the platform's headers, whose names Xlib's macros and types would clash
// with. Main thread; GTK must be started.

#include <string>

// The shown top-level window captioned caption (UTF-8, as WM_NAME holds
// it); 0 when there is none. From the first call on, the root's changes
// wake the loop, so a test may pump until a window of another program
// comes or is restacked.
unsigned long ShownTopLevel(const std::string& caption);
// Whether the server stacks window upper above window lower; false when
// either is not a top-level window.
bool StackedAbove(unsigned long upper, unsigned long lower);
// Whether the display offers memory shared with its clients (MIT-SHM).
bool DisplaySharesMemory();
