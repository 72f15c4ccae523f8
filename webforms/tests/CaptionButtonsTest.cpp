// The caption-button row both skinned frames share, on the headless back
// end: where the row lands along the caption bar, and what a made button is.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/desktop/Forms.h"
#include "webforms/CaptionButtons.h"

namespace {

TEST(CaptionRow, EndsFourPixelsShortOfTheBarEachButtonRightAfterTheOneBefore)
{
    struct Case {
        int bar;
        std::vector<int> widths;
        std::vector<bool> shown;
        std::vector<int> lefts;
    };
    const Case cases[] = {
        // The dialog's more, minimise and close.
        {400, {27, 27, 40}, {true, true, true}, {302, 329, 356}},
        // The main window's, with the maximise button.
        {947, {29, 28, 28, 43}, {true, true, true, true}, {815, 844, 872, 900}},
        // A hidden button listed keeps its room: the dialog without a more
        // menu.
        {400, {27, 27, 40}, {false, true, true}, {302, 329, 356}},
        // A bar narrower than the row puts the first buttons left of it.
        {50, {29, 28, 43}, {true, true, true}, {-54, -25, 3}},
    };
    for (const Case& c : cases) {
        TForm frame;
        std::vector<std::unique_ptr<TExButton>> buttons;
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            buttons.push_back(MakeCaptionButton(&frame, c.widths[i], 0, static_cast<int>(i + 1), c.shown[i], {}));
        std::vector<TControl*> row;
        for (auto& b : buttons)
            row.push_back(b.get());
        if (row.size() == 3)
            LayCaptionRowOut(c.bar, {row[0], row[1], row[2]});
        else
            LayCaptionRowOut(c.bar, {row[0], row[1], row[2], row[3]});
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_EQ(row[i]->Left(), c.lefts[i]) << "bar " << c.bar << ", button " << i;
    }
}

TEST(CaptionRow, AMadeButtonIsAnImageButtonOfNoGroupOnTheBarsTop)
{
    TForm frame;
    int clicks = 0;
    const std::unique_ptr<TExButton> b = MakeCaptionButton(&frame, 43, 7, 5, false, [&](TObject*) { ++clicks; });
    EXPECT_EQ(b->BoundsRect(), Rect(0, 7, 43, 27));
    EXPECT_EQ(b->Tag, 5);
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(b->GroupIndex(), 0);
    EXPECT_EQ(b->ButtonStyle(), ExbsImage);
    ASSERT_TRUE(b->OnClick);
    b->OnClick(b.get());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
