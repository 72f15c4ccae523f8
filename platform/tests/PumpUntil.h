#pragma once
// Running GLib's loop until a test's condition holds, for tests that wait on
// another process, a display or a browser view.

#include <glib.h>

// Pumps the default context until done() or until the loop has run for about
// limitMs of real time; returns the answer of the last done(), which is asked
// once more after the bound. A done() that reads a page runs the loop inside
// itself, where a later event may undo what it saw: it is not asked again
// once it held. The bound only keeps a broken test from hanging: a test never
// waits for the bound to pass. Main thread only.
template <class Done> bool PumpUntil(Done done, unsigned limitMs = 30000)
{
    bool expired = false;
    const guint timer = g_timeout_add(
        limitMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    bool held = false;
    while (!(held = done()) && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
    return held;
}
