#pragma once
// The X side of the tests that look at what a window asks of the server,
// apart from the test sources (the X headers' names collide with theirs).
// Main thread only, but for the grab's own thread.

#include <glib.h>

// The property reads of the process so far, GDK's included.
int PropertyReads();

// The default screen is an X screen where no window manager runs.
bool XScreenWithoutWindowManager();

// Holds the X server for a connection of its own, on a thread of its own:
// no request of the process's display is taken meanwhile. Let go at
// Release, at destruction, or once limitMs of real time have passed, so
// that a test which would wait for the server fails instead of hanging.
class TServerGrab {
public:
    TServerGrab();
    ~TServerGrab();
    // True once the server is held.
    bool Grab(unsigned limitMs = 20000);
    void Release();

private:
    static gpointer Hold(gpointer self);

    GThread* m_thread = nullptr;
    GMutex m_lock;
    GCond m_changed;
    unsigned m_limitMs = 0;
    bool m_held = false, m_failed = false, m_release = false;
};
