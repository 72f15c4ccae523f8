/*
 * Builds a frame's image caption buttons, lays them out from the right end of the bar, and carries
 * out the menu and minimise presses.
 */
#include "webforms/CaptionButtons.h"

#include <utility>

#include "platform/EventLoop.h"

std::unique_ptr<TExButton> MakeCaptionButton(TForm* frame, int width, int top, int tag, bool visible,
    std::function<void(TObject*)> onClick)
{
    auto button = std::make_unique<TExButton>(frame);
    button->SetBounds(0, top, width, 20);
    button->Tag = tag;
    button->SetVisible(visible);
    button->SetGroupIndex(0);
    button->SetButtonStyle(ExbsImage);
    button->OnClick = std::move(onClick);
    return button;
}

void LoadButtonImages(TExButton& button, const TButtonImages& names,
    const std::function<void(const std::string& name, TBitmap& into)>& load)
{
    // One bitmap serves all three loads, because each setter copies the image before the next load
    // overwrites it.
    TBitmap scratch;
    load(names.normal, scratch);
    button.SetImageNormal(scratch);
    load(names.over, scratch);
    button.SetImageUp(scratch);
    load(names.click, scratch);
    button.SetImageDown(scratch);
}

void LayCaptionRowOut(int barWidth, std::initializer_list<TControl*> row)
{
    // First finds where the row starts: for a bar of 200 and widths 30, 30 and 40, left becomes
    // 200 - 4 - 100 = 96, and the last button ends at 196.
    int left = barWidth - 4;
    for (TControl* button : row)
        left -= button->Width();
    for (TControl* button : row) {
        button->SetLeft(left);
        left += button->Width();
    }
}

void PopupUnder(const TControl& button, TPopupMenu* menu)
{
    MAIN_THREAD_ONLY();
    if (menu == nullptr)
        return;
    const TPoint p = button.ClientToScreen({0, button.Height()});
    menu->Popup(p.x, p.y);
}

void MinimizeFrame(TForm& frame)
{
    MAIN_THREAD_ONLY();
    if (Application->MainForm() == &frame)
        Application->Minimize();
    else
        frame.SetWindowState(wsMinimized);
}
