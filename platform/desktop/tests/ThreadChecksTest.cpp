/*
 * Checks that calls meant for the main thread end the process, with a message naming the function,
 * when a worker thread makes them. Each case runs in a death-test child, which builds the window
 * on its main thread and makes the one forbidden call from a second thread. The tests exist only
 * in builds with the checks on: without NDEBUG, or with VELMORA_THREAD_CHECKS.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/Graphics.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"

namespace {

#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)

// What a worker might be tempted to touch: a form, a control on it, its
// page and a picture of the main thread.
struct Window {
    // The order matters: the panel takes the form's address and the browser the panel's.
    TForm form;
    TPanel panel{&form};
    TCppWebBrowser browser{&panel};
    TBitmap picture;
};

TEST(ThreadChecksDeathTest, AMainThreadOnlyCallFromAWorkerFailsItsCheckByName)
{
    // This style starts the test program anew for the child instead of only forking, which suits
    // code that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* function;
        std::function<void(Window&)> call;
    } cases[] = {
        {"SetCaption", [](Window& w) { w.form.SetCaption("行情"); }},
        {"Release", [](Window& w) { w.form.Release(); }},
        {"SetColor", [](Window& w) { w.panel.SetColor(clRed); }},
        {"GetElementValue", [](Window& w) { w.browser.View().GetElementValue("txtUser", false); }},
        {"SetSize", [](Window& w) { w.picture.SetSize(4, 4); }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(
            {
                InitEventLoop();
                SetDesktopBackend(nullptr);
                Window window;
                std::thread worker([&] { c.call(window); });
                worker.join();
            },
            std::string(c.function) + ": main thread only, called on another thread")
            << c.function;
}

#endif

}  // namespace
