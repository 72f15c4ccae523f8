#include "pages/HelperPrograms.h"

#include <exception>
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

void RunSettled(const std::vector<std::function<void()>>& settled)
{
    for (const std::function<void()>& callback : settled)
        if (callback)
            callback();
}

// The worker's post: a copy is done; wParam is its ticket.
constexpr UINT kMsgCopied = WM_USER + 1;

}  // namespace

CHelperPrograms::CHelperPrograms() = default;

CHelperPrograms::~CHelperPrograms()
{
    EndCopies();
    StopPasswordRecovery();
    StopUpdater();
    StopSurvey();
}

void CHelperPrograms::EndCopies()
{
    MAIN_THREAD_ONLY();
    if (!m_pCopier)
        return;
    {
        std::lock_guard<std::mutex> hold(m_CopyLock);
        m_copiesEnd = true;
        m_copies.clear();
    }
    m_copyWake.Set();
    m_pCopier->StopAndWait();
    m_pCopier.reset();
    DestroyMessageWindow(m_hCopied);
    m_hCopied = 0;
    for (std::optional<TWaitingStart>& waiting : m_waitingStarts)
        waiting.reset();
}

int CHelperPrograms::CopyLoop()
{
    for (;;) {
        TCopy copy;
        {
            std::unique_lock<std::mutex> hold(m_CopyLock);
            if (m_copiesEnd)
                return 0;
            if (m_copies.empty()) {
                hold.unlock();
                m_copyWake.Wait();
                continue;
            }
            copy = std::move(m_copies.front());
            m_copies.pop_front();
        }
        // A copy that throws is a copy that failed: the start reports it.
        try {
            CopyIfMissing(copy.source, copy.target);
        } catch (const std::exception&) {
        }
        PostMessage(m_hCopied, kMsgCopied, static_cast<WPARAM>(copy.ticket), 0);
    }
}

void CHelperPrograms::StartAfterCopy(TCopiedSlot which, const std::string& source, const std::string& target,
    const std::string& parameters, std::function<void()> settled)
{
    MAIN_THREAD_ONLY();
    // Nothing to copy, or nothing to copy from: only a look at two names,
    // so the start goes at once, in its place among the caller's steps.
    if (!m_waitingStarts[which] &&
        (CCommonHelper::CheckFileExist(target) || !CCommonHelper::CheckFileExist(source))) {
        StartNow(which, target, parameters);
        RunSettled({settled});
        return;
    }
    if (!m_pCopier) {
        m_hCopied = CreateMessageWindow([this](UINT msg, WPARAM wParam, LPARAM) {
            if (msg == kMsgCopied)
                OnCopied(static_cast<uint64_t>(wParam));
        });
        m_pCopier = std::make_unique<StopFirst<CLoopThread>>("helpercopies", [this] { return CopyLoop(); });
        m_pCopier->Start();
    }
    const uint64_t ticket = ++m_lastTicket;
    // The start taken over settles with this one, after it.
    std::vector<std::function<void()>> waiting;
    if (m_waitingStarts[which])
        waiting = std::move(m_waitingStarts[which]->settled);
    waiting.push_back(std::move(settled));
    m_waitingStarts[which] = TWaitingStart{ticket, target, parameters, std::move(waiting)};
    {
        std::lock_guard<std::mutex> hold(m_CopyLock);
        m_copies.push_back(TCopy{ticket, source, target});
    }
    m_copyWake.Set();
}

void CHelperPrograms::OnCopied(uint64_t ticket)
{
    MAIN_THREAD_ONLY();
    // A failed start's box runs the loop, and a copy posted meanwhile starts
    // its own slot inside it: each start is taken out of its place first.
    for (int i = 0; i < csCount; ++i) {
        std::optional<TWaitingStart>& waiting = m_waitingStarts[i];
        if (!waiting || waiting->ticket != ticket)
            continue;
        const TWaitingStart start = std::move(*waiting);
        waiting.reset();
        StartNow(static_cast<TCopiedSlot>(i), start.file, start.parameters);
        RunSettled(start.settled);
    }
    if (m_quitWhenStarted && !StartsWait()) {
        m_quitWhenStarted = false;
        QuitMessageLoop();
    }
}

void CHelperPrograms::StartNow(TCopiedSlot which, const std::string& file, const std::string& parameters)
{
    ProcessSlot& slot = Slot(which);
    StopSlot(slot);
    std::string error;
    if (!StartInSlot(slot, file, parameters, &error))
        ShowMessage(error);
}

void CHelperPrograms::DropWaitingStart(TCopiedSlot which)
{
    if (!m_waitingStarts[which])
        return;
    const std::vector<std::function<void()>> settled = std::move(m_waitingStarts[which]->settled);
    m_waitingStarts[which].reset();
    RunSettled(settled);
}

bool CHelperPrograms::StartsWait() const
{
    for (const std::optional<TWaitingStart>& waiting : m_waitingStarts)
        if (waiting)
            return true;
    return false;
}

void CHelperPrograms::RunLoopUntilStarted()
{
    MAIN_THREAD_ONLY();
    // A quit asked for while no loop ran ends the next loop early: go again.
    while (StartsWait()) {
        m_quitWhenStarted = true;
        RunMessageLoop();
    }
    m_quitWhenStarted = false;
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
    DropWaitingStart(csUpdater);
    StopSlot(UpdaterSlot);
}

void CHelperPrograms::StopSurvey()
{
    MAIN_THREAD_ONLY();
    DropWaitingStart(csSurvey);
    StopSlot(SurveySlot);
}

void CHelperPrograms::StopPasswordRecovery()
{
    MAIN_THREAD_ONLY();
    StopSlot(RecoverySlot);
}

void CHelperPrograms::RunUpdater(bool manual, std::function<void()> settled)
{
    MAIN_THREAD_ONLY();
    const std::string version = GetUpdateVersion().str();
    const std::string skin = StoredSkin();
    const std::string exe = ExeFileName();
    const std::string target = ProgramPath("update/vel" + std::to_string(Edition()) + "update");
    const std::string parameters = manual ? QuotedParameters({"kwtr", version, skin, exe, "false", "false", "false"})
                                          : QuotedParameters({"kwtr", version, skin, exe, "true"});
    StartAfterCopy(csUpdater, ProgramPath("update/update"), target, parameters, std::move(settled));
}

void CHelperPrograms::RunSurvey(AnsiString loggedInUser)
{
    MAIN_THREAD_ONLY();
    const std::string skin = StoredSkin();
    const int edition = Edition();
    const std::string target = ProgramPath("vel" + std::to_string(edition) + "ss");
    const std::string parameters =
        QuotedParameters({std::to_string(ProductNumber(edition)), loggedInUser.str(), skin, EditionSuffix(edition)});
    StartAfterCopy(csSurvey, ProgramPath("qxsurvey"), target, parameters);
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
