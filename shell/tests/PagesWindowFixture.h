#pragma once
// The program on the headless back end over a fresh program folder, edition
// 3, for the shell's tests; and over it the main window, for the tests of
// the pages it switches: the state the page plumbing keeps outside the
// window (first pages, the news store, the page makers, the hooks) is set
// before the window is made and put back after it is gone, so no test sees
// what an earlier one left.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "links/Ksvar.h"
#include "pages/PageSwitcher.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/LoginStandIns.h"

// Puts back what the page plumbing keeps outside the window as a fresh
// program has it: the news store, the portfolios, the return curve, the
// day's recommendations, the first pages and their flags.
inline void ResetPagesState()
{
    for (uint32_t c : CKSVar::kNewsClasses) {
        KSVar.ReplaceNewsTitles(c, {});
        KSVar.SetNewsVersion(c, 0);
    }
    KSVar.ReplaceNewsTitles(606, {});
    KSVar.ReplacePortfolios({});
    KSVar.ReplaceReturnCurve({});
    KSVar.ReplaceDayRecommended({});
    ClearFirstPages();
    FirstPagePending = true;
    FirstCurveReply = true;
}

struct HeadlessProgramFixture : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        savedEdition = KSVar.m_nEdition.load();
        KSVar.m_nEdition = 3;
    }
    void TearDown() override
    {
        KSVar.m_nEdition = savedEdition;
        // The main window's creation points these at the folder.
        Application->HelpFile.clear();
        Application->OnHelp = nullptr;
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }

    TestFolder folder;
    THeadlessBackend* headless = nullptr;
    int32_t savedEdition = -1;
};

struct PagesWindowFixture : HeadlessProgramFixture {
    // Makes the window, whose exit returns, on dataCentreLogin (the quote
    // link down until a test says otherwise); a fixture registers its page
    // makers and hooks after this.
    void SetUp() override
    {
        HeadlessProgramFixture::SetUp();
        ResetPagesState();
        dataCentreLogin.onHandled = [this](uintptr_t) { MessageHandled(); };
        TMainWindowSetup setup;
        setup.ExitProcess = [](int) {};
        setup.DataCentreLogin = &dataCentreLogin;
        main = std::make_unique<TfrmMain>(std::move(setup));
    }
    void TearDown() override
    {
        main->KSSocket.Stop();
        main.reset();
        for (const TPageRow& row : kPageRows)
            PageSwitcher.Register(row.pageId, nullptr);
        ResetPagesState();
        KSVar.m_nDemo = 0;
        ProcessMessages();
        HeadlessProgramFixture::TearDown();
    }

    // Handles messages until pred holds after a data-centre message: each
    // one handled calls MessageHandled.
    void RunUntil(std::function<bool()> pred)
    {
        m_until = std::move(pred);
        // A loop ended by an earlier quit returns at once: ask again.
        while (!m_until()) {
            m_quit = false;
            RunMessageLoop();
        }
        m_until = nullptr;
    }
    void MessageHandled()
    {
        if (m_until && !m_quit && m_until()) {
            m_quit = true;
            QuitMessageLoop();
        }
    }

    TDataCentreLoginStandIn dataCentreLogin;
    std::unique_ptr<TfrmMain> main;

private:
    std::function<bool()> m_until;
    bool m_quit = false;
};
