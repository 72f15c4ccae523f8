// Bringing another program's window to the front by its caption, as the
// password recovery's second request does: a child process (this test
// program again, running only the window below) shows a window, a window
// of ours covers it, and the raise puts the child's on top.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "GtkTestSupport.h"
#include "XStacking.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Processes.h"

namespace {

constexpr const char* kCaptionVariable = "VELMORA_TEST_WINDOW_CAPTION";

// Runs only in the child: shows a window captioned as the parent asked and
// keeps it up until the parent ends the child.
TEST(RaiseWindowChild, ShowsItsWindow)
{
    const char* caption = std::getenv(kCaptionVariable);
    if (caption == nullptr || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "run by RaiseWindow only";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), caption);
    gtk_window_move(GTK_WINDOW(window), 50, 50);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_widget_show(window);
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}

using RaiseWindow = GtkFixture;

TEST_F(RaiseWindow, AnotherProgramsWindowComesUpOverOurs)
{
    // Latin caption: XFetchName reads the plain WM_NAME the child's GTK sets.
    const std::string caption = "velmora-recovery-" + std::to_string(g_random_int());
    EXPECT_FALSE(RaiseWindowByCaption(caption)) << "nobody shows it yet";

    setenv(kCaptionVariable, caption.c_str(), 1);
    std::string error;
    std::unique_ptr<TChildProcess> child =
        TChildProcess::Start(Application->ExeName(), {"--gtest_filter=RaiseWindowChild.*"}, "", &error);
    unsetenv(kCaptionVariable);
    ASSERT_TRUE(child) << error;
    ASSERT_TRUE(PumpUntil([&] { return ShownTopLevel(caption) != 0; }));
    const unsigned long theirs = ShownTopLevel(caption);

    TForm cover;
    cover.SetCaption("cover");
    cover.SetBounds(0, 0, 600, 500);
    cover.Show();
    cover.BringToFront();
    ASSERT_TRUE(PumpUntil([&] { return ShownTopLevel("cover") != 0 && StackedAbove(ShownTopLevel("cover"), theirs); }));

    EXPECT_TRUE(RaiseWindowByCaption(caption));
    EXPECT_TRUE(PumpUntil([&] { return StackedAbove(theirs, ShownTopLevel("cover")); })) << "still under ours";
    EXPECT_FALSE(RaiseWindowByCaption(caption + "x")) << "only the exact caption";
    child->Terminate();
}

}  // namespace
