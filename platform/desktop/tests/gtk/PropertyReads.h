#pragma once
// The X side of the tests that count what a window asks of the server,
// apart from the test sources (the X headers' names collide with theirs).
// Main thread only.

// The property reads of the process so far, GDK's included.
int PropertyReads();

// The default screen is an X screen where no window manager runs.
bool XScreenWithoutWindowManager();
