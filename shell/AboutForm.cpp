/*
 * Fills a web page form with product and build text and closes it on the page's commands.
 * BuildLine and AboutInfoScript only put strings together and need no form; PageLoaded feeds them
 * the current edition and runs the result as script.
 */
#include "shell/AboutForm.h"

#include "foundation/HeaderTexts.h"
#include "links/Ksvar.h"
#include "shell/PageDialog.h"

#ifndef VELMORA_BUILD_DATE
// Without build settings for either macro, BuildLine gives "unknown 提交 unknown".
#define VELMORA_BUILD_DATE "unknown"
#endif
#ifndef VELMORA_BUILD_COMMIT
#define VELMORA_BUILD_COMMIT "unknown"
#endif

TfrmAbout::TfrmAbout() : TWebPageForm(*FindWebForm("TfrmAbout"))
{
    MAIN_THREAD_ONLY();
    TForm::SetCaption("关于...");
    KeyPreview = true;
    SetBounds(Left(), Top(), 336, 261);
    CenterOnScreen();
}

void TfrmAbout::PageLoaded() { RunScript(AboutInfoScript(KSVar.m_nEdition.load(), BuildLine())); }

void TfrmAbout::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (CommandIs(command, "$BTN_OK") || CommandIs(command, "$BTN_CLOSE") || CommandIs(command, "$SYSBTN_CLOSE"))
        Close();
}

AnsiString BuildLine() { return AnsiString(VELMORA_BUILD_DATE) + " 提交 " + VELMORA_BUILD_COMMIT; }

AnsiString AboutInfoScript(int edition, const AnsiString& buildLine)
{
    // The range test comes before the index: edition -1 gets an empty suffix instead of a read
    // outside the table.
    const char* suffix =
        edition >= 0 && edition < static_cast<int>(g_EditionSuffixes.size()) ? g_EditionSuffixes[edition] : "";
    const std::string title = std::string("澜川擎舟手 ") + "岚枢" + suffix + " " + kAboutVersion;
    return ScriptCall("SetInfors", {JsText(title).str(), JsText(buildLine.str()).str()});
}

bool ShowAboutBox()
{
    MAIN_THREAD_ONLY();
    TfrmAbout box;
    return ShowPageDialogModal(box);
}
