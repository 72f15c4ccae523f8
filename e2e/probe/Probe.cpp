// The probe of the test build: velmora answers an end-to-end test's questions
// about what it shows. When VELMORA_PROBE names a Unix socket, the program
// connects to it before its start-up and answers one line per command line,
// on the main thread, from the loop's readiness of that socket. It only
// looks: where forms, controls, boxes and page elements are on the screen,
// what they say, and pictures of them. Input comes from the test as X events.
//
// Commands run one at a time in the order they came. A command that waits
// (for a form, a box, a page's script) holds the ones behind it, so each
// reply answers the oldest command without one. Reading the socket never
// blocks; replies queue and go out as the socket takes them.

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <json/json.h>

#include <malloc.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/probe/Heartbeat.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"
#include "webforms/Exbutton.h"
#include "webforms/WebPageForm.h"

void StartVelmoraProbe();

namespace {

// The longest command line taken; a test never sends more than a script.
constexpr std::size_t kMaxLine = 1 << 20;
// What a snapshot of a page may take before the probe answers "error".
constexpr unsigned kSnapshotLimitMs = 30000;
// The heartbeat's interval: the shortest timer the loop offers.
constexpr UINT kBeatMs = 10;

std::string ToJson(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

// Texts of the program are GBK; the wire is UTF-8.
std::string Utf8(const std::string& gbk)
{
    try {
        return GbkToUtf8(gbk);
    } catch (...) {
        return "";
    }
}

std::string Gbk(const std::string& utf8)
{
    try {
        return Utf8ToGbk(utf8);
    } catch (...) {
        return "";
    }
}

// Splits off the first blank-separated word of *rest.
std::string NextWord(std::string* rest)
{
    const std::size_t start = rest->find_first_not_of(' ');
    if (start == std::string::npos) {
        rest->clear();
        return "";
    }
    const std::size_t end = rest->find(' ', start);
    std::string word = rest->substr(start, end == std::string::npos ? std::string::npos : end - start);
    *rest = end == std::string::npos ? "" : rest->substr(end + 1);
    return word;
}

std::string ControlCaption(TControl* c)
{
    if (auto* label = dynamic_cast<TLabel*>(c))
        return label->Caption();
    if (auto* button = dynamic_cast<TExButton*>(c))
        return button->Caption();
    if (auto* panel = dynamic_cast<TPanel*>(c))
        return panel->Caption;
    if (auto* form = dynamic_cast<TForm*>(c))
        return form->Caption();
    return "";
}

Json::Value Rect(int left, int top, int width, int height)
{
    Json::Value v;
    v["left"] = left;
    v["top"] = top;
    v["width"] = width;
    v["height"] = height;
    return v;
}

Json::Value DescribeControl(TControl* c)
{
    const TPoint origin = c->ClientToScreen({0, 0});
    Json::Value v = Rect(origin.x, origin.y, c->Width(), c->Height());
    v["class"] = c->ClassName();
    v["name"] = Utf8(c->Name);
    v["caption"] = Utf8(ControlCaption(c));
    v["visible"] = c->Visible();
    v["showing"] = c->Showing();
    v["enabled"] = c->Enabled();
    v["tag"] = c->Tag;
    // A list's rows are what it shows (the server-status window's lines).
    if (auto* list = dynamic_cast<TListBox*>(c)) {
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < list->Items.Count(); ++i)
            items.append(Utf8(list->Items.Strings(i)));
        v["items"] = items;
    }
    return v;
}

void CollectControls(TControl* c, Json::Value* out)
{
    for (int i = 0; i < c->ControlCount(); ++i) {
        TControl* child = c->Controls(i);
        out->append(DescribeControl(child));
        CollectControls(child, out);
    }
}

// The form of that class name (or Name): the shown one when there are
// several, else the last made.
TForm* FindForm(const std::string& key)
{
    TForm* found = nullptr;
    for (TForm* f : Application->Forms()) {
        if (key != f->ClassName() && key != f->Name)
            continue;
        if (found == nullptr || f->Visible() || !found->Visible())
            found = f;
        if (f->Visible())
            break;
    }
    return found;
}

TCppWebBrowser* FindBrowser(TControl* c)
{
    if (auto* b = dynamic_cast<TCppWebBrowser*>(c))
        return b;
    for (int i = 0; i < c->ControlCount(); ++i)
        if (TCppWebBrowser* b = FindBrowser(c->Controls(i)))
            return b;
    return nullptr;
}

// The form's browser: a page form's own, else the first on the form.
TCppWebBrowser* BrowserOf(TForm* form)
{
    if (auto* page = dynamic_cast<TWebPageForm*>(form); page != nullptr && page->webBrowser)
        return page->webBrowser.get();
    return FindBrowser(form);
}

struct WidgetPlace {
    GtkWidget* widget = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
};

// A toplevel's origin on the screen, as the X server last told it: taken
// from each configure of the toplevel (GDK gives a toplevel's configure in
// the screen's coordinates, a window manager's own configure included) and
// asked of the server only while unknown, after a map or unmap. A round
// trip to the server holds the program's loop until the server answers, a
// wait the program itself never has: asked at every answer, it put up to
// 14 ms of a busy server into the stalls measured of the program's loop.
struct KeptOrigin {
    bool known = false;
    int x = 0, y = 0;
};

gboolean ForgetOrigin(GtkWidget*, GdkEvent*, gpointer kept)
{
    static_cast<KeptOrigin*>(kept)->known = false;
    return FALSE;
}

gboolean TakeOrigin(GtkWidget*, GdkEventConfigure* e, gpointer kept)
{
    auto* k = static_cast<KeptOrigin*>(kept);
    k->known = true;
    k->x = e->x;
    k->y = e->y;
    return FALSE;
}

void OriginOf(GtkWidget* top, GdkWindow* window, int* x, int* y)
{
    static const char* const kKey = "velmora-probe-origin";
    if (!GTK_IS_WINDOW(top)) {
        gdk_window_get_origin(window, x, y);
        return;
    }
    auto* kept = static_cast<KeptOrigin*>(g_object_get_data(G_OBJECT(top), kKey));
    if (kept == nullptr) {
        kept = new KeptOrigin;
        g_object_set_data_full(G_OBJECT(top), kKey, kept, [](gpointer k) { delete static_cast<KeptOrigin*>(k); });
        g_signal_connect(top, "configure-event", G_CALLBACK(TakeOrigin), kept);
        for (const char* event : {"map-event", "unmap-event"})
            g_signal_connect(top, event, G_CALLBACK(ForgetOrigin), kept);
    }
    if (!kept->known) {
        gdk_window_get_origin(window, &kept->x, &kept->y);
        kept->known = true;
    }
    *x = kept->x;
    *y = kept->y;
}

WidgetPlace PlaceOf(GtkWidget* w)
{
    WidgetPlace p;
    p.widget = w;
    GtkWidget* top = gtk_widget_get_toplevel(w);
    int ox = 0, oy = 0, x = 0, y = 0;
    if (GdkWindow* window = gtk_widget_get_window(top))
        OriginOf(top, window, &ox, &oy);
    if (top != w)
        gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y);
    p.left = ox + x;
    p.top = oy + y;
    p.width = gtk_widget_get_allocated_width(w);
    p.height = gtk_widget_get_allocated_height(w);
    return p;
}

void CollectWidgets(GtkWidget* w, const std::function<void(GtkWidget*)>& take)
{
    take(w);
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(
            GTK_CONTAINER(w),
            [](GtkWidget* child, gpointer data) {
                CollectWidgets(child, *static_cast<const std::function<void(GtkWidget*)>*>(data));
            },
            const_cast<std::function<void(GtkWidget*)>*>(&take));
}

std::vector<GtkWidget*> MappedToplevels()
{
    std::vector<GtkWidget*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            out.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    return out;
}

// The shown page widget under the browser control: views of hidden pages
// share the place of the shown one, so only mapped views count, and the
// nearest to the control's place wins.
WebKitWebView* ShownViewOf(TCppWebBrowser* browser, WidgetPlace* place)
{
    if (browser == nullptr || !browser->Showing())
        return nullptr;
    const TPoint origin = browser->ClientToScreen({0, 0});
    WebKitWebView* best = nullptr;
    int bestDistance = 64;
    for (GtkWidget* top : MappedToplevels())
        CollectWidgets(top, [&](GtkWidget* w) {
            if (!WEBKIT_IS_WEB_VIEW(w) || !gtk_widget_get_mapped(w))
                return;
            const WidgetPlace p = PlaceOf(w);
            const int d = std::abs(p.left - origin.x) + std::abs(p.top - origin.y) +
                std::abs(p.width - browser->Width()) + std::abs(p.height - browser->Height());
            if (d < bestDistance) {
                bestDistance = d;
                best = WEBKIT_WEB_VIEW(w);
                *place = p;
            }
        });
    return best;
}

std::string WindowTitle(GtkWidget* top)
{
    const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    return title != nullptr ? title : "";
}

// The text a widget shows: a button's or menu item's label, a label's text.
std::string WidgetText(GtkWidget* w)
{
    if (GTK_IS_LABEL(w))
        return gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_BUTTON(w)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(w));
        return label != nullptr ? label : "";
    }
    if (GTK_IS_MENU_ITEM(w)) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
        return label != nullptr ? label : "";
    }
    return "";
}

class Probe {
public:
    static Probe& Instance()
    {
        static Probe probe;
        return probe;
    }

    void Connect(const std::string& path)
    {
        GError* error = nullptr;
        GSocketAddress* address = g_unix_socket_address_new(path.c_str());
        m_socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
        if (m_socket == nullptr || !g_socket_connect(m_socket, address, nullptr, &error)) {
            g_printerr("velmora probe: %s\n", error != nullptr ? error->message : "no socket");
            g_clear_error(&error);
            g_object_unref(address);
            g_clear_object(&m_socket);
            return;
        }
        g_object_unref(address);
        g_socket_set_blocking(m_socket, FALSE);
        m_readSource = g_socket_create_source(m_socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
        g_source_set_callback(m_readSource, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer) {
            Instance().Read();
            return Instance().m_socket != nullptr ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }),
            nullptr, nullptr);
        g_source_attach(m_readSource, nullptr);
        // Waits are checked before every poll of the loop, nested loops
        // included, so a wait ends in the round after the change it waits for.
        static GSourceFuncs funcs = {[](GSource*, gint* timeout) -> gboolean {
                                         *timeout = -1;
                                         return Instance().WaitDone();
                                     },
            [](GSource*) -> gboolean { return Instance().WaitDone(); },
            [](GSource*, GSourceFunc, gpointer) -> gboolean {
                Instance().FinishWait();
                return G_SOURCE_CONTINUE;
            },
            nullptr, nullptr, nullptr};
        m_waitSource = g_source_new(&funcs, sizeof(GSource));
        g_source_attach(m_waitSource, nullptr);
        Send("hello velmora");
    }

private:
    // A command that has not answered yet: a wait's test and answer.
    struct Wait {
        std::function<bool()> done;
        std::function<std::string()> answer;
    };

    void Read()
    {
        char chunk[4096];
        for (;;) {
            GError* error = nullptr;
            const gssize n = g_socket_receive(m_socket, chunk, sizeof chunk, nullptr, &error);
            if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_error_free(error);
                break;
            }
            g_clear_error(&error);
            if (n <= 0) {
                Close();
                return;
            }
            m_in.append(chunk, static_cast<std::size_t>(n));
            if (m_in.size() > kMaxLine && m_in.find('\n') == std::string::npos) {
                Close();
                return;
            }
        }
        for (std::size_t end; (end = m_in.find('\n')) != std::string::npos;) {
            std::string line = m_in.substr(0, end);
            m_in.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "cancel") {
                Cancel();
                continue;
            }
            m_commands.push_back(std::move(line));
        }
        RunNext();
    }

    // Ends the command under way ("error cancelled") and drops those
    // behind it, then answers "ok cancel": a test that gave up on a reply
    // gets the protocol back in step. A script's late result is dropped.
    void Cancel()
    {
        ++m_generation;
        m_commands.clear();
        m_wait.reset();
        if (m_busy)
            Send("error cancelled");
        m_busy = false;
        Send("ok cancel");
    }

    void Close()
    {
        if (m_socket == nullptr)
            return;
        g_socket_close(m_socket, nullptr);
        g_clear_object(&m_socket);
        if (m_writeSource != nullptr) {
            g_source_destroy(m_writeSource);
            g_source_unref(m_writeSource);
            m_writeSource = nullptr;
        }
        m_commands.clear();
        m_wait.reset();
    }

    void Send(const std::string& line)
    {
        if (m_socket == nullptr)
            return;
        std::string clean = line;
        for (char& c : clean)
            if (c == '\n' || c == '\r')
                c = ' ';
        m_out += clean + "\n";
        Flush();
    }

    void Flush()
    {
        while (m_socket != nullptr && !m_out.empty()) {
            GError* error = nullptr;
            const gssize n = g_socket_send(m_socket, m_out.data(), m_out.size(), nullptr, &error);
            if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_error_free(error);
                if (m_writeSource == nullptr) {
                    m_writeSource = g_socket_create_source(m_socket, G_IO_OUT, nullptr);
                    g_source_set_callback(m_writeSource, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer) {
                        Probe& p = Instance();
                        g_source_unref(p.m_writeSource);
                        p.m_writeSource = nullptr;
                        p.Flush();
                        return G_SOURCE_REMOVE;
                    }),
                        nullptr, nullptr);
                    g_source_attach(m_writeSource, nullptr);
                }
                return;
            }
            g_clear_error(&error);
            if (n <= 0) {
                Close();
                return;
            }
            m_out.erase(0, static_cast<std::size_t>(n));
        }
    }

    // Starts the oldest command when none is under way. A command may pump
    // the loop (a page snapshot), during which more lines can arrive; they
    // wait in the queue.
    void RunNext()
    {
        while (m_socket != nullptr && !m_busy && !m_commands.empty()) {
            std::string line = std::move(m_commands.front());
            m_commands.pop_front();
            m_busy = true;
            Run(line);
        }
    }

    void Reply(const std::string& line)
    {
        Send(line);
        m_busy = false;
        RunNext();
    }
    void Ok(const Json::Value& v) { Reply("ok " + ToJson(v)); }
    void Error(const std::string& why) { Reply("error " + why); }

    bool WaitDone()
    {
        if (!m_wait)
            return false;
        return m_wait->done();
    }
    void FinishWait()
    {
        if (!WaitDone())
            return;
        const std::string answer = m_wait->answer();
        m_wait.reset();
        Reply(answer);
    }
    void StartWait(std::function<bool()> done, std::function<std::string()> answer)
    {
        m_wait = std::make_unique<Wait>(Wait{std::move(done), std::move(answer)});
        // Answered at once when it holds already; otherwise before a poll.
        if (WaitDone())
            FinishWait();
    }

    void Run(const std::string& line)
    {
        std::string rest = line;
        const std::string verb = NextWord(&rest);
        if (verb == "ping")
            return Reply("ok velmora");
        if (verb == "forms")
            return Forms();
        if (verb == "controls")
            return Controls(NextWord(&rest));
        if (verb == "control") {
            const std::string form = NextWord(&rest);
            return Control(form, rest);
        }
        if (verb == "wait-form") {
            const std::string form = NextWord(&rest);
            return WaitForm(form, NextWord(&rest));
        }
        if (verb == "wait-control") {
            const std::string form = NextWord(&rest);
            const std::string state = NextWord(&rest);
            return WaitControl(form, state, rest);
        }
        if (verb == "view")
            return View(NextWord(&rest));
        if (verb == "wait-view")
            return WaitView(NextWord(&rest));
        if (verb == "js") {
            const std::string form = NextWord(&rest);
            return Script(form, rest, nullptr);
        }
        if (verb == "element") {
            const std::string form = NextWord(&rest);
            return Element(form, rest);
        }
        if (verb == "windows")
            return Windows();
        if (verb == "widgets")
            return Widgets(rest);
        if (verb == "wait-window") {
            const std::string state = NextWord(&rest);
            return WaitWindow(state, rest);
        }
        if (verb == "wait-widget") {
            const std::string state = NextWord(&rest);
            return WaitWidget(state, rest);
        }
        if (verb == "shot-form") {
            const std::string form = NextWord(&rest);
            return ShotForm(form, rest);
        }
        if (verb == "shot-view") {
            const std::string form = NextWord(&rest);
            return ShotView(form, rest);
        }
        if (verb == "shot-screen")
            return ShotScreen(rest);
        if (verb == "heartbeat")
            return Heartbeat(NextWord(&rest));
        if (verb == "malloc")
            return MallocStatistics();
        Error("unknown command " + verb);
    }

    void Forms()
    {
        Json::Value list(Json::arrayValue);
        for (TForm* f : Application->Forms()) {
            Json::Value v = DescribeControl(f);
            v["active"] = f->Active();
            v["main"] = f == Application->MainForm();
            list.append(v);
        }
        Ok(list);
    }

    void Controls(const std::string& key)
    {
        TForm* form = FindForm(key);
        if (form == nullptr)
            return Error("no form " + key);
        Json::Value list(Json::arrayValue);
        CollectControls(form, &list);
        // A page form's panel lives in the main window while it is shown.
        if (auto* page = dynamic_cast<TWebPageForm*>(form);
            page != nullptr && page->pnFormPanel && page->pnFormPanel->GetParentForm() != form) {
            list.append(DescribeControl(page->pnFormPanel.get()));
            CollectControls(page->pnFormPanel.get(), &list);
        }
        Ok(list);
    }

    static TControl* FindControl(TControl* c, const std::string& name)
    {
        if (c->Name == name)
            return c;
        for (int i = 0; i < c->ControlCount(); ++i)
            if (TControl* found = FindControl(c->Controls(i), name))
                return found;
        return nullptr;
    }

    void Control(const std::string& key, const std::string& nameUtf8)
    {
        TForm* form = FindForm(key);
        TControl* c = form != nullptr ? FindControl(form, Gbk(nameUtf8)) : nullptr;
        if (c == nullptr)
            return Error("no control " + nameUtf8 + " on " + key);
        Ok(DescribeControl(c));
    }

    void WaitForm(const std::string& key, const std::string& state)
    {
        if (state != "shown" && state != "hidden" && state != "gone")
            return Error("wait-form takes shown, hidden or gone");
        StartWait(
            [key, state] {
                TForm* f = FindForm(key);
                if (state == "gone")
                    return f == nullptr;
                const bool shown = f != nullptr && f->Visible() && f->WindowState() != wsMinimized;
                return state == "shown" ? shown : !shown;
            },
            [key] {
                TForm* f = FindForm(key);
                return f != nullptr ? "ok " + ToJson(DescribeControl(f)) : std::string("ok null");
            });
    }

    void WaitControl(const std::string& key, const std::string& state, const std::string& nameUtf8)
    {
        if (state != "shown" && state != "hidden")
            return Error("wait-control takes shown or hidden");
        const std::string name = Gbk(nameUtf8);
        auto find = [key, name]() -> TControl* {
            TForm* f = FindForm(key);
            return f != nullptr ? FindControl(f, name) : nullptr;
        };
        StartWait(
            [find, state] {
                TControl* c = find();
                const bool shown =
                    c != nullptr && c->Showing() && c->GetParentForm() != nullptr && c->GetParentForm()->Visible();
                return state == "shown" ? shown : !shown;
            },
            [find] {
                TControl* c = find();
                return c != nullptr ? "ok " + ToJson(DescribeControl(c)) : std::string("ok null");
            });
    }

    static Json::Value DescribeView(TCppWebBrowser* browser, WebKitWebView* view, const WidgetPlace& place)
    {
        Json::Value v = Rect(place.left, place.top, place.width, place.height);
        const char* uri = webkit_web_view_get_uri(view);
        v["uri"] = uri != nullptr ? uri : "";
        v["title"] = Utf8(browser->View().Title());
        v["ready"] = browser->View().ReadyState();
        v["busy"] = browser->View().Busy();
        return v;
    }

    void View(const std::string& key)
    {
        TForm* form = FindForm(key);
        TCppWebBrowser* browser = form != nullptr ? BrowserOf(form) : nullptr;
        WidgetPlace place;
        WebKitWebView* view = ShownViewOf(browser, &place);
        if (view == nullptr)
            return Error("no shown page on " + key);
        Ok(DescribeView(browser, view, place));
    }

    void WaitView(const std::string& key)
    {
        auto ready = [key](Json::Value* out) {
            TForm* form = FindForm(key);
            TCppWebBrowser* browser = form != nullptr ? BrowserOf(form) : nullptr;
            WidgetPlace place;
            WebKitWebView* view = ShownViewOf(browser, &place);
            if (view == nullptr || browser->View().Busy() || browser->View().ReadyState() != "complete")
                return false;
            if (out != nullptr)
                *out = DescribeView(browser, view, place);
            return true;
        };
        StartWait([ready] { return ready(nullptr); },
            [ready] {
                Json::Value v;
                return ready(&v) ? "ok " + ToJson(v) : std::string("error the page went away");
            });
    }

    // Runs body as an async function in the form's shown page with the
    // arguments given; answers its result as JSON (promises are awaited).
    // With adjust, the result is handed to it with the view's place first.
    void Script(const std::string& key, const std::string& body, GVariant* arguments,
        std::function<void(Json::Value*, const WidgetPlace&)> adjust = nullptr)
    {
        TForm* form = FindForm(key);
        TCppWebBrowser* browser = form != nullptr ? BrowserOf(form) : nullptr;
        WidgetPlace place;
        WebKitWebView* view = ShownViewOf(browser, &place);
        if (view == nullptr) {
            if (arguments != nullptr)
                g_variant_unref(g_variant_ref_sink(arguments));
            return Error("no shown page on " + key);
        }
        struct Call {
            WidgetPlace place;
            std::function<void(Json::Value*, const WidgetPlace&)> adjust;
            GCancellable* cancel = g_cancellable_new();
            gulong loadHandler = 0;
            unsigned generation = 0;
        };
        auto* call = new Call{place, std::move(adjust)};
        call->generation = m_generation;
        g_object_ref(view);
        // A new document drops the old one's promises without a word; the
        // call is ended then, so a wait in the page never outlives it.
        call->loadHandler = g_signal_connect(view, "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer cancel) {
                if (event == WEBKIT_LOAD_STARTED)
                    g_cancellable_cancel(G_CANCELLABLE(cancel));
            }),
            call->cancel);
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr, call->cancel,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                g_signal_handler_disconnect(source, call->loadHandler);
                g_object_unref(call->cancel);
                g_object_unref(source);
                if (call->generation != Instance().m_generation) {
                    g_clear_error(&error);
                    if (value != nullptr)
                        g_object_unref(value);
                    return;
                }
                if (value == nullptr) {
                    const std::string why = error != nullptr ? error->message : "no result";
                    g_clear_error(&error);
                    return Instance().Error("script: " + why);
                }
                std::string json = "null";
                if (!jsc_value_is_undefined(value)) {
                    if (char* text = jsc_value_to_json(value, 0)) {
                        json = text;
                        g_free(text);
                    }
                }
                g_object_unref(value);
                if (!call->adjust)
                    return Instance().Reply("ok " + json);
                Json::Value parsed;
                Json::CharReaderBuilder builder;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                if (!reader->parse(json.data(), json.data() + json.size(), &parsed, &errors))
                    return Instance().Error("script answer is not JSON");
                call->adjust(&parsed, call->place);
                Instance().Ok(parsed);
            },
            call);
    }

    void Element(const std::string& key, const std::string& selector)
    {
        // The selector travels as an argument, never pasted into the script.
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "selector", "s", selector.c_str());
        static const char* const kBody =
            "const e = document.querySelector(selector);"
            "if (!e) return null;"
            "const r = e.getBoundingClientRect();"
            "const s = getComputedStyle(e);"
            "return {left: r.left, top: r.top, width: r.width, height: r.height,"
            " text: e.innerText === undefined ? '' : e.innerText,"
            " value: e.value === undefined ? null : String(e.value),"
            " checked: !!e.checked, disabled: !!e.disabled,"
            " shown: r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none',"
            " inside: r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth};";
        Script(key, kBody, g_variant_dict_end(&args), [selector](Json::Value* v, const WidgetPlace& place) {
            if (v->isNull()) {
                *v = Json::Value();
                return;
            }
            (*v)["left"] = place.left + static_cast<int>((*v)["left"].asDouble());
            (*v)["top"] = place.top + static_cast<int>((*v)["top"].asDouble());
            (*v)["width"] = static_cast<int>((*v)["width"].asDouble());
            (*v)["height"] = static_cast<int>((*v)["height"].asDouble());
        });
    }

    static Json::Value DescribeWindow(GtkWidget* top)
    {
        const WidgetPlace p = PlaceOf(top);
        Json::Value v = Rect(p.left, p.top, p.width, p.height);
        v["title"] = WindowTitle(top);
        v["type"] = G_OBJECT_TYPE_NAME(top);
        return v;
    }

    void Windows()
    {
        Json::Value list(Json::arrayValue);
        for (GtkWidget* top : MappedToplevels())
            list.append(DescribeWindow(top));
        Ok(list);
    }

    // Shown top-level windows whose title is title ("*": every one).
    static std::vector<GtkWidget*> WindowsTitled(const std::string& title)
    {
        std::vector<GtkWidget*> out;
        for (GtkWidget* top : MappedToplevels())
            if (title == "*" || WindowTitle(top) == title)
                out.push_back(top);
        return out;
    }

    void Widgets(const std::string& title)
    {
        Json::Value list(Json::arrayValue);
        for (GtkWidget* top : WindowsTitled(title))
            CollectWidgets(top, [&](GtkWidget* w) {
                if (!gtk_widget_get_mapped(w) || w == top)
                    return;
                const WidgetPlace p = PlaceOf(w);
                Json::Value v = Rect(p.left, p.top, p.width, p.height);
                v["type"] = G_OBJECT_TYPE_NAME(w);
                v["text"] = WidgetText(w);
                v["window"] = WindowTitle(top);
                list.append(v);
            });
        Ok(list);
    }

    void WaitWindow(const std::string& state, const std::string& title)
    {
        if (state != "shown" && state != "hidden")
            return Error("wait-window takes shown or hidden");
        StartWait([state, title] { return WindowsTitled(title).empty() == (state == "hidden"); },
            [title] {
                const auto shown = WindowsTitled(title);
                return shown.empty() ? std::string("ok null") : "ok " + ToJson(DescribeWindow(shown.front()));
            });
    }

    // The first shown widget of any shown window whose text is text.
    static bool FindShownWidget(const std::string& text, Json::Value* out)
    {
        bool found = false;
        for (GtkWidget* top : MappedToplevels())
            CollectWidgets(top, [&](GtkWidget* w) {
                if (found || w == top || !gtk_widget_get_mapped(w) || WidgetText(w) != text)
                    return;
                found = true;
                if (out != nullptr) {
                    const WidgetPlace p = PlaceOf(w);
                    *out = Rect(p.left, p.top, p.width, p.height);
                    (*out)["type"] = G_OBJECT_TYPE_NAME(w);
                    (*out)["text"] = text;
                    (*out)["window"] = WindowTitle(top);
                }
            });
        return found;
    }

    void WaitWidget(const std::string& state, const std::string& text)
    {
        if (state != "shown" && state != "hidden")
            return Error("wait-widget takes shown or hidden");
        StartWait([state, text] { return FindShownWidget(text, nullptr) == (state == "shown"); },
            [text] {
                Json::Value v;
                return FindShownWidget(text, &v) ? "ok " + ToJson(v) : std::string("ok null");
            });
    }

    void ShotForm(const std::string& key, const std::string& path)
    {
        TForm* form = FindForm(key);
        if (form == nullptr)
            return Error("no form " + key);
        std::unique_ptr<TBitmap> bitmap = form->PaintToBitmap();
        if (!bitmap || !bitmap->SaveToFile(Gbk(path)))
            return Error("cannot write " + path);
        Ok(Json::Value(path));
    }

    void ShotView(const std::string& key, const std::string& path)
    {
        TForm* form = FindForm(key);
        TCppWebBrowser* browser = form != nullptr ? BrowserOf(form) : nullptr;
        if (browser == nullptr)
            return Error("no page on " + key);
        // Pumps the loop; the form may go meanwhile, the browser with it.
        if (!SaveWebViewSnapshot(browser->View(), path, kSnapshotLimitMs))
            return Error("no snapshot of " + key);
        Ok(Json::Value(path));
    }

    // The screen once every shown window has drawn itself again, so the
    // picture holds what the last changes made.
    void ShotScreen(const std::string& path)
    {
        struct Watch {
            GtkWidget* window;
            gulong handler = 0;
            bool drawn = false;
        };
        // Goes with the wait, answered or dropped: the handlers go with it.
        struct Watches : std::vector<Watch> {
            ~Watches()
            {
                for (const Watch& w : *this) {
                    g_signal_handler_disconnect(w.window, w.handler);
                    g_object_unref(w.window);
                }
            }
        };
        const std::vector<GtkWidget*> shown = MappedToplevels();
        // Sized once: the handlers point at the flags.
        auto watches = std::make_shared<Watches>();
        watches->reserve(shown.size());
        for (GtkWidget* top : shown) {
            g_object_ref(top);
            watches->push_back(Watch{top});
            Watch& w = watches->back();
            w.handler = g_signal_connect_after(top, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer drawn) {
                *static_cast<bool*>(drawn) = true;
                return FALSE;
            }),
                &w.drawn);
            gtk_widget_queue_draw(top);
        }
        StartWait(
            [watches] {
                // A window hidden meanwhile draws no more.
                for (const Watch& w : *watches)
                    if (!w.drawn && gtk_widget_get_mapped(w.window))
                        return false;
                return true;
            },
            [path] {
                gdk_display_sync(gdk_display_get_default());
                GdkWindow* root = gdk_get_default_root_window();
                GdkPixbuf* shot = root == nullptr
                    ? nullptr
                    : gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
                const bool saved = shot != nullptr && gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
                if (shot != nullptr)
                    g_object_unref(shot);
                return saved ? "ok " + ToJson(Json::Value(path)) : "error cannot write " + path;
            });
    }

    static Json::Value DescribeStalls(const CLoopHeartbeat::Stalls& s)
    {
        Json::Value v;
        v["beats"] = static_cast<Json::UInt64>(s.beats);
        v["max_ms"] = static_cast<Json::UInt64>(s.maxMs);
        v["p99_ms"] = static_cast<Json::UInt64>(s.p99Ms);
        return v;
    }

    // A timer on the program's own loop, through its clock, as its own
    // timers run: a beat that comes late measures how long the loop was
    // held. "start" begins a new record, "read" answers the phase since
    // the last read and the whole record.
    void Heartbeat(const std::string& what)
    {
        if (what == "start") {
            if (m_beatWindow == 0)
                m_beatWindow = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
                    if (msg == WM_TIMER && m_heartbeat)
                        m_heartbeat->Beat(GetTickCount64());
                });
            m_heartbeat = std::make_unique<CLoopHeartbeat>(kBeatMs);
            if (m_beatWindow == 0 || !SetTimer(m_beatWindow, 1, kBeatMs))
                return Error("no timer on the loop");
            m_heartbeat->Beat(GetTickCount64());
            return Ok(Json::Value(true));
        }
        if (what == "read") {
            if (!m_heartbeat)
                return Error("no heartbeat started");
            Json::Value v;
            v["phase"] = DescribeStalls(m_heartbeat->TakePhase());
            v["total"] = DescribeStalls(m_heartbeat->Total());
            return Ok(v);
        }
        Error("heartbeat takes start or read");
    }

    // The allocator's own account of the process's heap, over all its
    // arenas: what the program holds, what it has freed but the allocator
    // keeps, and what lies in blocks mapped on their own.
    void MallocStatistics()
    {
        const struct mallinfo2 m = mallinfo2();
        Json::Value v;
        v["arena"] = static_cast<Json::UInt64>(m.arena);
        v["mapped"] = static_cast<Json::UInt64>(m.hblkhd);
        v["in_use"] = static_cast<Json::UInt64>(m.uordblks);
        v["free"] = static_cast<Json::UInt64>(m.fordblks);
        v["top_free"] = static_cast<Json::UInt64>(m.keepcost);
        Ok(v);
    }

    GSocket* m_socket = nullptr;
    GSource* m_readSource = nullptr;
    GSource* m_writeSource = nullptr;
    GSource* m_waitSource = nullptr;
    std::string m_in;
    std::string m_out;
    std::deque<std::string> m_commands;
    bool m_busy = false;
    unsigned m_generation = 0;  // counts cancels; a script answers only its own
    std::unique_ptr<Wait> m_wait;
    HWND m_beatWindow = 0;
    std::unique_ptr<CLoopHeartbeat> m_heartbeat;
};

}  // namespace

// Main thread only, before the loop first runs.
void StartVelmoraProbe()
{
    const char* path = std::getenv("VELMORA_PROBE");
    if (path == nullptr || *path == 0)
        return;
    Probe::Instance().Connect(path);
}
