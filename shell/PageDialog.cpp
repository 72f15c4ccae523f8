/*
 * Runs a web form as a modal dialog once its page file is found, or else reports the missing file
 * to console and log.
 */
#include "shell/PageDialog.h"

#include "foundation/CSmartLog.h"
#include "platform/Console.h"
#include "webforms/PageFolder.h"

namespace {

// The log colour of the program's warnings.
constexpr std::uint16_t kWarningColour = 12;

}  // namespace

AnsiString MissingPageLogText(const TWebPageForm& form)
{
    return AnsiString(form.ClassName()) + " 页面文件不存在: " + PageFolder() + form.PageFile();
}

bool ShowPageDialogModal(TWebPageForm& form)
{
    MAIN_THREAD_ONLY();
    // A form with an empty PageFile skips the check and is shown.
    if (!form.PageFile().empty() && !PageFileExists(PageFolder() + form.PageFile())) {
        const AnsiString line = MissingPageLogText(form);
        ConsoleWrite(line.str() + "\n");
        PostLogText(line, kWarningColour, 1);
        return false;
    }
    form.LoadPage();
    form.ShowModal();
    return true;
}
