// The content pages end to end: a login over the loopback servers, then the
// strategy page, the seven news pages and the club page shown in the main
// window with their real pages, filled by the data centre's replies, and
// used as a user would (titles, pager, player). A demo login shows the demo
// page, which ignores every click. Every page is photographed empty and
// filled in each of the three skins.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pages/PageSwitcher.h"
#include "pages/Apphelper.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/gtk/LoginOverLoopback.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSkins[] = {"black", "lightgold", "yellow"};

struct NewsPageCase {
    int32_t pageId;
    const char* name;
};
constexpr NewsPageCase kNewsPages[] = {{kPageLsch, "lsch"}, {kPageJrsd, "jrsd"}, {kPageDjbg, "djbg"},
    {kPageHydt, "hydt"}, {kPageTzwd, "tzwd"}, {kPageLcjl, "lcjl"}, {kPageXxrs, "xxrs"}};

struct ContentPagesEndToEnd : LoginOverLoopback {
    void SetUp() override
    {
        LoginOverLoopback::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        SetDefaultSkin("black");
        LoginOverLoopback::TearDown();
    }
    static TWebPageForm* Web(int32_t id) { return dynamic_cast<TWebPageForm*>(PageSwitcher.Page(id)); }
    // Shows page id in the main window and waits until its page has loaded.
    TWebPageForm& Show(int32_t id)
    {
        main->Pages().ShowPage(id, true);
        EXPECT_TRUE(PumpUntil([id] {
            TWebPageForm* f = Web(id);
            return f != nullptr && !f->PageControl.Loading && f->webBrowser->Visible() && PageSwitcher.IsVisible(id);
        })) << id;
        return *Web(id);
    }
    // The value of a script expression in the page, as text.
    static std::string Eval(TWebPageForm& form, const std::string& expression)
    {
        if (form.RunScript("var q=document.getElementById('e2eProbe');if(!q){q=document.createElement('input');"
                           "q.type='hidden';q.id='e2eProbe';document.body.appendChild(q);}q.value=String(" +
                expression + ");") != 1)
            return "<script failed>";
        return form.ElementValue("e2eProbe").str();
    }
    static int Count(TWebPageForm& form, const std::string& selector)
    {
        return std::atoi(Eval(form, "document.querySelectorAll('" + selector + "').length").c_str());
    }
    // Runs script in the page (a click) and waits until done holds.
    template <class Done>
    static void Click(TWebPageForm& form, const std::string& script, Done done, unsigned limitMs = 20000)
    {
        ASSERT_EQ(form.RunScript(script), 1) << script;
        ASSERT_TRUE(PumpUntil(done, limitMs)) << script;
    }
    static void Skin(const char* id)
    {
        SetDefaultSkin(id);
        AppHelper.ApplySkinToPages(id, id, true);
    }
    // Photographs form in every skin, named <name>-<skin>.png; ends in black.
    // The pages alone take each skin: the return curve is not rebuilt for
    // each photograph.
    static void ShotInSkins(TWebPageForm& form, const std::string& name)
    {
        for (const char* skin : kSkins) {
            Skin(skin);
            ASSERT_TRUE(PumpUntil([&] { return Eval(form, "document.documentElement.getAttribute('data-skin')") == skin; }))
                << name << " " << skin << " shows " << Eval(form, "document.documentElement.getAttribute('data-skin')");
            ASSERT_NO_FATAL_FAILURE(WaitForPageFrame(form));
            ASSERT_TRUE(SaveWebViewSnapshot(
                form.webBrowser->View(), ArtefactPath("content-e2e-" + name + "-" + skin + ".png"), 10000));
        }
        Skin("black");
    }
};

TEST_F(ContentPagesEndToEnd, TheStrategyPageShowsItemRecommendationsPortfolioPiesAndCurve)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    TWebPageForm& page = Show(kPageCzcl);
    ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, "czcl-loaded"));
    ASSERT_TRUE(PumpUntil([&] {
        return !page.ElementValue("czTitle", true).IsEmpty() && Count(page, "#czRecommended tr:not(.cz-empty)") > 0 &&
            Count(page, "#czPositions tr:not(.cz-empty)") > 0;
    })) << page.ElementValue("czTitle", true).str() << " | " << page.ElementValue("czRecommended", true).str();
    EXPECT_FALSE(page.ElementValue("czContent", true).IsEmpty());
    // The stylesheet holds every page's rules: the placeholder of a missing
    // item stays hidden while an item shows.
    EXPECT_EQ(Eval(page, "getComputedStyle(document.querySelector('.cz-none-text')).display"), "none");
    EXPECT_FALSE(page.ElementValue("czTotal", true).IsEmpty());
    ASSERT_TRUE(PumpUntil([&] {
        return Eval(page, "document.getElementById('ccfb').getAttribute('data-state')").rfind("drawn ", 0) == 0 &&
            Eval(page, "document.getElementById('bkfb').getAttribute('data-state')").rfind("drawn ", 0) == 0;
    })) << Eval(page, "document.getElementById('ccfb').getAttribute('data-state')");
    // The curve the program built once its inputs were in; the builder
    // waits for the index days and a refresh pass, which a short session
    // need not see: then the checked-in curve file takes its place.
    const fs::path curve = fs::path(GbkToUtf8(root)) / "data/breakline.xml";
    if (!fs::exists(curve)) {
        fs::copy_file(fs::path(VELMORA_PAGE_KIT_DIR) / "../../../shell/tests/gtk/fixtures/breakline.xml",
            curve.string() + ".part", fs::copy_options::overwrite_existing);
        fs::rename(curve.string() + ".part", curve);
        PageSwitcher.Page(kPageCzcl)->DrawBreakLine(0);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return Eval(page, "document.getElementById('breakLineChart').getAttribute('data-state')").rfind("drawn ", 0) == 0; }))
        << Eval(page, "document.getElementById('breakLineChart').getAttribute('data-state')");
    ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, "czcl-filled"));

    // The pager asks for the next item: its title changes.
    const AnsiString first = page.ElementValue("czTitle", true);
    ASSERT_NO_FATAL_FAILURE(Click(page, "document.getElementById('czNext').click();",
        [&] { return !page.ElementValue("czTitle", true).IsEmpty() && page.ElementValue("czTitle", true) != first; }));
    EXPECT_EQ(page.PageControl.CurrentPage, 2);
}

TEST_F(ContentPagesEndToEnd, EachNewsPageListsPagesAndShowsItsArticles)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    for (const NewsPageCase& c : kNewsPages) {
        SCOPED_TRACE(c.name);
        TWebPageForm& page = Show(c.pageId);
        ASSERT_TRUE(PumpUntil([&] { return Count(page, ".np-items li") > 0; }));
        ASSERT_TRUE(PumpUntil([&] { return !page.ElementValue("npArticleBody", true).IsEmpty(); }));
        ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, std::string(c.name) + "-filled"));

        // A click on the second title shows its article.
        const AnsiString title = page.ElementValue("npArticleTitle", true);
        ASSERT_NO_FATAL_FAILURE(Click(page, "document.querySelectorAll('.np-items li')[1].click();",
            [&] { return page.ElementValue("npArticleTitle", true) != title; }));
        EXPECT_EQ(Eval(page, "document.querySelectorAll('.np-items li')[1].querySelector('.np-title').title"),
            page.ElementValue("npArticleTitle", true).str());

        // The pager's next page: other titles, page 2 of the counter.
        const std::string firstTitles = Eval(page, "document.querySelector('.np-items').textContent");
        ASSERT_NO_FATAL_FAILURE(Click(page, "document.querySelector('[data-go=\"next\"]').click();", [&] {
            return Eval(page, "document.querySelector('.np-pageno').textContent").rfind("2 / ", 0) == 0;
        }));
        EXPECT_EQ(page.ElementValue("hidCurrPage"), "2");
        EXPECT_NE(Eval(page, "document.querySelector('.np-items').textContent"), firstTitles);
    }
}

TEST_F(ContentPagesEndToEnd, TodaysViewPlaysTheAudioOfItsArchive)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    TWebPageForm& page = Show(kPageJrsd);
    ASSERT_TRUE(PumpUntil([&] { return Count(page, ".np-items li") > 0; }));
    // Only items whose id is a multiple of three carry an archive.
    const std::string pick = "Array.prototype.filter.call(document.querySelectorAll('.np-items li'),function(li){"
                             "return Number(li.getAttribute('data-id').split('_')[1])%3===0;})[0]";
    ASSERT_NE(Eval(page, pick + "!==undefined"), "false");
    ASSERT_NO_FATAL_FAILURE(Click(page, pick + ".click();", [&] {
        return Eval(page, "document.getElementById('npAudio').getAttribute('data-src')").rfind("tmp/", 0) == 0;
    }));
    const std::string id = Eval(page, pick + ".getAttribute('data-id').split('_')[1]");
    EXPECT_EQ(Eval(page, "document.getElementById('npAudio').getAttribute('data-src')"), "tmp/" + id + "/audio.mp3");
    EXPECT_TRUE(FileExists(root + "L2Data/html/tmp/" + id + "/audio.mp3"));
    // The first state the player reaches after the click: playing, or
    // paused once the short file has ended, or refused where the machine
    // has no sound device; never "unavailable" (a file it cannot load).
    std::string played;
    ASSERT_NO_FATAL_FAILURE(Click(
        page, "document.querySelector('#npAudio .np-play').click();",
        [&] {
            if (played.empty()) {
                const std::string s = Eval(page, "document.querySelector('#npAudio .np-audio-state').textContent");
                if (s == "正在播放" || s == "已暂停" || s == "无法播放" || s == "语音暂不可用")
                    played = s;
            }
            return !played.empty();
        },
        60000));
    EXPECT_NE(played, "语音暂不可用");
    ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, "jrsd-audio"));
}

TEST_F(ContentPagesEndToEnd, TheClubPagePagesBothLists)
{
    ASSERT_NO_FATAL_FAILURE(LogIn());
    TWebPageForm& page = Show(kPageHdjlb);
    const auto items = [&](int list) {
        return Count(page, ".np-list[data-list=\"" + std::to_string(list) + "\"] .np-items li");
    };
    ASSERT_TRUE(PumpUntil([&] { return items(0) > 0 && items(1) > 0; }));
    EXPECT_LE(items(0), 6);
    EXPECT_LE(items(1), 3);
    ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, "hdjlb-filled"));
    for (int list : {0, 1}) {
        SCOPED_TRACE(list);
        const std::string node = "document.querySelector('.np-list[data-list=\"" + std::to_string(list) + "\"]')";
        ASSERT_NO_FATAL_FAILURE(Click(page, node + ".querySelector('[data-go=\"next\"]').click();",
            [&] { return Eval(page, node + ".querySelector('.np-pageno').textContent").rfind("2 / ", 0) == 0; }));
        EXPECT_EQ(page.ElementValue(list == 0 ? "hidHdrrxCurrPage" : "hidLlyqaCurrPage"), "2");
    }
}

TEST_F(ContentPagesEndToEnd, ADemoLoginShowsTheDemoPageWhichIgnoresClicks)
{
    ASSERT_NO_FATAL_FAILURE(TypeAccount());
    ASSERT_NO_FATAL_FAILURE(Do("document.getElementById('txtUserName').value = 'tokqa1';", [] { return true; }));
    ASSERT_NO_FATAL_FAILURE(PressLogin());
    EXPECT_EQ(KSVar.m_nDemo, 1);
    TWebPageForm& page = Show(kPageCzcl);
    const std::string path = Eval(page, "location.pathname");
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "VelYS.html");
    const int asked = centre->Stats().answered.count(3105) ? centre->Stats().answered.at(3105) : 0;
    ASSERT_NO_FATAL_FAILURE(ShotInSkins(page, "demo"));
    const int32_t before = main->CurrentPageId;
    for (const char* button : {"czNext", "czPrev", "czZcglq", "czReload"})
        ASSERT_EQ(page.RunScript(std::string("var b=document.getElementById('") + button + "');if(b)b.click();"), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForPageFrame(page));
    EXPECT_EQ(main->CurrentPageId, before);
    EXPECT_EQ(page.PageControl.CurrentPage, 1);
    EXPECT_EQ(centre->Stats().answered.count(3105) ? centre->Stats().answered.at(3105) : 0, asked);
}

}  // namespace
