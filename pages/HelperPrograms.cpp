#include "pages/HelperPrograms.h"

#include <initializer_list>
#include <utility>

#include "foundation/HeaderTexts.h"
#include "libs/qcommon/CCommonHelper.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/PercentEncode.h"
#include "platform/desktop/Forms.h"
#include "webforms/ProgramConf.h"

namespace {

// The password-recovery program beside the program, and its web page, which
// it shows and which the desktop's browser shows when the program cannot be
// started. The user name follows "uname=".
constexpr const char* kRecoveryProgram = "qxfindpwd";
constexpr const char* kRecoveryPage = "https://passport.velmora.example/findpwd.aspx?uname=";

int Edition() { return KSVar.m_nEdition.load(); }

// The skin the programs are started in: the one conf.dat holds now, read
// afresh like the installed version, so a skin changed since is the one
// passed on.
std::string StoredSkin() { return ReadConf(ConfDat::DefaultSkin).str(); }

bool KnownEdition(int edition) { return edition >= 0 && edition < static_cast<int>(g_EditionSuffixes.size()); }

const char* EditionSuffix(int edition) { return KnownEdition(edition) ? g_EditionSuffixes[edition] : ""; }

int ProductNumber(int edition) { return KnownEdition(edition) ? g_ProductNumbers[edition] : 0; }

// The file-name part of the running program's path.
std::string ExeFileName()
{
    const std::string path = Application->ExeName();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A leading blank, then each argument in double quotes, separated by one
// blank: the parameters text the outside programs have always been given.
std::string QuotedParameters(std::initializer_list<std::string> arguments)
{
    std::string text;
    for (const std::string& a : arguments)
        text += " \"" + a + "\"";
    return text;
}

// Copies source over target when target is missing; the result does not
// matter, since a missing program shows when it is started.
void CopyIfMissing(const std::string& source, const std::string& target)
{
    if (!CCommonHelper::CheckFileExist(target))
        CopyFile(source, target, false);
}

}  // namespace

CHelperPrograms::~CHelperPrograms()
{
    StopPasswordRecovery();
    StopUpdater();
    StopSurvey();
}

bool CHelperPrograms::StartInSlot(ProcessSlot& slot, const std::string& file, const std::string& parameters,
    std::string* error)
{
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, SplitParameters(parameters), "", error);
    if (!child)
        return false;
    slot.Process = std::move(child);
    slot.Running = 1;
    return true;
}

void CHelperPrograms::StopSlot(ProcessSlot& slot)
{
    if (slot.Running == 0)
        return;
    if (slot.Process)
        slot.Process->Terminate();
    slot.Process.reset();
    slot.Running = 0;
}

void CHelperPrograms::StopUpdater()
{
    MAIN_THREAD_ONLY();
    StopSlot(UpdaterSlot);
}

void CHelperPrograms::StopSurvey()
{
    MAIN_THREAD_ONLY();
    StopSlot(SurveySlot);
}

void CHelperPrograms::StopPasswordRecovery()
{
    MAIN_THREAD_ONLY();
    StopSlot(RecoverySlot);
}

void CHelperPrograms::RunUpdater(bool manual)
{
    MAIN_THREAD_ONLY();
    const std::string version = GetUpdateVersion().str();
    const std::string skin = StoredSkin();
    const std::string exe = ExeFileName();
    const std::string target = ProgramPath("update/vel" + std::to_string(Edition()) + "update");
    CopyIfMissing(ProgramPath("update/update"), target);
    const std::string parameters = manual ? QuotedParameters({"kwtr", version, skin, exe, "false", "false", "false"})
                                          : QuotedParameters({"kwtr", version, skin, exe, "true"});
    StopUpdater();
    std::string error;
    if (!StartInSlot(UpdaterSlot, target, parameters, &error))
        ShowMessage(error);
}

void CHelperPrograms::RunSurvey(AnsiString loggedInUser)
{
    MAIN_THREAD_ONLY();
    const std::string skin = StoredSkin();
    const int edition = Edition();
    const std::string target = ProgramPath("vel" + std::to_string(edition) + "ss");
    CopyIfMissing(ProgramPath("qxsurvey"), target);
    const std::string parameters =
        QuotedParameters({std::to_string(ProductNumber(edition)), loggedInUser.str(), skin, EditionSuffix(edition)});
    StopSurvey();
    std::string error;
    if (!StartInSlot(SurveySlot, target, parameters, &error))
        ShowMessage(error);
}

void CHelperPrograms::RunPasswordRecovery(AnsiString userName, AnsiString loggedInUser)
{
    MAIN_THREAD_ONLY();
    const std::string user = userName.IsEmpty() ? loggedInUser.str() : userName.str();
    // The name goes as its GBK bytes, and "&" or "#" in it cannot cut the address short.
    const std::string page = kRecoveryPage + PercentEncode(user, TPercentSafe::Unreserved);
    const std::string caption = std::string("岚枢") + EditionSuffix(Edition()) + "-找回密码";
    // The first two arguments have always been two blanks apart.
    const std::string parameters = " \"/url=" + page + "\"  \"/H=365\" \"/W=558\" \"/Caption=" + caption +
        "\" \"/type=2\" \"/MainPath=" + ExeFileName() + "\" \"/path=\"";
    // An open recovery window, whoever started it, is brought up instead of
    // a second one: the recovery program captions its window so.
    if (RaiseWindowByCaption(caption))
        return;
    if (RecoverySlot.Running != 0) {
        // A program the user has closed no longer holds the slot, so
        // recovery can be asked for again.
        if (RecoverySlot.Process && RecoverySlot.Process->Running())
            return;
        RecoverySlot.Process.reset();
        RecoverySlot.Running = 0;
    }
    std::string error;
    if (!StartInSlot(RecoverySlot, ProgramPath(kRecoveryProgram), parameters, &error))
        ShellOpen(page, "");
}

AnsiString GetUpdateVersion() { return ReadConf(UpdateDat::version); }
