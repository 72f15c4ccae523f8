#pragma once
// The X server's pointer, moved and pressed as a user's hand would, through
// the X test extension, for the tests that drag windows. Each call returns
// once the server has handled it and GTK the events it caused.

// Whether the display has the test extension.
bool FakePointerAvailable();
// Moves the pointer to the screen point (x, y).
void FakePointerMoveTo(int x, int y);
// Presses (down) or releases the first button.
void FakePointerButton(bool down);

// While alive, a second client of the display holds the pointer grabbed, as
// another program in the middle of a drag would; GTK's own grabs fail
// meanwhile. Grabbed() says whether the grab was taken.
class ForeignPointerGrab {
public:
    ForeignPointerGrab();
    ~ForeignPointerGrab();
    ForeignPointerGrab(const ForeignPointerGrab&) = delete;
    ForeignPointerGrab& operator=(const ForeignPointerGrab&) = delete;
    bool Grabbed() const { return m_grabbed; }

private:
    void* m_display = nullptr;  // the second client's Display
    bool m_grabbed = false;
};
