#pragma once
// What the two skinned frames (the main window's and the dialogs') do alike
// with their caption buttons: make one, give it its three images from a
// skin, lay the row out along the caption bar's right end, and answer the
// more and minimise presses. Each frame keeps its own buttons and its own
// answer to the presses that differ (maximise, restore, close).
//
// Main thread only. Nothing here keeps state.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/desktop/Forms.h"
#include "platform/desktop/Menus.h"
#include "webforms/Exbutton.h"

// A caption button of frame: width by 20 at the caption bar's top, an image
// button of no group, shown or not; a click calls onClick. Owned by the
// caller.
std::unique_ptr<TExButton> MakeCaptionButton(TForm* frame, int width, int top, int tag, bool visible,
    std::function<void(TObject*)> onClick);

// The images of a button's normal, hover and pressed states, by name.
struct TButtonImages {
    const char* normal;
    const char* over;
    const char* click;
};

// Loads the three images of names through load (which fills a bitmap from
// the skin by name) into button: normal, then over (ImageUp), then click
// (ImageDown).
void LoadButtonImages(TExButton& button, const TButtonImages& names,
    const std::function<void(const std::string& name, TBitmap& into)>& load);

// Lays row out left to right so that the last one ends 4 pixels short of
// barWidth, each right after the one before it. Every button listed takes
// its width, shown or not; leave out those that take no room.
void LayCaptionRowOut(int barWidth, std::initializer_list<TControl*> row);

// The more button's press: pops menu up under button; nothing without a
// menu.
void PopupUnder(const TControl& button, TPopupMenu* menu);

// The minimise button's press: the whole application when frame is its main
// form, else frame alone.
void MinimizeFrame(TForm& frame);
