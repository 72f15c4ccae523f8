// The fonts the forms declare are looked up ahead, at turns of the loop of
// their own after a form shows, so that the first text drawn in a new
// description (a list's first line, the marquee's first run) does not hold
// the turn that draws it: the searches start first, and the fonts are
// opened once the searches have had their time, by the clock in force.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "GtkTestSupport.h"
#include "platform/Clock.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"

namespace {

// Sizes no other test of this program draws in: each process opens a
// description ahead once.
TFont Font(const char* name, int height, int size, unsigned style)
{
    TFont f;
    f.Name = name;
    f.Height = height;
    f.Size = size;
    f.Style = style;
    return f;
}

using FontsAhead = GtkFixture;

TEST_F(FontsAhead, EveryFormsDeclaredFontIsOpenedOnceAtATurnOfItsOwnAfterTheSearchesHadTheirTime)
{
    TTestClock clock(TSystemTime{2024, 5, 4, 17, 9, 30, 0, 0});
    SetClock(&clock);
    std::map<std::string, int> opened;  // by description
    int openedThisTurn = 0;
    std::uint64_t firstOpenedAt = 0;
    backend->FontAheadObserverForTests = [&](const TFont& f) {
        if (opened.empty())
            firstOpenedAt = clock.TickCount();
        ++opened[FontLookupKey(f)];
        ++openedThisTurn;
    };
    // Each round of the loop the clock moves on by a millisecond.
    auto step = [&] {
        EXPECT_LE(openedThisTurn, 1) << "more than one description opened in a turn";
        openedThisTurn = 0;
        clock.Advance(1);
    };
    TBitmap scratch;  // a text measured: the text library is ready
    scratch.SetSize(1, 1);
    scratch.Canvas()->TextWidth("x");

    const TFont formFont = Font("宋体", -13, 0, 0), panelFont = Font("Tahoma", -17, 0, 0);
    const TFont hiddenFont = Font("黑体", 0, 19, fsBold), goneFont = Font("宋体", -21, 0, 0);
    TForm shown;
    shown.Font = formFont;
    TPanel panel(&shown);
    panel.Font = panelFont;
    TLabel label(&panel);
    label.Font = formFont;  // the same description again, deeper in the tree
    label.Font.Color = clRed;
    TForm hidden;  // a form never shown declares its fonts as well
    hidden.Font = hiddenFont;
    auto gone = std::make_unique<TForm>();
    gone->Font = goneFont;

    shown.SetBounds(10, 10, 200, 100);
    const std::uint64_t shownAt = clock.TickCount();
    shown.Show();
    gone.reset();  // before the turn that reads the forms
    EXPECT_EQ(openedThisTurn, 0) << "opened in the turn that shows the form";
    const std::string formKey = FontLookupKey(formFont), panelKey = FontLookupKey(panelFont),
                      hiddenKey = FontLookupKey(hiddenFont);
    EXPECT_TRUE(PumpUntil([&] {
        step();
        return opened.count(formKey) != 0 && opened.count(panelKey) != 0 && opened.count(hiddenKey) != 0;
    }));
    EXPECT_GE(firstOpenedAt - shownAt, 100u) << "fonts opened before their searches had their time";

    // Another form shown later: only what is new to the process is opened.
    const TFont laterFont = Font("宋体", -22, 0, fsItalic);
    TForm later;
    later.Font = laterFont;
    TLabel again(&later);
    again.Font = panelFont;
    later.SetBounds(20, 20, 200, 100);
    later.Show();
    EXPECT_TRUE(PumpUntil([&] {
        step();
        return opened.count(FontLookupKey(laterFont)) != 0;
    }));
    EXPECT_EQ(opened[formKey], 1);
    EXPECT_EQ(opened[panelKey], 1);
    EXPECT_EQ(opened[hiddenKey], 1);
    EXPECT_EQ(opened.count(FontLookupKey(goneFont)), 0u) << "a form gone before its turn";
    backend->FontAheadObserverForTests = nullptr;
    SetClock(nullptr);
}

}  // namespace
