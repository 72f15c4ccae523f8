/*
 * Turns text, key names and screen positions into XTEST events on one X connection that the object
 * opens and holds for its lifetime. Text and named keys both become key symbols and meet in one
 * routine, which finds a key for the symbol, adds Shift if needed, and sends press and release. A
 * symbol no key has gets one of the spare keys gathered at construction. Usable() must be true
 * before any other call, since they pass the display on unchecked.
 */
#include "e2e/probe/XInput.h"

#include <glib.h>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

struct XInput::Impl {
    Display* display = nullptr;
    // Keys without symbols, lent to characters no key makes. A lent key
    // keeps its character: the program reads the symbol only when the event
    // arrives, so taking it back at once could turn the key press into
    // nothing; a pool lets a text of many such characters go in one run.
    std::vector<KeyCode> spare;
    // Parallel to spare: entry i is the symbol that key i now carries, NoSymbol while it is still
    // free.
    std::vector<KeySym> lentTo;
    std::size_t nextSpare = 0;

    KeyCode Lend(KeySym sym)
    {
        for (std::size_t i = 0; i < lentTo.size(); ++i)
            if (lentTo[i] == sym)
                return spare[i];
        if (spare.empty())
            return 0;
        // Takes the keys in turn and starts over when all are lent: with 3 spare keys the fourth
        // new character remaps key 0, and its former character must be lent a key again.
        const std::size_t i = nextSpare++ % spare.size();
        // The symbol goes on both the plain and the shifted level, so the key gives it whatever
        // Shift's state.
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, spare[i], 2, syms, 1);
        XSync(display, False);
        lentTo[i] = sym;
        return spare[i];
    }

    void PressKeysym(KeySym sym, bool ctrl)
    {
        KeyCode code = XKeysymToKeycode(display, sym);
        // For 'A' the key found has 'a' at index 0 and 'A' at index 1, so Shift is pressed; a lent
        // key never needs it.
        bool shifted = false;
        if (code != 0) {
            // A symbol on the shifted level needs Shift held.
            shifted = KeysymAt(code, 0) != sym && KeysymAt(code, 1) == sym;
        } else if ((code = Lend(sym)) == 0) {
            return;
        }
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        if (ctrl)
            XTestFakeKeyEvent(display, control, True, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        if (ctrl)
            XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
    }

    KeySym KeysymAt(KeyCode code, int index)
    {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(display, code, 1, &per);
        KeySym sym = syms != nullptr && index < per ? syms[index] : NoSymbol;
        if (syms != nullptr)
            XFree(syms);
        return sym;
    }
};

XInput::XInput() : m(std::make_unique<Impl>())
{
    m->display = XOpenDisplay(nullptr);
    if (m->display == nullptr)
        return;
    int low = 0, high = 0;
    XDisplayKeycodes(m->display, &low, &high);
    int per = 0;
    // One flat table with per entries for each key code: with low 8 and per 7, code 10 starts at
    // entry 14.
    KeySym* syms = XGetKeyboardMapping(m->display, static_cast<KeyCode>(low), high - low + 1, &per);
    for (int code = high; code >= low && syms != nullptr; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i)
            if (syms[(code - low) * per + i] != NoSymbol)
                empty = false;
        if (empty) {
            m->spare.push_back(static_cast<KeyCode>(code));
            m->lentTo.push_back(NoSymbol);
        }
    }
    if (syms != nullptr)
        XFree(syms);
}

XInput::~XInput()
{
    if (m->display != nullptr)
        XCloseDisplay(m->display);
}

bool XInput::Usable() const { return m->display != nullptr; }

void XInput::MoveTo(int x, int y)
{
    // Screen -1 means the one the pointer is on; CurrentTime is 0, here a delay of no
    // milliseconds.
    XTestFakeMotionEvent(m->display, -1, x, y, CurrentTime);
    XSync(m->display, False);
}

void XInput::Click(int x, int y, int button)
{
    MoveTo(x, y);
    XTestFakeButtonEvent(m->display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(m->display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(m->display, False);
}

void XInput::DoubleClick(int x, int y)
{
    MoveTo(x, y);
    // Both clicks are queued without delay, so they fall within a double-click interval.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(m->display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m->display, 1, False, CurrentTime);
    }
    XSync(m->display, False);
}

void XInput::Type(const std::string& utf8)
{
    const char* p = utf8.c_str();
    while (*p != 0) {
        // Malformed or cut-off UTF-8 ends the typing here; the characters before it have already
        // been sent.
        const gunichar c = g_utf8_get_char_validated(p, -1);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
            return;
        p = g_utf8_next_char(p);
        // Other characters use X's Unicode symbols: U+4E2D becomes 0x01004E2D.
        KeySym sym = NoSymbol;
        if (c == '\n')
            sym = XK_Return;
        else if (c >= 0x20 && c < 0x7F)
            sym = static_cast<KeySym>(c);  // Latin-1 keysyms are the code points
        else
            sym = static_cast<KeySym>(0x01000000 + c);
        m->PressKeysym(sym, false);
    }
}

void XInput::Key(const std::string& keysymName, bool ctrl)
{
    // An unknown name gives NoSymbol and presses nothing.
    const KeySym sym = XStringToKeysym(keysymName.c_str());
    if (sym != NoSymbol)
        m->PressKeysym(sym, ctrl);
}
