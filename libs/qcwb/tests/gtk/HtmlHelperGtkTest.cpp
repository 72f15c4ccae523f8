// The library's calls in a real browser view: scripts, element reads and
// writes, focus, title, page style, navigation and the key rule, with texts
// that only arrive whole when the edge converts GBK both ways.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/qcwb/Htmlhelper.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"

namespace {

// The page reports through its own input fields, which the tests read back. fill replaces the
// whole value of log, while the keydown handler appends to keys: the key's name, a '^' when Ctrl
// was down, and a comma, so Ctrl+N leaves "n^,". The red border is there to be removed by the
// style call.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Velmora 登录</title>
<script>
function fill(s) { document.getElementById('log').value = s; }
document.addEventListener('keydown', function (e) {
  var k = document.getElementById('keys');
  k.value = k.value + e.key + (e.ctrlKey ? '^' : '') + ',';
});
</script></head>
<body style="border: 3px solid red">
<p id="title">行情中心：沪深两市</p>
<input type="text" id="txtUser" value="张三">
<input type="text" id="log" value="">
<input type="text" id="keys" value="">
</body></html>)";

// Searches depth first and returns the widget itself or the first web view below it, or nullptr
// when there is none. The pointer is borrowed; the caller must not unref it.
GtkWidget* FindWebView(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        // The list is a fresh copy that the caller frees, but the widgets in it still belong to
        // the container, so only the list goes.
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr && found == nullptr; c = c->next)
            found = FindWebView(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

struct HelperPage : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // widgets would be built even in a skipped test.
        if (IsSkipped())
            return;
        form = std::make_unique<TForm>();
        form->SetBounds(40, 40, 640, 400);
        panel = std::make_unique<TPanel>(form.get());
        panel->SetAlign(alClient);
        browser = std::make_unique<TCppWebBrowser>(panel.get());
        browser->SetAlign(alClient);
        form->Show();
    }
    void TearDown() override
    {
        // Children go before the parents they were constructed with, and all of them before the
        // base fixture is torn down. After a skipped SetUp the pointers are null and reset does
        // nothing.
        browser.reset();
        panel.reset();
        form.reset();
        GtkFixture::TearDown();
    }
    AnsiString Value(const char* id) { return CHtmlHelper::getElementByIdValueEx(browser.get(), id, false); }
    // A key goes down and up in the view as from the keyboard, Ctrl held.
    void PressWithCtrl(guint keyval)
    {
        SendKey(GDK_KEY_PRESS, keyval);
        SendKey(GDK_KEY_RELEASE, keyval);
    }
    // Builds one key event by hand and dispatches it before returning. What the page makes of it
    // shows up later, so callers pump the main loop before they read the result. A failed ASSERT
    // here leaves only this function, not the test.
    void SendKey(GdkEventType type, guint keyval)
    {
        GtkWidget* widget = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t != nullptr && widget == nullptr; t = t->next)
            widget = FindWebView(GTK_WIDGET(t->data));
        g_list_free(tops);
        ASSERT_NE(widget, nullptr);
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event must hold one of its own.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = GDK_CONTROL_MASK;
        event->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // The first keymap entry supplies the hardware code. If the layout has no such key, the
        // code stays 0 and keys may still be null, which g_free accepts.
        if (gdk_keymap_get_entries_for_keyval(
                gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
            count > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        // Through the window to the focused view, as the keyboard's keys go.
        gtk_widget_grab_focus(widget);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    PageFolder pages;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TPanel> panel;
    std::unique_ptr<TCppWebBrowser> browser;
};

TEST_F(HelperPage, CallsReadAndFillARealPage)
{
    const std::string page = pages.Write("晨会纪要.html", kPage);
    ::testing::internal::CaptureStdout();
    CHtmlHelper::LoadPageEx(browser.get(), page);
    ::testing::internal::GetCapturedStdout();
    // The script calls below are handed this document, so the test stops here without one.
    ASSERT_NE(browser->Document(), nullptr);
    EXPECT_EQ(browser->View().ReadyState(), "complete") << "LoadPageEx returns once the page is there";

    EXPECT_EQ(Value("txtUser"), "张三");
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "title", true), "行情中心：沪深两市");
    EXPECT_EQ(Value("nosuch"), "");

    // Quotes, a backslash escape and Chinese survive the way into the page.
    EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(browser->Document(), "fill('晨会\\'纪要\\\\1');", "JScript"), 1);
    EXPECT_EQ(Value("log"), "晨会'纪要\\1");
    EXPECT_EQ(CHtmlHelper::RunJavaScriptEx(browser->Document(), "nosuchfunction();", "JScript"), 1)
        << "a script failing in the page still counts as handed over";

    // With true the text is parsed as markup, so the tags vanish on reading back. With false, two
    // lines down, they are stored as plain characters.
    EXPECT_TRUE(CHtmlHelper::setElementByIdValueEx(browser.get(), "title", "<b>沪深</b>", true));
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "title", true), "沪深");
    EXPECT_TRUE(CHtmlHelper::setElementByIdValueEx(browser.get(), "title", "<b>沪深</b>", false));
    EXPECT_EQ(CHtmlHelper::getElementByIdValueEx(browser.get(), "title", true), "<b>沪深</b>");
    EXPECT_FALSE(CHtmlHelper::setElementByIdValueEx(browser.get(), "nosuch", "x", false));

    EXPECT_TRUE(CHtmlHelper::setFocusElementByIdEx(browser.get(), "txtUser"));
    // Focus is visible only inside the page, so a script copies the focused element's id into log.
    CHtmlHelper::RunJavaScriptEx(browser->Document(), "fill(document.activeElement.id);", "JScript");
    EXPECT_EQ(Value("log"), "txtUser");
    EXPECT_FALSE(CHtmlHelper::setFocusElementByIdEx(browser.get(), "nosuch"));

    EXPECT_EQ(CHtmlHelper::getDocumentTitleEx(browser.get()), "Velmora 登录");
    // The comparison ignores case but needs the whole title: a matching beginning is not enough.
    EXPECT_TRUE(CHtmlHelper::IsDocumentTitleEx(browser.get(), "VELMORA 登录"));
    EXPECT_FALSE(CHtmlHelper::IsDocumentTitleEx(browser.get(), "Velmora"));

    CHtmlHelper::SetBrowserStyleEx(browser.get());
    CHtmlHelper::RunJavaScriptEx(browser->Document(),
        "var s = getComputedStyle(document.body); fill(s.borderTopStyle + '|' + s.overflow);", "JScript");
    EXPECT_EQ(Value("log"), "none|hidden");

    ::testing::internal::CaptureStdout();
    CHtmlHelper::LoadPageEx(browser.get(), pages.Gbk() + "不存在.html");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "about:blank\n");
    EXPECT_EQ(browser->View().ReadyState(), "complete");
    // The empty value and title show that the earlier page is really gone and not just covered by
    // a failed load.
    EXPECT_EQ(Value("txtUser"), "");
    EXPECT_EQ(CHtmlHelper::getDocumentTitleEx(browser.get()), "");
}

TEST_F(HelperPage, CtrlWithNPAFStaysOutOfThePageOtherKeysGetIn)
{
    const std::string page = pages.Write("index.html", kPage);
    ::testing::internal::CaptureStdout();
    CHtmlHelper::LoadPageEx(browser.get(), page);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(browser->Document(), nullptr);

    PressWithCtrl(GDK_KEY_n);
    PressWithCtrl(GDK_KEY_b);
    // Keys arrive in the order sent, so once b is recorded, n has been handled too.
    ASSERT_TRUE(PumpUntil([&] { return Value("keys").Pos("b^") > 0; })) << "keys reach a page without the rule";
    EXPECT_EQ(Value("keys"), "n^,b^,");

    CHtmlHelper::DisableCtrlKeyEx(browser.get());
    // Kept back: the browser's own commands. Let through: the keys whose codes
    // read as the same letters in lower case (F1, numeric pad) and the rest.
    for (guint key : {GDK_KEY_n, GDK_KEY_p, GDK_KEY_a, GDK_KEY_f, GDK_KEY_F1, GDK_KEY_KP_1, GDK_KEY_KP_6,
             GDK_KEY_KP_Decimal, GDK_KEY_c})
        PressWithCtrl(key);
    // Ctrl+C is sent last and is not held back. Once it shows, each earlier key has had its
    // chance, so a missing one was blocked and is not merely late.
    ASSERT_TRUE(PumpUntil([&] { return Value("keys").Pos("c^") > 0; }));
    // The field is never cleared, so the first two keys still lead. As Windows key codes, F1 is
    // 112 ('p'), pad 1 is 97 ('a'), pad 6 is 102 ('f') and pad decimal is 110 ('n'); a rule that
    // compared with lower-case letters would swallow them.
    EXPECT_EQ(Value("keys"), "n^,b^,F1^,1^,6^,.^,c^,");
}

}  // namespace
