// Scripts and synchronous reads per second in a loaded page, beside the bare
// asynchronous evaluate round trip of the browser engine measured in the
// same run (the floor any synchronous read stands on). Needs a display: run
// it as  scripts/with-xvfb scripts/bench WebView
#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkBackend.h"
#include "platform/desktop/WebBrowser.h"

namespace {

// Each add() call raises n and shows it: the first batch of 100 calls leaves 行100 in the field,
// the next 行200, as n lives as long as the loaded page.
const char* kPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
                    "var n = 0; function add(s) { n++; document.getElementById('v').value = s + n; }"
                    "</script></head><body><input id=\"v\" value=\"行情\"></body></html>";

// Runs the default main context until done() holds. It tests first, so a condition already met
// returns at once; TRUE lets the iteration sleep until there is an event, so the condition must be
// one that a dispatched callback brings about.
template <class Done> void Pump(Done done)
{
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// One page loaded once for every benchmark of the run.
struct Page {
    std::string folder;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TCppWebBrowser> browser;
    WebKitWebView* bare = nullptr;  // a plain engine view of the same page
    // Set only at the end of the constructor. After an early return browser and bare are still
    // null, so each benchmark tests this first.
    bool ok = false;

    Page()
    {
        if (!InitGtkBackend())
            return;
        SetDesktopBackend(std::make_unique<TGtkBackend>());
        gchar* made = g_dir_make_tmp("velmora-bench-XXXXXX", nullptr);
        if (made == nullptr)
            return;
        // Copied because the returned string is ours to free. A non-empty folder also tells the
        // destructor that there is a directory to remove.
        folder = made;
        g_free(made);
        // The temporary stream closes at the end of this statement, so the page is complete on
        // disk before either view loads it.
        std::ofstream(folder + "/page.html", std::ios::binary) << GbkToUtf8(kPage);
        form = std::make_unique<TForm>();
        form->SetBounds(0, 0, 300, 200);
        browser = std::make_unique<TCppWebBrowser>(form.get());
        browser->SetAlign(alClient);
        form->Show();
        bool done = false;
        // The handler holds a reference to a local of this constructor, hence the reset once the
        // load is over.
        browser->View().OnDocumentComplete = [&](TWebView*, const std::string&) { done = true; };
        browser->Navigate(Utf8ToGbk(folder) + "/page.html");
        Pump([&] { return done; });
        browser->View().OnDocumentComplete = nullptr;

        bare = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // A new widget has a floating reference and this one joins no container, so the page takes
        // ownership here and gives it up in the destructor.
        g_object_ref_sink(bare);
        bool bareDone = false;
        g_signal_connect(bare, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
            if (e == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(flag) = true;
        }),
            &bareDone);
        const std::string uri = "file://" + folder + "/page.html";
        webkit_web_view_load_uri(bare, uri.c_str());
        Pump([&] { return bareDone; });
        // Finds the handler by its data pointer, bareDone, which dies with this constructor.
        g_signal_handlers_disconnect_matched(bare, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &bareDone);
        ok = true;
    }
    // The explicit resets make browser and form go while the backend is still installed; left to
    // member destruction, they would go after it.
    ~Page()
    {
        if (bare != nullptr)
            g_object_unref(bare);
        browser.reset();
        form.reset();
        SetDesktopBackend(nullptr);
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
};

Page& ThePage()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop, so loading is
    // not measured.
    static Page page;
    return page;
}

void BM_BareEvaluateRoundTrip(benchmark::State& state)
{
    Page& page = ThePage();
    if (!page.ok) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        bool done = false;
        // One evaluation is in flight at a time: the callback writes to this iteration's done, and
        // Pump keeps that variable alive until it has.
        webkit_web_view_evaluate_javascript(
            page.bare, "document.getElementById('v').value", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer flag) {
                // Finish returns a reference the caller owns, or null on an error; either way the
                // round trip is over.
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (v != nullptr)
                    g_object_unref(v);
                *static_cast<bool*>(flag) = true;
            },
            &done);
        Pump([&] { return done; });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareEvaluateRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SynchronousRead(benchmark::State& state)
{
    Page& page = ThePage();
    if (!page.ok) {
        state.SkipWithError("no display");
        return;
    }
    // Reads the same field as the bare round trip, so the difference in time is what the
    // synchronous path adds.
    for (auto _ : state)
        benchmark::DoNotOptimize(page.browser->View().GetElementValue("v", false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SynchronousRead)->Unit(benchmark::kMicrosecond);

// Scripts are fire-and-forget: a batch of 100 is handed over and one read
// after it waits until all have run.
void BM_ScriptsThenOneRead(benchmark::State& state)
{
    Page& page = ThePage();
    if (!page.ok) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            page.browser->View().RunScript("add('行');");
        // Ends the batch inside the timed iteration; without it only the handing over would be
        // measured.
        benchmark::DoNotOptimize(page.browser->View().GetElementValue("v", false));
    }
    // Items are scripts: 10 iterations count as 1000, with each read's cost spread over its 100
    // scripts.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ScriptsThenOneRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
