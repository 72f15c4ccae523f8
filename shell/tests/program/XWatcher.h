#pragma once
// The X server as another client sees it: which top-level windows the
// programs under test map, their stacking order, and keys pressed as a user
// would, through the server's test extension. Every change the server
// reports wakes GLib's loop through the connection's descriptor, so nothing
// polls: a test pumps until what it waits for holds. Kept apart from the
// program's headers, whose names Xlib's macros would clash with.

#include <memory>
#include <string>
#include <vector>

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
    // The mapped top-level windows with this UTF-8 title, whenever mapped,
    // bottom to top.
    std::vector<unsigned long> Stacked(const std::string& title);
    // Presses and releases Escape with the pointer over the window's middle.
    void PressEscape(unsigned long window);
    // Gives window the keyboard, as a window manager does for the window a
    // user picks.
    void Focus(unsigned long window);
    // Presses and releases the key of keysym (GDK_KEY_Tab, GDK_KEY_Return,
    // ...) on the window that has the keyboard.
    void Press(unsigned long keysym);
    void Size(unsigned long window, int& width, int& height);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
