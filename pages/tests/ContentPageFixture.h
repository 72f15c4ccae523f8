#pragma once
// What the content pages' tests share: a program folder with the page
// files, the headless back end, the program's data-centre store filled as
// the title, article, recommendation and portfolio replies fill it, and
// a fake of the program's page services that records the requests and calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "pages/tests/FakePageServices.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/tests/TestFolder.h"
#include "pages/Apphelper.h"
#include "webforms/PageFolder.h"
#include "webforms/WebFormTable.h"
#include "webforms/WebPageForm.h"

struct ContentPageTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(folder.Path());
        ASSERT_TRUE(CreateFolders(PageFolder()));
        for (const TWebFormRow& row : kWebForms) {
            if (*row.pageFile != 0) {
                ASSERT_TRUE(WriteFileAtomically(PageFolder() + row.pageFile, "<html></html>"));
            }
        }
        ASSERT_TRUE(WriteFileAtomically(PageFolder() + "VelYS.html", "<html></html>"));
        ClearStore();
        TFakePageServices& h = services;
        h.OnSendNewsTitleData = [this](int c, int offset, int count, int filter) {
            requests.push_back("3101 " + std::to_string(c) + " " + std::to_string(offset) + " " +
                std::to_string(count) + " " + std::to_string(filter));
            return 1;
        };
        h.OnSendNewsData = [this](int c, int id) {
            requests.push_back("3102 " + std::to_string(c) + " " + std::to_string(id));
            return 1;
        };
        h.OnSendRecommendedData = [this](const AnsiString& day) {
            requests.push_back("3105 " + day.str());
            return 1;
        };
        h.OnOpenStockPage = [this](const AnsiString& code, int kind) {
            calls.push_back("OpenStockPage " + code.str() + " " + std::to_string(kind));
        };
        h.OnGetPreviousIndexDate = [this] { return previousIndexDate; };
        h.OnShowAssetManager = [this] { calls.push_back("ShowAssetManager"); };
        h.OnPushHistory = [this](int32_t id) { calls.push_back("PushHistory " + std::to_string(id)); };
        h.OnSetHomeVisible = [this](bool v) { calls.push_back(std::string("SetHomeVisible ") + (v ? "1" : "0")); };
        h.OnN_ServiceMailClick = [this] { calls.push_back("N_ServiceMailClick"); };
        h.OnStartProgram = [this](const std::string& file, const std::vector<std::string>& args) {
            std::string call = "Start " + file;
            for (const std::string& a : args)
                call += " " + a;
            calls.push_back(call);
            for (const std::string& missing : missingPrograms)
                if (missing == file)
                    return false;
            return true;
        };
    }
    void TearDown() override
    {
        ClearStore();
        ProcessMessages();
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }
    static void ClearStore()
    {
        for (uint32_t c : CKSVar::kNewsClasses) {
            KSVar.ReplaceNewsTitles(c, {});
            KSVar.SetNewsVersion(c, 0);
        }
        KSVar.ReplaceDayRecommended({});
        KSVar.ReplacePortfolios({});
        KSVar.m_nDemo = 0;
        KSVar.m_cAdvice = '0';
        AppHelper.ListOffset100 = AppHelper.ListOffset101 = AppHelper.ListOffset102 = AppHelper.ListOffset103 = 0;
        AppHelper.ListOffset104 = AppHelper.ListOffset105 = AppHelper.ListOffset106 = AppHelper.ListOffset107 = 0;
        AppHelper.ListOffset603 = AppHelper.ListOffset604 = AppHelper.StrategyDateFilter = 0;
    }

    // ---- the store as the replies fill it ----
    struct Title {
        uint32_t id;
        std::string title;
        std::string date = "2012-03-05";
        int32_t flag = 0;
    };
    // Reply 3101: the class count, then the titles replace the class's.
    static void TitleReply(uint32_t newsClass, uint32_t count, const std::vector<Title>& titles)
    {
        std::vector<CLSNewsTitlesData> records;
        for (const Title& t : titles) {
            CLSNewsTitlesData r;
            r.id = t.id;
            r.flag = t.flag;
            r.newsClass = static_cast<int32_t>(newsClass);
            r.title = t.title;
            r.date = t.date;
            records.push_back(std::move(r));
        }
        KSVar.SetNewsVersion(newsClass, count);
        KSVar.ReplaceNewsTitles(newsClass, std::move(records));
    }
    // Reply 3102: the article of a stored title.
    static void ArticleReply(
        uint32_t newsClass, uint32_t id, const std::string& content, bool archive, const std::string& date = "2012-03-05")
    {
        KSVar.UpdateNewsDetail(newsClass, id, content, "", date, 0, 0, archive ? 1 : 0);
    }

    // ---- the page ----
    static THeadlessWebView& View(TWebPageForm& form) { return dynamic_cast<THeadlessWebView&>(form.webBrowser->View()); }
    // Loads the form's page; the view completes it by itself. The scripts
    // and requests of the load are what the test sees first.
    template <typename Form> void Load(Form& form)
    {
        View(form).SetAutoComplete(true);
        form.LoadPage("", 0);
        ASSERT_TRUE(AwaitLoadEnd(View(form)));
    }
    // The scripts run since the last call, and forgets them.
    static std::vector<std::string> Scripts(TWebPageForm& form)
    {
        std::vector<std::string> out = View(form).Scripts();
        View(form).ClearScripts();
        return out;
    }
    // The requests since the last call, and forgets them.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> out = std::move(requests);
        requests.clear();
        return out;
    }
    // The page navigates to the page folder + command, as a click does;
    // returns whether the form took it as a command.
    static bool Click(TWebPageForm& form, const std::string& command)
    {
        return View(form).RaiseNavigation(PageFolder() + command);
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const TMessageBoxRequest& b : headless->Boxes())
            out.push_back(b.text + "|" + b.caption + "|" + std::to_string(b.flags));
        return out;
    }

    TestFolder folder;
    THeadlessBackend* headless = nullptr;
    // What the pages of a test are made with.
    TFakePageServices services;
    std::vector<std::string> requests;
    std::vector<std::string> calls;
    std::vector<std::string> missingPrograms;
    uint32_t previousIndexDate = 0;
};
