#include "pages/PageSwitcher.h"

#include <stdexcept>
#include <string>

#include "platform/EventLoop.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/WebBrowser.h"

CPageSwitcher PageSwitcher;

const TPageRow kPageRows[11] = {
    {kPageCzcl, "TfrmCzclPage", "操作策略", true},
    {kPageLsch, "TfrmLschPage", "岚枢晨会", true},
    {kPageJrsd, "TfrmJrsdPage", "今日视点", true},
    {kPageHdjlb, "TfrmHdjlbPage", "互动交流", true},
    {kPageDjbg, "TfrmDjbgPage", "独家报道", true},
    {kPageHydt, "TfrmHydtPage", "行业动态", true},
    {kPageTzwd, "TfrmTzwdPage", "投资闻道", true},
    {kPageLcjl, "TfrmLcjlPage", "理财锦囊", true},
    {kPageXxrs, "TfrmXxrsPage", "休闲人生", true},
    {kPageStock, "TfrmStockPageDialog", "个股详情", false},
    {kPageAsset, "TfrmAssetManageDialog", "资产管理", false},
};

const TPageRow* FindPageRow(int32_t pageId)
{
    for (const TPageRow& row : kPageRows)
        if (row.pageId == pageId)
            return &row;
    return nullptr;
}

CPageSwitcher::~CPageSwitcher() { ReleaseAll(); }

void CPageSwitcher::Register(int32_t pageId, TPageFactory factory)
{
    MAIN_THREAD_ONLY();
    if (FindPageRow(pageId) == nullptr)
        return;
    if (factory)
        m_factories[pageId] = std::move(factory);
    else
        m_factories.erase(pageId);
}

IPageForm* CPageSwitcher::Page(int32_t pageId) const
{
    const auto it = m_forms.find(pageId);
    return it == m_forms.end() ? nullptr : it->second.get();
}

bool CPageSwitcher::IsVisible(int32_t pageId) const
{
    const IPageForm* page = Page(pageId);
    return page != nullptr && const_cast<IPageForm*>(page)->FormPanel().Visible();
}

void CPageSwitcher::Op(int32_t pageId, bool release)
{
    if (release)
        ReleasePage(pageId);
    else
        ShowPage(pageId);
}

void CPageSwitcher::ShowStockPage(const AnsiString& code, int listKind, bool release)
{
    if (release)
        ReleasePage(kPageStock);
    else
        ShowPage(kPageStock, code, listKind);
}

bool CPageSwitcher::ShowPage(int32_t pageId, const AnsiString& code, int listKind)
{
    MAIN_THREAD_ONLY();
    if (FindPageRow(pageId) == nullptr)
        return false;
    if (Switching()) {
        m_queue.push_back([this, pageId, code, listKind] { RunSwitch(pageId, code, listKind); });
        return true;
    }
    try {
        RunSwitch(pageId, code, listKind);
    } catch (...) {
        m_queue.clear();
        throw;
    }
    RunQueued();
    return true;
}

void CPageSwitcher::RunAfterSwitch(std::function<void()> work)
{
    MAIN_THREAD_ONLY();
    if (Switching()) {
        m_queue.push_back(std::move(work));
        return;
    }
    work();
    RunQueued();
}

void CPageSwitcher::RunQueued()
{
    // Only the outermost caller drains, so queued switches run one after
    // the other and never inside each other.
    while (!Switching() && m_held == 0 && !m_queue.empty()) {
        std::function<void()> next = std::move(m_queue.front());
        m_queue.pop_front();
        next();
    }
}

namespace {

// The view of the page's browser; nullptr for a page without one.
TWebView* PageView(TControl& control)
{
    if (auto* browser = dynamic_cast<TCppWebBrowser*>(&control))
        return &browser->View();
    for (int i = 0; i < control.ControlCount(); ++i)
        if (TWebView* view = PageView(*control.Controls(i)))
            return view;
    return nullptr;
}

// Runs step once the page's load under way has ended, at once when none is.
void AfterLoad(IPageForm& page, std::function<void()> step)
{
    if (TWebView* view = PageView(page.FormPanel()))
        view->RunWhenLoaded(std::move(step));
    else
        step();
}

}  // namespace

void CPageSwitcher::RunSwitch(int32_t pageId, const AnsiString& code, int listKind)
{
    const TPageRow& row = *FindPageRow(pageId);
    ++m_switching;
    const bool locked = m_host.MainForm != nullptr && LockWindowUpdate(m_host.MainForm);
    m_running = TRunning{pageId, locked, ++m_serial};
    const std::uint64_t serial = m_serial;
    try {
        if (Page(pageId) == nullptr) {
            const auto it = m_factories.find(pageId);
            const TPageFactory& make = it != m_factories.end() ? it->second : m_fallback;
            std::unique_ptr<IPageForm> made = make ? make(row, m_host.MainForm) : nullptr;
            if (!made)
                throw std::runtime_error(std::string("no form for page ") + row.formName);
            m_forms[pageId] = std::move(made);
        }
        // A form that loads a page of its own while it is made (the stock
        // page) sees that load end before the switch's own begins.
        AfterLoad(*m_forms[pageId], [this, serial, code, listKind] { LoadSwitchedPage(serial, code, listKind); });
    } catch (...) {
        EndSwitch(serial, false);
        throw;
    }
}

void CPageSwitcher::LoadSwitchedPage(std::uint64_t serial, const AnsiString& code, int listKind)
{
    if (!m_running || m_running->serial != serial)
        return;
    try {
        IPageForm& page = *m_forms.at(m_running->pageId);
        // The load first, then the panel: a page's load hides its view until
        // the page has loaded, so a view placed first would be shown and
        // hidden again at once, and the web process told both before the
        // load may start. Placed after, a revisited view is shown once, at
        // the load's end. The window is frozen meanwhile, so nobody sees the
        // panel before went on showing while the load began.
        page.LoadPage(code, listKind);
        // A page released while its load began ended this switch.
        if (!m_running || m_running->serial != serial)
            return;
        PlacePanel(m_host.ParentPanel, &page.FormPanel());
        // The button and the id change once the page has loaded, as they
        // always did; the loop runs meanwhile, and what asks for a switch
        // then is queued behind this one.
        AfterLoad(page, [this, serial] {
            if (EndSwitch(serial, true))
                RunQueued();
        });
    } catch (...) {
        // A failed switch drops what was asked for during its load: the
        // window shows what it showed before, and the user asks again.
        EndSwitch(serial, false);
        m_queue.clear();
        throw;
    }
}

bool CPageSwitcher::EndSwitch(std::uint64_t serial, bool shown)
{
    if (!m_running || m_running->serial != serial)
        return false;
    const TRunning running = *m_running;
    m_running.reset();
    // The frozen drawing is let go before the button and the id change.
    if (running.locked)
        LockWindowUpdate(nullptr);
    --m_switching;
    if (!shown)
        return true;
    const TPageRow& row = *FindPageRow(running.pageId);
    if (row.hasButton && m_host.PressButton)
        m_host.PressButton(running.pageId);
    if (m_host.SetCurrentPageId)
        m_host.SetCurrentPageId(running.pageId);
    // While the user reads the page now on show, the loop makes the views
    // of the page buttons not opened yet, so that a first visit costs a
    // load into an existing view. The forms are still made on first use.
    unsigned unopened = 0;
    for (const TPageRow& r : kPageRows)
        if (r.hasButton && Page(r.pageId) == nullptr)
            ++unopened;
    PrepareLocalWebViews(unopened);
    return true;
}

void CPageSwitcher::ReleasePage(int32_t pageId)
{
    MAIN_THREAD_ONLY();
    const auto it = m_forms.find(pageId);
    if (it == m_forms.end())
        return;
    // A switch to it that is still loading ends here, showing nothing new.
    if (m_running && m_running->pageId == pageId)
        EndSwitch(m_running->serial, false);
    std::unique_ptr<IPageForm> page = std::move(it->second);
    m_forms.erase(it);
    if (!page)
        return;
    // A handler of the page may be on the stack: the loop deletes the form
    // once nothing of it is.
    page.release()->Form().Release();
}

void CPageSwitcher::ReleaseAll()
{
    if (m_running)
        EndSwitch(m_running->serial, false);
    m_queue.clear();
    m_forms.clear();
}

namespace {

// A browser's view is a window of its own over the form: it follows the
// browser's visibility and the visibility of the controls above it only when
// the browser is placed again. So a panel shown or hidden places the
// browsers inside it anew, or a hidden page would keep showing over the
// page on show.
void PlaceBrowsers(TControl* control)
{
    for (int i = 0; i < control->ControlCount(); ++i) {
        TControl* child = control->Controls(i);
        if (auto* browser = dynamic_cast<TCppWebBrowser*>(child))
            browser->SetVisible(browser->Visible());
        PlaceBrowsers(child);
    }
}

}  // namespace

void CPageSwitcher::PlacePanel(TControl* parent, TPanel* panel)
{
    if (panel == nullptr)
        return;
    panel->SetParent(parent);
    panel->SetBounds(0, 0, panel->Width(), panel->Height());
    panel->SetVisible(true);
    if (parent != nullptr)
        for (int i = 0; i < parent->ControlCount(); ++i) {
            TControl* child = parent->Controls(i);
            if (child != panel && dynamic_cast<TPanel*>(child) != nullptr) {
                child->SetVisible(false);
                PlaceBrowsers(child);
            }
        }
    PlaceBrowsers(panel);
}

void CPageSwitcher::ShowTipMessage(const AnsiString& text, int seconds)
{
    MAIN_THREAD_ONLY();
    if (m_host.MainForm != nullptr)
        m_host.MainForm->Invalidate();
    if (seconds > 0)
        MessageBoxTimeout(text.str(), "提示信息", MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONINFORMATION,
            static_cast<unsigned>(seconds) * 1000u);
    else
        MessageBox(text.str(), "提示信息", MB_SYSTEMMODAL | MB_ICONINFORMATION);
}
