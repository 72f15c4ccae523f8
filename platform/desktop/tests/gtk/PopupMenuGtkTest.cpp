// The real popup menu's round: it ends when the menu is taken down, with the
// item chosen, however busy the loop is meanwhile, and it does not wait for a
// menu GTK could not show.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "FakePointer.h"
#include "GtkTestSupport.h"
#include "platform/desktop/Menus.h"

namespace {

struct PopupMenu : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        for (int tag : {1, 2, 3})
            menu.Items.Add("项" + std::to_string(tag), tag)->OnClick = [this, tag](
                                                                           TObject*) { clicked.push_back(tag); };
    }
    TPopupMenu menu;
    std::vector<int> clicked;
};

// A source that is ready in every round of the loop for as long as it runs,
// as a page's animation or a busy worker's posts keep it: a round that drains
// the loop until nothing is pending ends only once the source gives up.
struct BusyLoop {
    static constexpr int kRounds = 20000;
    BusyLoop()
    {
        id = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<BusyLoop*>(data);
                if (++self->rounds < kRounds)
                    return G_SOURCE_CONTINUE;
                self->id = 0;
                return G_SOURCE_REMOVE;
            },
            this);
    }
    ~BusyLoop()
    {
        if (id != 0)
            g_source_remove(id);
    }
    bool StillRunning() const { return id != 0; }
    guint id = 0;
    int rounds = 0;
};

TEST_F(PopupMenu, TheRoundEndsWithTheChoiceWhileTheLoopStaysBusy)
{
    const struct {
        int tag;
        std::vector<int> clicked;
    } cases[] = {{2, {2}}, {99, {}}, {3, {3}}};
    for (const auto& c : cases) {
        clicked.clear();
        BusyLoop busy;
        int asked = 0;
        backend->MenuHookForTests = [&](const TPopupMenu&) {
            ++asked;
            return c.tag;
        };
        menu.Popup(100, 100);
        EXPECT_EQ(asked, 1) << c.tag;
        EXPECT_EQ(clicked, c.clicked) << c.tag;
        EXPECT_TRUE(busy.StillRunning()) << "the round waited for the busy source to give up, tag " << c.tag;
    }
    backend->MenuHookForTests = nullptr;
}

TEST_F(PopupMenu, AMenuThatCannotGrabThePointerChoosesNothingAndReturns)
{
    ForeignPointerGrab other;
    if (!other.Grabbed())
        GTEST_SKIP() << "no second client could grab the pointer";
    int asked = 0;
    backend->MenuHookForTests = [&](const TPopupMenu&) {
        ++asked;
        return 2;
    };
    menu.Popup(100, 100);
    EXPECT_EQ(asked, 0) << "no menu was shown to choose from";
    EXPECT_TRUE(clicked.empty());
    backend->MenuHookForTests = nullptr;
}

}  // namespace
