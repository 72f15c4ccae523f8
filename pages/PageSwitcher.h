#pragma once
// The page switcher: the eleven content pages of the main window take turns
// in its content area. A page form is made on its first showing (from the
// page registry, or the fallback factory while no page has registered for
// the id), its page is loaded, its page panel is moved into the content
// area and every other page panel there is hidden, its button pressed and
// the main window's current page id set. The switcher also shows the main
// window's information boxes (ShowTipMessage).
//
// A switch ends (the button pressed, the current page id set) when the
// page's view reports the end of the load LoadPage started: at once when
// LoadPage waited for it (handling messages meanwhile), else later from the
// loop, which runs on; the switch itself never pumps. A switch asked for while
// another runs is queued and run, in the order asked, once the running one
// has finished: the current page id and the pressed button always name the
// same page, and the panel on show is that page's or the one being loaded.
//
// Once a switch has shown its page, the views of the page buttons whose
// forms are not made yet are made ahead from the loop's idle
// (PrepareLocalWebViews); a form made later takes one for its browser.
//
// Ownership: the switcher owns every page form it made; a form lives until
// its page is released or the switcher is cleared (the main window's end).
// Pointers handed out (Page) stay valid until then.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/AnsiString.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"

// Page ids: the values of the main window's CurrentPageId.
constexpr int32_t kPageCzcl = 0;  // strategy page
constexpr int32_t kPageLsch = 1;
constexpr int32_t kPageJrsd = 2;
constexpr int32_t kPageHdjlb = 3;  // club page
constexpr int32_t kPageDjbg = 4;
constexpr int32_t kPageHydt = 5;
constexpr int32_t kPageTzwd = 6;
constexpr int32_t kPageLcjl = 7;
constexpr int32_t kPageXxrs = 8;
constexpr int32_t kPageStock = -2;
constexpr int32_t kPageAsset = -3;

// One row of the page set.
struct TPageRow {
    int32_t pageId;
    // The form's class name, as the web-form table knows it.
    const char* formName;
    // What the page's button and the placeholder call it.
    const char* caption;
    // Whether the page has a page button (FunBtn<pageId>).
    bool hasButton;
};
// The page set in the order of the page ids 0 .. 8, then -2 and -3.
extern const TPageRow kPageRows[11];
// The row of pageId; nullptr for an id outside the set. Any thread.
const TPageRow* FindPageRow(int32_t pageId);

// What the switcher and the main window's handlers ask of a page form. The
// content pages implement it; each reaction does nothing unless the page
// overrides it.
class IPageForm {
public:
    virtual ~IPageForm() = default;
    // The form itself and its page panel; both live as long as the object.
    virtual TForm& Form() = 0;
    virtual TPanel& FormPanel() = 0;
    // Loads the page file; code and listKind matter to the stock page alone.
    // May wait for the page (handling messages) or return once the load
    // started: its view reports the load's end (a page without a view counts
    // as loaded on return). May throw.
    virtual void LoadPage(const AnsiString& code, int listKind) = 0;
    // Runs script in the page's document; 1 when it was taken.
    virtual int RunScript(const AnsiString& script) = 0;
    // The page's part in a skin change: runs script (the SetStyle call),
    // then whatever the page draws anew.
    virtual void ApplySkin(const AnsiString& script) { RunScript(script); }

    // ---- data-centre replies (the store holds the records already) ----
    virtual void UpdateNewsListData() { }
    virtual void UpdateNewsContentData() { }
    // Strategy page.
    virtual void LoadLatestStrategy() { }
    virtual void UpdatePies(int flag) { (void)flag; }
    virtual void DrawBreakLine(int flag) { (void)flag; }
    virtual void UpdatePortfolioStats(int flag) { (void)flag; }
    // Strategy page (day recommendations) and stock page (its own).
    virtual void UpdateRecommendedData() { }
    // Stock page.
    virtual void UpdateCompanyNews(int flag) { (void)flag; }

    // ---- charts and quotes (the main window's chart replies and its
    // refresh of the quote-bearing pages) ----
    // Stock page: a chart of its request was built (chart text, never
    // empty); the page points its chart script at the chart's file.
    // Called with the model's named mutex held.
    virtual void UpdateMinuteChart(const AnsiString& chart) { (void)chart; }
    // Stock page: the quote panel anew, and the company news with withNews.
    virtual void UpdateQuoteInfo(bool withNews) { (void)withNews; }
    // Asset manager: the positions at the live prices.
    virtual void RefreshPrices() { }
    // Asset manager: the return curve rebuilt on the main thread; redraw
    // draws it at once.
    virtual void RebuildBreakLine(bool redraw, int curve)
    {
        (void)redraw;
        (void)curve;
    }
};

// Makes the form of a page with owner as its owner; never null (it throws
// instead).
using TPageFactory = std::function<std::unique_ptr<IPageForm>(const TPageRow& row, TForm* owner)>;

// The main window as the switcher reaches it. Not owned; set while the
// main window lives.
struct TPageHost {
    // Owner of the page forms; its drawing is frozen during a switch.
    TForm* MainForm = nullptr;
    // The content area.
    TControl* ParentPanel = nullptr;
    // Presses the page button of a page id 0 .. 8.
    std::function<void(int32_t pageId)> PressButton;
    // Stores the main window's current page id.
    std::function<void(int32_t pageId)> SetCurrentPageId;
};

class CPageSwitcher {
public:
    CPageSwitcher() = default;
    ~CPageSwitcher();
    CPageSwitcher(const CPageSwitcher&) = delete;
    CPageSwitcher& operator=(const CPageSwitcher&) = delete;

    // ---- the registry ----
    // The factory of a page id (an id outside the set is ignored); replaces
    // an earlier one. A form made already stays until it is released.
    void Register(int32_t pageId, TPageFactory factory);
    // The factory of every id nobody registered.
    void SetFallbackFactory(TPageFactory factory) { m_fallback = std::move(factory); }
    void SetHost(TPageHost host) { m_host = std::move(host); }
    const TPageHost& Host() const { return m_host; }

    // ---- the form variables ----
    // The form of pageId; nullptr before its first showing.
    IPageForm* Page(int32_t pageId) const;
    // Whether the form of pageId exists and its page panel is visible.
    bool IsVisible(int32_t pageId) const;

    // ---- the show and release operations ----
    // release false: show the page; release true: destroy its form (nothing
    // else changes, the current page id neither).
    void ShowCzclPage(bool release = false) { Op(kPageCzcl, release); }
    void ShowLschPage(bool release = false) { Op(kPageLsch, release); }
    void ShowJrsdPage(bool release = false) { Op(kPageJrsd, release); }
    void ShowHdjlbPage(bool release = false) { Op(kPageHdjlb, release); }
    void ShowDjbgPage(bool release = false) { Op(kPageDjbg, release); }
    void ShowHydtPage(bool release = false) { Op(kPageHydt, release); }
    void ShowTzwdPage(bool release = false) { Op(kPageTzwd, release); }
    void ShowLcjlPage(bool release = false) { Op(kPageLcjl, release); }
    void ShowXxrsPage(bool release = false) { Op(kPageXxrs, release); }
    void ShowAssetManager(bool release = false) { Op(kPageAsset, release); }
    void ShowStockPage(const AnsiString& code, int listKind, bool release = false);
    // Shows the page of any id of the set (code and listKind for the stock
    // page); false for an id outside it. A show asked for during a switch is
    // queued (and answers true).
    bool ShowPage(int32_t pageId, const AnsiString& code = "", int listKind = 0);
    // Destroys the form of pageId when there is one.
    void ReleasePage(int32_t pageId);
    // Destroys every form (the main window's end).
    void ReleaseAll();

    // Whether a switch is under way (made, or its page still loading).
    bool Switching() const { return m_switching > 0; }
    // Runs work now, or, during a switch, after it and the switches queued
    // before it.
    void RunAfterSwitch(std::function<void()> work);
    // Keeps queued work waiting while it lives, so that a caller's own steps
    // after a switch (the main window's history) come before the switches
    // asked for meanwhile; the caller then runs RunPendingSwitches.
    class THold {
    public:
        explicit THold(CPageSwitcher& switcher) : m_switcher(switcher) { ++m_switcher.m_held; }
        ~THold() { --m_switcher.m_held; }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        CPageSwitcher& m_switcher;
    };
    // Runs the queued work when no switch runs and nothing holds it.
    void RunPendingSwitches() { RunQueued(); }

    // The panel step: panel goes into parent at (0, 0) and is shown; every
    // other TPanel among parent's children (derived classes too) is hidden,
    // other controls stay as they are.
    static void PlacePanel(TControl* parent, TPanel* panel);
    // An information box "提示信息" over the repainted main window: with
    // seconds > 0 system-modal, in front and closing by itself after that
    // many seconds; else system-modal, waiting for the user.
    void ShowTipMessage(const AnsiString& text, int seconds);

private:
    // The switch under way; serial tells a late report of a switch that
    // ended already (its page released) from the running one.
    struct TRunning {
        int32_t pageId;
        bool locked;  // the main window's drawing frozen by this switch
        std::uint64_t serial;
    };
    void Op(int32_t pageId, bool release);
    void RunSwitch(int32_t pageId, const AnsiString& code, int listKind);
    // The steps after the form exists: load, place, then end on the load's end.
    void LoadSwitchedPage(std::uint64_t serial, const AnsiString& code, int listKind);
    // Ends the switch serial (shown: press its button, set the id); false
    // when it is not the running one.
    bool EndSwitch(std::uint64_t serial, bool shown);
    void RunQueued();

    TPageHost m_host;
    TPageFactory m_fallback;
    std::map<int32_t, TPageFactory> m_factories;
    std::map<int32_t, std::unique_ptr<IPageForm>> m_forms;
    int m_switching = 0;
    int m_held = 0;
    std::optional<TRunning> m_running;
    std::uint64_t m_serial = 0;
    std::deque<std::function<void()>> m_queue;
};

// The one switcher of the program.
extern CPageSwitcher PageSwitcher;
