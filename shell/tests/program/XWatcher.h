#pragma once
// The X server as another client sees it: which top-level windows velmora
// maps, and keys pressed as a user would. Map events wake GLib's loop
// through the connection's descriptor, so nothing polls. Kept apart from the
// program's headers, whose names Xlib's macros would clash with.

#include <memory>
#include <string>

class XWatcher {
public:
    XWatcher();
    ~XWatcher();
    XWatcher(const XWatcher&) = delete;
    XWatcher& operator=(const XWatcher&) = delete;

    bool Usable() const;
    // The window mapped since construction, and still mapped, with this
    // UTF-8 title; 0 while there is none.
    unsigned long Mapped(const std::string& title);
    // Presses and releases Escape with the pointer over the window's middle.
    void PressEscape(unsigned long window);
    void Size(unsigned long window, int& width, int& height);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
