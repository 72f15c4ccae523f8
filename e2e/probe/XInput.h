#pragma once
// Input as a user gives it: pointer moves, clicks and keys sent to the X
// server through XTEST, so they reach velmora exactly as a person's would.
// Kept apart from the program's headers, whose names Xlib's macros would
// clash with. Every call flushes and waits until the server has taken the
// events (XSync); what the program makes of them the test learns from the
// probe.

#include <memory>
#include <string>

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Whether the display of DISPLAY could be opened.
    bool Usable() const;
    void MoveTo(int x, int y);
    // Moves there and presses and releases the button (1 left, 3 right).
    void Click(int x, int y, int button = 1);
    void DoubleClick(int x, int y);
    // Types UTF-8 text key by key into whatever has the focus; characters no
    // key of the keyboard makes (Chinese among them) go through a spare key
    // mapped to the character for the moment it is pressed.
    void Type(const std::string& utf8);
    // Presses and releases one key by its keysym name ("Return", "Tab",
    // "Escape", "BackSpace", "F1"), with Ctrl held when ctrl is set.
    void Key(const std::string& keysymName, bool ctrl = false);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
