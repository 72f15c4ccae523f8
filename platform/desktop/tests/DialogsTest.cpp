#include "platform/desktop/Dialogs.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/desktop/Menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Boxes : ::testing::Test {
    Boxes()
    {
        SetDesktopBackend(nullptr);
        backend = static_cast<THeadlessBackend*>(&DesktopBackend());
    }
    ~Boxes() override { SetDesktopBackend(nullptr); }
    THeadlessBackend* backend = nullptr;
};

TEST_F(Boxes, UnansweredBoxesGiveTheAnswerOfClosingThem)
{
    struct Case {
        unsigned flags;
        unsigned timeout;
        int want;
    } cases[] = {
        {MB_OK | MB_ICONERROR, 0, IDOK},
        {MB_YESNO | MB_ICONQUESTION, 0, IDNO},
        {MB_OKCANCEL, 0, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL, 3000, IDTIMEOUT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.timeout ? MessageBoxTimeout("t", "", c.flags, c.timeout) : MessageBox("t", "", c.flags), c.want)
            << c.flags;
}

TEST_F(Boxes, ScriptedAnswersAndRecordedRequests)
{
    backend->QueueAnswer(IDYES);
    EXPECT_EQ(Application->MessageBox("你是否真的退出本程序?", "关闭程序", MB_YESNO | MB_ICONQUESTION), IDYES);
    Application->Title = "岚枢";
    ShowMessage("保存成功");
    EXPECT_EQ(MessageBoxTimeout("更新", "", MB_OK | MB_SYSTEMMODAL, 5000), IDTIMEOUT);
    EXPECT_EQ(backend->Boxes(),
        (std::vector<TMessageBoxRequest>{
            {"你是否真的退出本程序?", "关闭程序", MB_YESNO | MB_ICONQUESTION, 0},
            {"保存成功", "岚枢", MB_OK, 0},
            {"更新", "", MB_OK | MB_SYSTEMMODAL, 5000},
        }));

    TOpenDialog chooser;
    chooser.Title = "导入";
    chooser.Filter = "XML|*.xml";
    EXPECT_FALSE(chooser.Execute());
    backend->QueueFile("/tmp/a.xml");
    EXPECT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.FileName, "/tmp/a.xml");
    ASSERT_EQ(backend->Choosers().size(), 2u);
    EXPECT_EQ(backend->Choosers()[0].Filter, "XML|*.xml");
}

TEST_F(Boxes, PopupMenusShowVisibleItemsAndClickTheChoice)
{
    TPopupMenu menu;
    std::vector<int> clicked;
    auto onClick = [&](TObject* s) { clicked.push_back(static_cast<TMenuItem*>(s)->Tag); };
    TMenuItem* a = menu.Items.Add("用户中心", 1);
    menu.Items.Add("-");
    TMenuItem* skins = menu.Items.Add("皮肤");
    TMenuItem* black = skins->Add("黑色", 11);
    TMenuItem* yellow = skins->Add("黄色", 12);
    TMenuItem* hidden = menu.Items.Add("隐藏", 3);
    hidden->Visible = false;
    for (TMenuItem* r : {black, yellow}) {
        r->RadioItem = true;
        r->GroupIndex = 1;
    }
    for (TMenuItem* i : {a, black, yellow, hidden})
        i->OnClick = onClick;
    black->SetChecked(true);
    yellow->SetChecked(true);
    EXPECT_FALSE(black->Checked()) << "one radio item of a group is checked";

    backend->QueueMenuChoice(12);
    menu.Popup(100, 20);
    backend->QueueMenuChoice(3);  // hidden: nothing chosen
    menu.Popup(0, 0);
    menu.Popup(0, 0);  // nothing queued: closed without a choice

    EXPECT_EQ(clicked, std::vector<int>{12});
    ASSERT_EQ(backend->Menus().size(), 3u);
    EXPECT_EQ(backend->Menus()[0], "用户中心|-|皮肤[黑色|黄色*]");
    EXPECT_EQ(backend->MenuPlaces()[0].x, 100);
}

}  // namespace
