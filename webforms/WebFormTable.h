#pragma once
// The web forms of the program and how each one meets its page: the page
// file, the extraction form of its page commands, the behaviours its window
// and view take when the page loads, and how its browser is placed. One row
// per form class; the forms read their row, nothing else decides it.
// Any thread (constant data).

#include <array>
#include <string_view>

#include "webforms/PageHelpers.h"

struct TWebFormRow {
    // The form's class name ("TfrmAbout").
    const char* formName;
    // The page file under the page folder; "" for a form that shows a remote
    // page (through NavigatePost).
    const char* pageFile;
    TCommandForm commandForm;
    // What the form does with the mouse and keys of its page:
    //   1 and 2: a 30-pixel drag strip along the top of the window moves it
    //   (ending dragStripInset pixels before the right edge);
    //   3: the page's context menu never opens;
    //   4: nothing beyond what the page does itself.
    // Enter reaches the page in every kind.
    int hookKind;
    int dragStripInset;
    // Dialogs: the browser is placed by ShowBrowser over the whole form and
    // the form takes the skin's colour. Pages inside the main window: the
    // browser fills its page panel and only its visibility changes.
    bool placeBrowser;
    // The borderless web dialogs: a rounded window outline, and the page is
    // loaded (and the behaviours taken) only when its file exists.
    bool borderlessDialog;
    // Loading the page sets SelectPending.
    bool selectPendingOnLoad;
    // The page commands a followed link of a local page may send (a mask of
    // TServerLink): the page's own controls send theirs from script, so a
    // link the user follows came from markup a server wrote, and such links
    // are for showing news and stocks only.
    unsigned serverLinks = 0;
};

// The kinds of page command a link in server markup is for, each with
// decimal digits for its numbers.
enum TServerLink : unsigned {
    kLinkNews = 1,         // "$NEWS_" + class + "_" + id
    kLinkStock = 2,        // "$FUN_STOCKINFO" + code
    kLinkRecommended = 4,  // "$FUN_RECOMMENDED_STOCKINFO" + code
};

inline constexpr std::array<TWebFormRow, 18> kWebForms = {{
    {"TfrmAbout", "aboutvl.html", TCommandForm::Prefix, 1, 0, true, true, false},
    {"TfrmLoginPage", "VelLogin.html", TCommandForm::Prefix, 1, 30, true, true, false},
    {"TfrmMobileReg", "sjzc.html", TCommandForm::Prefix, 1, 0, true, true, false},
    {"TfrmProxy", "szdlfwq.html", TCommandForm::Prefix, 1, 0, true, true, false},
    {"TfrmWarnTipsDialog", "fxts.html", TCommandForm::PrefixAndDollar, 2, 0, true, false, false},
    {"TfrmAcceptTheAgreementDialog", "", TCommandForm::Dollar, 4, 0, true, false, false},
    {"TfrmSurveyMain", "", TCommandForm::Dollar, 4, 0, true, false, false},
    {"TfrmAssetManageDialog", "VelZcglq.html", TCommandForm::PrefixAndDollar, 3, 0, false, false, false},
    {"TfrmCzclPage", "VelCzcl.html", TCommandForm::PrefixAndDollar, 3, 0, false, false, true,
        kLinkNews | kLinkStock | kLinkRecommended},
    {"TfrmStockPageDialog", "VelGgxq.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews | kLinkStock},
    {"TfrmDjbgPage", "Djbg.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmHydtPage", "Hydt.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmJrsdPage", "Jrsd.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmLcjlPage", "Lcjl.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmTzwdPage", "Tzwd.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmLschPage", "Lsch.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmXxrsPage", "Xxrs.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
    {"TfrmHdjlbPage", "VelHdjlb.html", TCommandForm::Prefix, 3, 0, false, false, true, kLinkNews},
}};

// The row of formName; nullptr for a form that is not in the table.
const TWebFormRow* FindWebForm(std::string_view formName);

// Whether command (upper-cased, "$" first) is a page command of one of the
// kinds in links (a mask of TServerLink), with one to nine digits for each
// number and nothing after them.
bool IsServerLinkCommand(std::string_view command, unsigned links);
