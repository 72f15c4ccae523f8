#include <webkit2/webkit2.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CallbackEdge.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/GbkChars.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/GtkInternal.h"
#include "platform/desktop/WebUri.h"

namespace {

// How long a synchronous read waits for the page's answer.
constexpr unsigned kReadLimitMs = 5000;

// The text of a JavaScript string literal holding utf8, quotes included.
std::string JsLiteral(const std::string& utf8) { return "'" + EscapeJsString(utf8, TJsTextEncoding::Utf8) + "'"; }

// The limit of a wait that runs the loop, on the clock in force: a timer of
// the event loop on a message window of its own, so a test clock that moves
// past it ends the wait.
class TWaitLimit {
public:
    explicit TWaitLimit(unsigned ms)
    {
        m_window = CreateMessageWindow([this](UINT msg, WPARAM, LPARAM) {
            if (msg == WM_TIMER)
                m_expired = true;
        });
        SetTimer(m_window, 1, ms);
    }
    ~TWaitLimit() { DestroyMessageWindow(m_window); }
    TWaitLimit(const TWaitLimit&) = delete;
    TWaitLimit& operator=(const TWaitLimit&) = delete;
    bool Expired() const { return m_expired; }

private:
    HWND m_window = 0;
    bool m_expired = false;
};

// The virtual-key code of a key, as the program's key rules count keys; 0
// for keys they never name.
unsigned VirtualKeyOf(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 96 + (keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return 112 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_KP_Decimal:
        return 110;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return 13;
    case GDK_KEY_Escape:
        return 27;
    case GDK_KEY_Tab:
        return 9;
    case GDK_KEY_BackSpace:
        return 8;
    default:
        return 0;
    }
}

// The state of one evaluation, shared by the waiting reader and the
// callback, which may come after the reader gave up.
struct Evaluation {
    bool done = false;
    bool ok = false;
    std::string value;
};

void EvaluationFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* holder = static_cast<std::shared_ptr<Evaluation>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) {
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            gchar* text = jsc_value_to_string(value);
            (*holder)->value = text != nullptr ? text : "";
            g_free(text);
        }
        (*holder)->ok = true;
        g_object_unref(value);
    }
    if (error != nullptr)
        g_error_free(error);
    (*holder)->done = true;
    delete holder;
}

// The rules that keep a page of the program's page folder to the files it
// needs: every load of such a page is refused except the page folder itself
// (its pages, scripts, styles, images and the news archives unpacked into
// it) and the chart files of the data folder. The program's other files
// (conf.dat with the remembered password, the trade store) and everything
// outside the program's folder, the network included, stay out of its reach.
std::string PageFolderRules(const std::string& programUri)
{
    // programUri is percent-encoded: only these can be special to a rule.
    std::string pattern;
    for (char c : programUri) {
        if (std::string_view(".*+?()[]{}|^$\\").find(c) != std::string_view::npos)
            pattern += "\\\\";
        pattern += c;
    }
    const std::string pages = "^" + pattern + "L2Data/html/";
    return R"([{"trigger":{"url-filter":".*","if-top-url":[")" + pages + R"("]},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":")" + pages + R"("},"action":{"type":"ignore-previous-rules"}},)"
           R"({"trigger":{"url-filter":"^)" + pattern + R"(data/[^?#]*\\.xml"},"action":{"type":"ignore-previous-rules"}}])";
}

// Called with the compiled rules, or nullptr when they could not be made.
using TRulesReady = std::function<void(WebKitUserContentFilter*)>;

// The compiled rules for the program's folder of the moment, made once per
// folder (a test may move the folder). Compiling is asynchronous: WebKit
// answers through the main loop, which nobody pumps for it; whoever needs
// the rules is called back when they are there.
class TPageRules {
public:
    // Calls ready with the rules of the current program folder: at once
    // when they are made, else when their compilation ends (started now
    // when none runs for this folder).
    static void WhenReady(TRulesReady ready)
    {
        TPageRules& r = Instance();
        std::string programUri;
        try {
            programUri = GbkPathToFileUri(GetProgramFolder());
        } catch (const TextConversionError&) {
            ready(nullptr);
            return;
        }
        if (r.m_folderUri != programUri || (!r.m_compiling && !r.m_done)) {
            r.Forget();
            r.m_folderUri = programUri;
            r.Start();
        }
        if (r.m_compiling) {
            r.m_waiting.push_back(std::move(ready));
            return;
        }
        ready(r.m_filter);
    }

private:
    static TPageRules& Instance()
    {
        static TPageRules rules;
        return rules;
    }

    void Forget()
    {
        if (m_filter != nullptr)
            webkit_user_content_filter_unref(m_filter);
        m_filter = nullptr;
        m_done = false;
        // A compilation still running for an older folder answers into the
        // void: its generation no longer matches.
        m_compiling = false;
        ++m_generation;
        std::vector<TRulesReady> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (TRulesReady& w : waiting)
            w(nullptr);
    }

    struct Compile {
        std::uint64_t generation;
        gchar* folder;
        WebKitUserContentFilterStore* store;
    };

    void Start()
    {
        m_compiling = true;
        // The store wants a folder; the compiled rules stay mapped in memory
        // once loaded, so the folder goes again as soon as they are.
        gchar* folder = g_dir_make_tmp("velmora-rules-XXXXXX", nullptr);
        if (folder == nullptr) {
            Finish(m_generation, nullptr);
            return;
        }
        const std::string rules = PageFolderRules(m_folderUri);
        GBytes* bytes = g_bytes_new(rules.data(), rules.size());
        auto* compile = new Compile{m_generation, folder, webkit_user_content_filter_store_new(folder)};
        webkit_user_content_filter_store_save(
            compile->store, "pages", bytes, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Compile> c(static_cast<Compile*>(data));
                WebKitUserContentFilter* filter =
                    webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
                g_object_unref(c->store);
                RemoveFolder(c->folder);
                Instance().Finish(c->generation, filter);
            },
            compile);
        g_bytes_unref(bytes);
    }

    void Finish(std::uint64_t generation, WebKitUserContentFilter* filter)
    {
        if (generation != m_generation) {
            if (filter != nullptr)
                webkit_user_content_filter_unref(filter);
            return;
        }
        m_filter = filter;
        m_compiling = false;
        m_done = true;
        std::vector<TRulesReady> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (TRulesReady& w : waiting)
            w(m_filter);
    }

    static void RemoveFolder(gchar* folder)
    {
        if (GDir* dir = g_dir_open(folder, 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(dir)) {
                gchar* path = g_build_filename(folder, name, nullptr);
                g_remove(path);
                g_free(path);
            }
            g_dir_close(dir);
        }
        g_rmdir(folder);
        g_free(folder);
    }

    std::string m_folderUri;
    WebKitUserContentFilter* m_filter = nullptr;
    bool m_compiling = false;
    bool m_done = false;
    std::uint64_t m_generation = 0;
    std::vector<TRulesReady> m_waiting;
};

bool IsFileUri(const std::string& uri) { return g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0; }
// The view every local view is related to, so that WebKit runs them all in
// the one web process it starts for the first page. It never loads a page
// itself and lives as long as the program: a view can only be related to one
// that exists, and any local view may be the last left at some moment.
// That process does one thing at a time, in the order asked: a load begins
// only once it is through with what it still does for the other pages, and
// a page just shown and filled goes on working on it for some 50-100 ms
// after its load has ended, so a page asked for right after another starts
// that much later than it would in a process of its own.
WebKitWebView* LocalPagesAnchor()
{
    static WebKitWebView* const anchor = [] {
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webkit_web_context_get_default()));
        g_object_ref_sink(view);
        return view;
    }();
    return anchor;
}

// The context of the remote views: kept in memory only and apart from the
// local pages' storage. Views in it are not related, so each gets a web
// process of its own.
WebKitWebContext* RemotePagesContext()
{
    static WebKitWebContext* const context = webkit_web_context_new_ephemeral();
    return context;
}

// The settings every view starts with.
WebKitSettings* NewViewSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    // Pages read their data files beside them (../../data/*.xml), once
    // the rules of TPageRules keep them to those (UseRules). Without the
    // rules a page reads no other file at all.
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Every request of a page for a new window reaches "create", which
    // opens none: a script's window.open must be seen there like a click.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    return settings;
}

// A new view for content with settings (taken over).
WebKitWebView* NewWebKitView(TWebContent content, WebKitSettings* settings)
{
    GObject* view = content == TWebContent::Local
        ? static_cast<GObject*>(
              g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", LocalPagesAnchor(), "settings", settings, nullptr))
        : static_cast<GObject*>(
              g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", RemotePagesContext(), "settings", settings, nullptr));
    g_object_unref(settings);
    return WEBKIT_WEB_VIEW(view);
}

// Puts rules on view and lets its pages read the files they let through.
// Each view has a content manager of its own, and giving it rules costs its
// page in the web process a set-up of them: a view given these rules already
// (a view made ahead) is not given them again.
void ApplyPageRules(WebKitWebView* view, WebKitUserContentFilter* rules)
{
    static constexpr const char* kRulesKey = "velmora-page-rules";
    if (g_object_get_data(G_OBJECT(view), kRulesKey) != rules) {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), rules);
        g_object_set_data(G_OBJECT(view), kRulesKey, rules);
    }
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
}

// The local views made ahead (PrepareLocalWebViews): each has loaded an
// empty document, which is what sets its page up in the web process, before
// it counts as ready. Main thread only.
class TPreparedViews {
public:
    // Never destroyed: the back end in force is a static too, made before
    // the first call here, so it goes after this would have gone, and it
    // clears the views as it goes, also when the program ends by exit().
    static TPreparedViews& Instance()
    {
        static TPreparedViews* views = new TPreparedViews;
        return *views;
    }

    void Want(unsigned count)
    {
        m_wanted = count;
        while (m_ready.size() > m_wanted) {
            g_object_unref(m_ready.back());
            m_ready.pop_back();
        }
        Schedule();
    }

    // A ready view with its reference, or nullptr; either way one view of
    // those wanted is made.
    WebKitWebView* Take()
    {
        if (m_wanted > 0)
            --m_wanted;
        WebKitWebView* view = nullptr;
        if (!m_ready.empty()) {
            view = m_ready.front();
            m_ready.pop_front();
        }
        Schedule();
        return view;
    }

    unsigned Ready() const { return static_cast<unsigned>(m_ready.size()); }

    // A local view began (true) or ended (false) a load of its page. None is
    // made meanwhile: the web process shared with that page does one thing
    // at a time, and the empty document of a view made then went before the
    // page the user asked for, which on the first visits after the main
    // window showed started several times later than it would have.
    void PageLoading(bool loading)
    {
        if (loading) {
            ++m_loading;
            return;
        }
        if (m_loading > 0)
            --m_loading;
        if (m_loading == 0 && m_wanted > 0)
            Schedule();
    }

    // The back end goes: so do the views not taken.
    void Clear()
    {
        m_wanted = 0;
        ++m_generation;
        if (m_idle != 0)
            g_source_remove(m_idle);
        m_idle = 0;
        if (m_warming != nullptr) {
            g_signal_handlers_disconnect_by_data(m_warming, this);
            g_object_unref(m_warming);
            m_warming = nullptr;
        }
        for (WebKitWebView* view : m_ready)
            g_object_unref(view);
        m_ready.clear();
    }

private:
    void Schedule()
    {
        if (m_idle != 0 || m_warming != nullptr || m_loading > 0 || m_ready.size() >= m_wanted)
            return;
        m_idle = g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer self) -> gboolean {
                auto* views = static_cast<TPreparedViews*>(self);
                views->m_idle = 0;
                views->Warm();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void Warm()
    {
        if (m_warming != nullptr || m_loading > 0 || m_ready.size() >= m_wanted)
            return;
        m_warming = NewWebKitView(TWebContent::Local, NewViewSettings());
        g_object_ref_sink(m_warming);
        g_signal_connect(m_warming, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event,
                                                                   gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED)
                static_cast<TPreparedViews*>(self)->Warmed(view);
        }),
            this);
        // The page is set up with the rules it will have, which is the part
        // of a first load that costs most after the page itself.
        const std::uint64_t generation = ++m_generation;
        TPageRules::WhenReady([this, generation](WebKitUserContentFilter* rules) {
            if (generation != m_generation || m_warming == nullptr)
                return;
            if (rules != nullptr)
                ApplyPageRules(m_warming, rules);
            webkit_web_view_load_uri(m_warming, "about:blank");
        });
    }

    void Warmed(WebKitWebView* view)
    {
        if (view != m_warming)
            return;
        g_signal_handlers_disconnect_by_data(view, this);
        m_warming = nullptr;
        // Fewer may be wanted now than when it was begun.
        if (m_ready.size() >= m_wanted) {
            g_object_unref(view);
            return;
        }
        m_ready.push_back(view);
        Schedule();
    }

    unsigned m_wanted = 0;
    unsigned m_loading = 0;  // local views loading their pages now
    std::uint64_t m_generation = 0;  // tells the rules' answer for the view warming now
    guint m_idle = 0;                      // the idle that makes the next view
    WebKitWebView* m_warming = nullptr;    // owned; loading its empty document
    std::deque<WebKitWebView*> m_ready;    // owned, oldest first
};

class TGtkWebView : public TWebView {
public:
    explicit TGtkWebView(TWebContent content) : TWebView(content)
    {
        MAIN_THREAD_ONLY();
        m_view = content == TWebContent::Local ? TPreparedViews::Instance().Take() : nullptr;
        if (m_view == nullptr) {
            m_view = NewWebKitView(content, NewViewSettings());
            g_object_ref_sink(m_view);
        }
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
        g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
        g_signal_connect(m_view, "resource-load-started", G_CALLBACK(OnResource), this);
        g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
        // Ahead of the view's own press handling: a press in the form's drag
        // strip moves the window.
        g_signal_connect(m_view, "button-press-event", G_CALLBACK(OnButtonPress), this);
        g_signal_connect(m_view, "button-release-event", G_CALLBACK(OnButtonRelease), this);
        g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(OnPointerMotion), this);
        // Ahead of the view's own key handling, which runs after the signal's
        // handlers.
        g_signal_connect(m_view, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(m_view, "key-release-event", G_CALLBACK(OnKey), this);
        const std::weak_ptr<const void> alive = Lifetime();
        TPageRules::WhenReady([this, alive](WebKitUserContentFilter* rules) {
            if (!alive.expired())
                UseRules(rules);
        });
    }

    ~TGtkWebView() override
    {
        MAIN_THREAD_ONLY();
        // Reads still waiting for an answer end now; their callbacks free
        // what they hold.
        g_cancellable_cancel(m_cancel);
        g_object_unref(m_cancel);
        SetBusy(false);
        g_signal_handlers_disconnect_by_data(m_view, this);
        // A remote view's process is its own: it goes with the view, at once,
        // rather than when WebKit gets round to it (a load still pending kept
        // it for half a minute and more).
        if (Content() == TWebContent::Remote)
            webkit_web_view_terminate_web_process(m_view);
        if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view)))
            gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_view));
        g_object_unref(m_view);
    }

    GtkWidget* Widget() const { return GTK_WIDGET(m_view); }

    bool Navigate(const std::string& target) override
    {
        MAIN_THREAD_ONLY();
        std::string uri;
        try {
            uri = target == "about:blank" || target.find("://") != std::string::npos ? GbkToUtf8(target)
                                                                                     : GbkPathToFileUri(target);
        } catch (const TextConversionError&) {
            return false;
        }
        bool cancel = false;
        if (!RaiseBeforeNavigate2(target, cancel) || cancel)
            return false;
        StartLoad();
        m_approved.push_back(uri);
        LoadWhenReady([this, uri] { webkit_web_view_load_uri(m_view, uri.c_str()); });
        return true;
    }

    bool NavigatePost(const std::string& url, const std::string& body) override
    {
        MAIN_THREAD_ONLY();
        std::string html;
        if (!BuildPostPage(url, body, &html))
            return false;
        StartLoad();
        // The page in memory is a step of the post, not a document of its own.
        m_postPage = true;
        m_approved.push_back("about:blank");
        LoadWhenReady([this, html] { webkit_web_view_load_html(m_view, html.c_str(), nullptr); });
        return true;
    }

    bool Busy() const override
    {
        MAIN_THREAD_ONLY();
        return m_busy;
    }
    std::string ReadyState() const override
    {
        MAIN_THREAD_ONLY();
        return m_readyState;
    }

    bool RunScript(const std::string& code) override
    {
        MAIN_THREAD_ONLY();
        if (!m_hasDocument)
            return false;
        // Run now, it would land in the document being replaced, or in the
        // new one before its own first scripts.
        if (m_busy) {
            RunWhenLoaded([this, code] { RunScript(code); });
            return true;
        }
        // One character the converter cannot take must not cost the page the
        // whole call (its title, date and text would stay those of before).
        std::size_t replaced = 0;
        const std::string utf8 = GbkToUtf8Replacing(code, &replaced);
        if (replaced != 0)
            ConsoleWriteError("script call: " + std::to_string(replaced) + " character(s) not GBK, shown as ?\n");
        webkit_web_view_evaluate_javascript(
            m_view, utf8.data(), static_cast<gssize>(utf8.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    }

    bool ReadElementValue(const std::string& id, bool innerText, std::string* value) override
    {
        MAIN_THREAD_ONLY();
        std::string idUtf8;
        if (!m_hasDocument || !ToUtf8(id, &idUtf8))
            return false;
        // "=" before the value tells an empty value from a missing element.
        const std::string script = "(function(){var e=document.getElementById(" + JsLiteral(idUtf8) +
            ");if(!e)return '';var v=" + (innerText ? "e.innerText" : "e.value") +
            ";return '='+(v==null?'':String(v));})()";
        std::string answer;
        if (!Evaluate(script, &answer) || answer.empty() || answer[0] != '=')
            return false;
        try {
            *value = Utf8ToGbk(std::string_view(answer).substr(1));
        } catch (const TextConversionError&) {
            return false;
        }
        return true;
    }

    bool SetElementText(const std::string& id, const std::string& text, bool html) override
    {
        MAIN_THREAD_ONLY();
        std::string idUtf8, textUtf8;
        if (!m_hasDocument || !ToUtf8(id, &idUtf8) || !ToUtf8(text, &textUtf8))
            return false;
        std::string answer;
        return Evaluate("(function(){var e=document.getElementById(" + JsLiteral(idUtf8) + ");if(!e)return '0';e." +
                       (html ? "innerHTML" : "innerText") + "=" + JsLiteral(textUtf8) + ";return '1';})()",
                   &answer) &&
            answer == "1";
    }

    std::string Title() const override
    {
        MAIN_THREAD_ONLY();
        const char* title = m_hasDocument ? webkit_web_view_get_title(m_view) : nullptr;
        return title != nullptr ? ToGbkOrEmpty(title) : "";
    }

    bool FocusElement(const std::string& id) override
    {
        MAIN_THREAD_ONLY();
        std::string idUtf8;
        if (!m_hasDocument || !ToUtf8(id, &idUtf8))
            return false;
        std::string answer;
        return Evaluate("(function(){var e=document.getElementById(" + JsLiteral(idUtf8) +
                       ");if(!e)return '0';e.focus();return '1';})()",
                   &answer) &&
            answer == "1";
    }

    std::vector<TInputElement> GetInputElements() override
    {
        MAIN_THREAD_ONLY();
        std::vector<TInputElement> out;
        std::string answer;
        if (!m_hasDocument ||
            !Evaluate("(function(){var r=[],l=document.getElementsByTagName('input');"
                      "for(var i=0;i<l.length;i++){var e=l[i];"
                      "r.push([e.type,e.id,e.checked?'1':'0',e.value].join('\\x1f'));}"
                      "return r.join('\\x1e');})()",
                &answer) ||
            answer.empty())
            return out;
        std::size_t start = 0;
        while (start <= answer.size()) {
            std::size_t end = answer.find('\x1e', start);
            if (end == std::string::npos)
                end = answer.size();
            std::vector<std::string> f;
            std::size_t s = start;
            for (;;) {
                const std::size_t e = answer.find('\x1f', s);
                if (e == std::string::npos || e > end) {
                    f.push_back(answer.substr(s, end - s));
                    break;
                }
                f.push_back(answer.substr(s, e - s));
                s = e + 1;
            }
            if (f.size() == 4)
                out.push_back({ToGbkOrEmpty(f[0]), ToGbkOrEmpty(f[1]), f[2] == "1", ToGbkOrEmpty(f[3])});
            start = end + 1;
        }
        return out;
    }

    void SetContextMenuEnabled(bool enabled) override
    {
        MAIN_THREAD_ONLY();
        m_contextMenu = enabled;
    }

    // Hiding lets none of the view's memory go: WebKit keeps the last
    // picture of the page in this process until 10 s after it last drew it,
    // shown or hidden, and has no call to drop it sooner; a view shown again
    // before then is drawn from it without waiting for the web process to
    // paint.
    void SetVisible(bool visible) override
    {
        MAIN_THREAD_ONLY();
        m_visible = visible;
        if (visible) {
            gtk_widget_show(Widget());
            PlaceNow();
        } else
            gtk_widget_hide(Widget());
    }

    void SetBounds(int left, int top, int width, int height) override
    {
        MAIN_THREAD_ONLY();
        m_left = left;
        m_top = top;
        m_width = width;
        m_height = height;
        gtk_widget_set_size_request(Widget(), std::max(width, 1), std::max(height, 1));
        // A move asks the whole window for a new layout, even to where the
        // view is: a page switch places every page's view again.
        if (GtkWidget* parent = gtk_widget_get_parent(Widget()); parent != nullptr && GTK_IS_FIXED(parent)) {
            gint x = 0, y = 0;
            gtk_container_child_get(GTK_CONTAINER(parent), Widget(), "x", &x, "y", &y, nullptr);
            if (x != left || y != top)
                gtk_fixed_move(GTK_FIXED(parent), Widget(), left, top);
        }
    }

    void SetHostForm(TForm* form) override
    {
        MAIN_THREAD_ONLY();
        TWebView::SetHostForm(form);
        auto* peer = form != nullptr ? dynamic_cast<TGtkWindowPeer*>(&form->Peer()) : nullptr;
        GtkWidget* target = peer != nullptr ? GTK_WIDGET(peer->Container()) : nullptr;
        GtkWidget* parent = gtk_widget_get_parent(Widget());
        if (parent == target || target == nullptr)
            return;
        if (parent != nullptr)
            gtk_container_remove(GTK_CONTAINER(parent), Widget());
        gtk_fixed_put(GTK_FIXED(target), Widget(), m_left, m_top);
        SetVisible(m_visible);
    }

protected:
    bool HasDocument() const override { return m_hasDocument; }

private:
    static bool ToUtf8(const std::string& gbk, std::string* utf8)
    {
        try {
            *utf8 = GbkToUtf8(gbk);
            return true;
        } catch (const TextConversionError&) {
            return false;
        }
    }

    // A text of the page GBK cannot hold reads as "" rather than a wrong text.
    static std::string ToGbkOrEmpty(const std::string& utf8)
    {
        try {
            return Utf8ToGbk(utf8);
        } catch (const TextConversionError&) {
            return "";
        }
    }

    // GTK forgets a widget's place when it changes parent, and a hidden one
    // gets none: a view shown for the first time in its window, a page's
    // view on its first visit, would have its place only at the window's
    // next layout, a frame later, while a view shown again kept its own.
    // Given at once the place that layout gives it, a view shown has its
    // place as soon as it is shown, whichever it is.
    void PlaceNow()
    {
        GtkWidget* widget = Widget();
        GtkWidget* parent = gtk_widget_get_parent(widget);
        // A view of no size yet shows nothing: the layout places it, if it
        // is still shown by then.
        if (parent == nullptr || !GTK_IS_FIXED(parent) || !gtk_widget_get_mapped(widget) || m_width <= 0 ||
            m_height <= 0)
            return;
        // Where the fixed container puts a child of its.
        gint x = 0, y = 0;
        gtk_container_child_get(GTK_CONTAINER(parent), widget, "x", &x, "y", &y, nullptr);
        const gint border = static_cast<gint>(gtk_container_get_border_width(GTK_CONTAINER(parent)));
        GtkAllocation place{x + border, y + border, m_width, m_height};
        if (!gtk_widget_get_has_window(parent)) {
            GtkAllocation parentPlace;
            gtk_widget_get_allocation(parent, &parentPlace);
            place.x += parentPlace.x;
            place.y += parentPlace.y;
        }
        GtkAllocation now;
        gtk_widget_get_allocation(widget, &now);
        // A view placed already (every view shown again) costs nothing more.
        if (now.x == place.x && now.y == place.y && now.width == place.width && now.height == place.height)
            return;
        // The size asked for while the view was hidden is not measured yet.
        gtk_widget_queue_resize(widget);
        GtkRequisition wanted;
        gtk_widget_get_preferred_size(widget, &wanted, nullptr);
        place.width = wanted.width;
        place.height = wanted.height;
        gtk_widget_size_allocate(widget, &place);
    }

    // Whether the view loads; the views made ahead wait while a local one does.
    void SetBusy(bool busy)
    {
        if (busy != m_busy && Content() == TWebContent::Local)
            TPreparedViews::Instance().PageLoading(busy);
        m_busy = busy;
    }

    void StartLoad()
    {
        SetBusy(true);
        m_readyState = "loading";
        ++m_loadSerial;
    }

    // The engine reports a load's end, yet when another page of the shared
    // web process loads at the same time the report may come while the
    // document is still parsing: a first script would find none of the
    // page's own functions. So the load ends only once the document itself
    // says it is complete as well; the view stays busy until then and holds
    // the scripts given meanwhile. The document is asked as soon as it is
    // there (the load's commit), so that its answer travels while it loads
    // rather than after; a load that ends without a commit (one that failed)
    // asks at its end.
    struct Confirmation {
        TGtkWebView* view;
        std::uint64_t serial;
    };
    void AskDocument()
    {
        // Asked while the document may still be parsing, it waits for a load
        // event after which the document says it is complete.
        static constexpr const char* kDocumentComplete =
            "while (document.readyState !== 'complete')"
            " await new Promise(done => window.addEventListener('load', () => done(), {once: true}));"
            "return true;";
        m_askedSerial = m_loadSerial;
        webkit_web_view_call_async_javascript_function(m_view, kDocumentComplete, -1, nullptr, nullptr, nullptr,
            m_cancel, OnConfirmed, new Confirmation{this, m_loadSerial});
    }
    static void OnConfirmed(GObject* source, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<Confirmation> confirmation(static_cast<Confirmation*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr)
            g_object_unref(value);
        // Cancelled: the view is gone.
        const bool gone = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error != nullptr)
            g_error_free(error);
        if (gone)
            return;
        // A page whose script fails still ends its load; one replaced
        // meanwhile has a load of its own to end.
        AtCallbackEdge("load confirmed", [&] { confirmation->view->DocumentAnswered(confirmation->serial); });
    }
    void DocumentAnswered(std::uint64_t serial)
    {
        if (serial != m_loadSerial)
            return;
        m_answeredSerial = serial;
        if (m_finishedSerial == serial)
            EndLoad();
    }
    void LoadFinished(const std::string& uri)
    {
        m_readyState = "complete";
        m_hasDocument = true;
        m_finishedSerial = m_loadSerial;
        m_finishedUri = uri;
        if (m_askedSerial != m_loadSerial)
            AskDocument();
        else if (m_answeredSerial == m_loadSerial)
            EndLoad();
    }
    void EndLoad()
    {
        SetBusy(false);
        std::string gbk;
        UriToGbk(m_finishedUri, &gbk);
        if (RaiseDocumentComplete(gbk))
            LoadEnded();
    }

    // The view's rules have come (nullptr: none could be made): a page may
    // read the files they let through, and a load held for them starts.
    void UseRules(WebKitUserContentFilter* rules)
    {
        if (rules != nullptr)
            ApplyPageRules(m_view, rules);
        m_rulesSettled = true;
        if (m_heldLoad) {
            std::function<void()> load = std::move(m_heldLoad);
            m_heldLoad = nullptr;
            load();
        }
    }

    // Starts a load now, or, before the view's rules are settled, once they
    // are: no page loads without them. A later load replaces a held one, as
    // it would replace one under way.
    void LoadWhenReady(std::function<void()> load)
    {
        if (m_rulesSettled)
            load();
        else
            m_heldLoad = std::move(load);
    }

    // Evaluates script and waits for its text, handling messages meanwhile
    // (the page answers through the same loop). False when the page gave no
    // answer within the limit or the view was destroyed meanwhile; the view
    // is not touched after the wait then.
    bool Evaluate(const std::string& script, std::string* answer)
    {
        auto state = std::make_shared<Evaluation>();
        webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
            m_cancel, EvaluationFinished, new std::shared_ptr<Evaluation>(state));
        const std::weak_ptr<const void> alive = Lifetime();
        const TFormCall call(HostLife());
        const TWaitLimit limit(kReadLimitMs);
        while (!state->done && !limit.Expired() && !alive.expired())
            g_main_context_iteration(nullptr, TRUE);
        *answer = state->value;
        return state->done && state->ok;
    }

    // A page command runs the program's handler from inside WebKit: should
    // it throw, the navigation is let go (no page of a "$" command loads) and
    // the exception stops here.
    static gboolean OnDecidePolicy(
        WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
    {
        constexpr gboolean kThrew = -1;
        const gboolean handled =
            AtCallbackEdge("decide-policy", [&] { return DecidePolicy(view, decision, type, self); }, kThrew);
        if (handled != kThrew)
            return handled;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean DecidePolicy(
        WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
    {
        auto* v = static_cast<TGtkWebView*>(self);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string uri = webkit_uri_request_get_uri(request);
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (auto it = std::find(v->m_approved.begin(), v->m_approved.end(), uri);
            !newWindow && it != v->m_approved.end()) {
            v->m_approved.erase(it);
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // A page shown from a file never leaves for the network by itself: it
        // may be a program's page that server markup got into.
        const char* shown = webkit_web_view_get_uri(view);
        const bool leavesFiles = shown != nullptr && IsFileUri(shown) && !IsFileUri(uri) &&
            g_ascii_strncasecmp(uri.c_str(), "about:", 6) != 0;
        if (!newWindow && !leavesFiles && webkit_navigation_action_is_redirect(action)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        std::string gbk;
        UriToGbk(uri, &gbk);
        const char* method = webkit_uri_request_get_http_method(request);
        const bool post = method != nullptr && g_ascii_strcasecmp(method, "POST") == 0;
        if (post && !newWindow) {
            // A post cannot be issued again with its body, so it is decided
            // in place; only the program's own post pages send one.
            bool cancel = false;
            v->RaiseBeforeNavigate2(gbk, cancel);
            if (cancel || leavesFiles)
                webkit_policy_decision_ignore(decision);
            else
                webkit_policy_decision_use(decision);
            return TRUE;
        }
        // While a page is between its commit and its completion, a navigation
        // nobody asked for is one of its frames loading its own document
        // (WebKit reports those like the page's): no navigation of the page,
        // so it goes ahead unreported and raises no completion.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && v->m_readyState == "interactive" &&
            !webkit_navigation_action_is_user_gesture(action) && !leavesFiles) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // The page is let go before the handler runs: a command may read the
        // page's fields, which needs the page free to answer. A new window is
        // never opened, whatever the handler answers.
        webkit_policy_decision_ignore(decision);
        bool cancel = false;
        const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (!v->RaiseBeforeNavigate2(gbk, cancel, link))
            return TRUE;
        if (!cancel && !newWindow && !leavesFiles) {
            v->StartLoad();
            v->m_approved.push_back(uri);
            v->LoadWhenReady([v, uri] { webkit_web_view_load_uri(v->m_view, uri.c_str()); });
        }
        return TRUE;
    }

    static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
    {
        auto* v = static_cast<TGtkWebView*>(self);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            v->StartLoad();
            break;
        case WEBKIT_LOAD_COMMITTED:
            v->m_readyState = "interactive";
            v->AskDocument();
            break;
        case WEBKIT_LOAD_FINISHED: {
            const char* raw = webkit_web_view_get_uri(view);
            const std::string uri = raw != nullptr ? raw : "";
            if (v->m_postPage && uri == "about:blank") {
                v->m_postPage = false;  // its form is on its way
                break;
            }
            v->LoadFinished(uri);
            break;
        }
        default:
            break;
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
    {
        auto* v = static_cast<TGtkWebView*>(self);
        // A navigation this view let go or replaced is no failure of the page shown.
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return FALSE;
        v->SetBusy(false);
        v->m_readyState = "complete";
        return FALSE;
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self)
    {
        return static_cast<TGtkWebView*>(self)->m_contextMenu ? FALSE : TRUE;
    }

    static gboolean Key(GtkWidget*, GdkEventKey* e, gpointer self)
    {
        auto* v = static_cast<TGtkWebView*>(self);
        const std::uint32_t message = e->type == GDK_KEY_PRESS ? 256 : 257;
        bool keep = false;
        v->RaiseTranslateAccelerator(message, VirtualKeyOf(e->keyval), (e->state & GDK_CONTROL_MASK) != 0, &keep);
        return keep ? TRUE : FALSE;
    }

    // A script's window.open (a link aimed at a new window comes through
    // decide-policy): the page's request is handed to the handler and no
    // window is made.
    static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
    {
        auto* v = static_cast<TGtkWebView*>(self);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        std::string gbk;
        UriToGbk(raw != nullptr && *raw != 0 ? raw : "about:blank", &gbk);
        bool cancel = false;
        v->RaiseBeforeNavigate2(gbk, cancel);
        return nullptr;
    }

    TGtkWindowPeer* HostPeer() const
    {
        TForm* form = HostForm();
        return form != nullptr ? dynamic_cast<TGtkWindowPeer*>(&form->Peer()) : nullptr;
    }

    static gboolean ButtonPress(GtkWidget*, GdkEventButton* e, gpointer self)
    {
        TGtkWindowPeer* peer = static_cast<TGtkWebView*>(self)->HostPeer();
        return peer != nullptr && peer->DragFromView(e) ? TRUE : FALSE;
    }

    // While the window follows the pointer from a press in the drag strip.
    static gboolean ButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self)
    {
        TGtkWindowPeer* peer = static_cast<TGtkWebView*>(self)->HostPeer();
        return peer != nullptr && peer->DragRelease(e) ? TRUE : FALSE;
    }
    static gboolean PointerMotion(GtkWidget*, GdkEventMotion* e, gpointer self)
    {
        TGtkWindowPeer* peer = static_cast<TGtkWebView*>(self)->HostPeer();
        return peer != nullptr && peer->DragMotion(e) ? TRUE : FALSE;
    }

    static void Resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer)
    {
        NotifyRequest(webkit_uri_request_get_uri(request));
    }

    // The program's handlers run inside these: an exception stops at the
    // edge, and a key or a click it was raised for goes on to the page.
    static constexpr auto OnLoadChanged = EdgeOf<&LoadChanged>;
    static constexpr auto OnKey = EdgeOf<&Key>;
    static constexpr auto OnCreate = EdgeOf<&Create>;
    static constexpr auto OnButtonPress = EdgeOf<&ButtonPress>;
    static constexpr auto OnButtonRelease = EdgeOf<&ButtonRelease>;
    static constexpr auto OnPointerMotion = EdgeOf<&PointerMotion>;
    static constexpr auto OnResource = EdgeOf<&Resource>;

    WebKitWebView* m_view;
    bool m_busy = false;
    bool m_hasDocument = false;
    bool m_postPage = false;
    std::uint64_t m_loadSerial = 0;  // which load a confirmation belongs to
    std::uint64_t m_askedSerial = 0;  // the last load whose document was asked
    std::uint64_t m_answeredSerial = 0;  // ... whose document answered
    std::uint64_t m_finishedSerial = 0;  // ... the engine reported finished
    std::string m_finishedUri;  // where that load ended
    bool m_contextMenu = true;
    bool m_visible = true;
    bool m_rulesSettled = false;       // the page rules are in place, or none can be
    std::function<void()> m_heldLoad;  // a load waiting for them
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    std::string m_readyState = "uninitialized";
    std::vector<std::string> m_approved;           // URIs this view decided on already
    GCancellable* m_cancel = g_cancellable_new();  // cancels the reads still waiting when the view goes
};

}  // namespace

void PrepareLocalWebViews(unsigned count)
{
    MAIN_THREAD_ONLY();
    if (dynamic_cast<TGtkBackend*>(&DesktopBackend()) != nullptr)
        TPreparedViews::Instance().Want(count);
}

unsigned ReadyLocalWebViews()
{
    MAIN_THREAD_ONLY();
    return TPreparedViews::Instance().Ready();
}

std::unique_ptr<TWebView> TGtkBackend::CreateWebView(TForm* form, TWebContent content)
{
    MAIN_THREAD_ONLY();
    auto view = std::make_unique<TGtkWebView>(content);
    view->SetHostForm(form);
    return view;
}

struct TGtkBackend::PostWindow {
    GtkWidget* window = nullptr;
    std::unique_ptr<TGtkWebView> view;
    ~PostWindow()
    {
        view.reset();
        if (window != nullptr) {
            gtk_widget_destroy(window);
            g_object_unref(window);
        }
    }
};

TGtkBackend::TGtkBackend() = default;

TGtkBackend::~TGtkBackend()
{
    m_postWindows.clear();
    TPreparedViews::Instance().Clear();
    ForgetBackend(this);
}

bool TGtkBackend::OpenPostWindow(const std::string& url, const std::string& body)
{
    MAIN_THREAD_ONLY();
    auto post = std::make_unique<PostWindow>();
    post->view = std::make_unique<TGtkWebView>(TWebContent::Remote);
    post->view->SetContextMenuEnabled(false);
    if (!post->view->NavigatePost(url, body))
        return false;
    post->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(post->window);
    const TRect area = WorkArea();
    gtk_window_move(GTK_WINDOW(post->window), area.Left, area.Top);
    gtk_window_set_default_size(GTK_WINDOW(post->window), area.Width(), area.Height());
    gtk_container_add(GTK_CONTAINER(post->window), post->view->Widget());
    gtk_widget_show_all(post->window);
    m_postWindows.push_back(std::move(post));
    return true;
}

std::vector<TWebView*> TGtkBackend::PostWindowViews()
{
    MAIN_THREAD_ONLY();
    std::vector<TWebView*> out;
    for (auto& p : m_postWindows)
        out.push_back(p->view.get());
    return out;
}

bool SaveWebViewSnapshot(TWebView& view, const std::string& path, unsigned timeoutMs)
{
    MAIN_THREAD_ONLY();
    auto* gtkView = dynamic_cast<TGtkWebView*>(&view);
    if (gtkView == nullptr)
        return false;
    // Shared with the callback, which may come after the wait gave up: the
    // last holder frees the image.
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
        ~Shot()
        {
            if (surface != nullptr)
                cairo_surface_destroy(surface);
        }
    };
    auto* shot = new std::shared_ptr<Shot>(std::make_shared<Shot>());
    std::shared_ptr<Shot> keep = *shot;
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(gtkView->Widget()), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* holder = static_cast<std::shared_ptr<Shot>*>(data);
            (*holder)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*holder)->done = true;
            delete holder;
        },
        shot);
    {
        const TWaitLimit limit(timeoutMs);
        while (!keep->done && !limit.Expired())
            g_main_context_iteration(nullptr, TRUE);
    }
    if (keep->surface == nullptr)
        return false;
    return cairo_surface_write_to_png(keep->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}
