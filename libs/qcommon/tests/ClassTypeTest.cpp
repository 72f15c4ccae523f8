/*
 * Runs CheckClassType over one table of rows, each pairing a control, or null, with a class name
 * and the answer expected. The form, panel and browser live on the test's stack, each later one
 * constructed from the address of the one before, so their order of declaration matters. One loop
 * checks the rows and names the failing pair.
 */
#include "libs/qcommon/CCommonHelper.h"

#include <gtest/gtest.h>

#include "platform/desktop/Forms.h"
#include "platform/desktop/StdCtrls.h"
#include "platform/desktop/WebBrowser.h"

namespace shell {
// A form of the program's own, declared inside a namespace and naming no
// ClassName of its own.
struct TfrmProbe : TForm { };
}  // namespace shell

namespace {

TEST(CCommonHelperClasses, CheckClassTypeAnswersForTheClassAndEveryClassItDerivesFrom)
{
    shell::TfrmProbe form;
    TPanel panel(&form);
    TCppWebBrowser browser(&panel);
    // The rows expect a case-sensitive match on the bare class name: "TfrmProbe" answers true for
    // the form, while "tform", "shell::TfrmProbe" and an empty name answer false.
    struct Case {
        TControl* control;
        const char* name;
        bool want;
    } cases[] = {
        {&form, "TfrmProbe", true},
        {&form, "TForm", true},
        {&form, "TCustomControl", true},
        {&form, "TControl", true},
        {&form, "TObject", true},
        {&form, "TPanel", false},
        {&form, "tform", false},
        {&form, "shell::TfrmProbe", false},
        {&form, "", false},
        {&panel, "TPanel", true},
        {&panel, "TCustomControl", true},
        {&panel, "TForm", false},
        {&browser, "TCppWebBrowser", true},
        {&browser, "TControl", true},
        {&browser, "TCustomControl", false},
        {nullptr, "TForm", false},
    };
    // The failure text asks the control for its ClassName, so the null row needs the branch that
    // prints "null" instead.
    for (const Case& c : cases)
        EXPECT_EQ(CCommonHelper::CheckClassType(c.control, c.name), c.want)
            << (c.control != nullptr ? c.control->ClassName() : "null") << " " << c.name;
}

}  // namespace
