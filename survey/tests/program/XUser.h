#pragma once
// A user's keyboard on another client's window, through the X
// server's test extension: what the window gets is what a real press
// gives. Kept apart from the program's headers, whose names Xlib's macros
// would clash with.

#include <memory>

class XUser {
public:
    XUser();
    ~XUser();
    XUser(const XUser&) = delete;
    XUser& operator=(const XUser&) = delete;

    bool Usable() const;
    // Gives window the keyboard, as a window manager does for the window a
    // user picks.
    void Focus(unsigned long window);
    // Presses and releases the key of keysym (XK_Tab, XK_Return, ...) on the
    // window that has the keyboard.
    void Press(unsigned long keysym);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
