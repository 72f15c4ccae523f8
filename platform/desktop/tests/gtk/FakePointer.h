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
