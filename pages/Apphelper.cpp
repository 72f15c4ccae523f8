#include "pages/Apphelper.h"

#include <json/json.h>

#include <optional>
#include <utility>
#include <vector>

#include "foundation/HeaderTexts.h"
#include "libs/qcommon/CCommonHelper.h"
#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/PercentEncode.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "webforms/ProgramConf.h"
#include "webforms/PageFolder.h"

const std::array<TSkinPageRow, kSkinPageCount> kSkinPages = {{
    {"Jrsd.html", ""},
    {"Djbg.html", ""},
    {"Lsch.html", ""},
    {"Hydt.html", ""},
    {"Tzwd.html", ""},
    {"Lcjl.html", ""},
    {"Xxrs.html", ""},
    {"VelHdjlb.html", ""},
    {"VelCzcl.html", "freeChart();freePie();"},
    {"VelGgxq.html", "freeChartGGXQ();"},
    {"VelZcglq.html", "freeChart();"},
}};

CAppHelper AppHelper;

namespace {

// The password-recovery program beside the program, and its web page, which
// it shows and which the desktop's browser shows when the program cannot be
// started. The user name follows "uname=".
constexpr const char* kRecoveryProgram = "qxfindpwd";
constexpr const char* kRecoveryPage = "https://passport.velmora.example/findpwd.aspx?uname=";

int Edition() { return KSVar.m_nEdition.load(); }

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

Json::Value DetailObject(const CLSNewsTitlesData& item)
{
    Json::Value object(Json::objectValue);
    object["_T"] = JsonText(item.title);
    object["_D"] = JsonText(item.date);
    object["_C"] = JsonText(item.content);
    return object;
}

std::vector<CLSNewsTitlesData> TitlesOf(short newsClass, bool firstOnly)
{
    return KSVar.GetNewsTitles(static_cast<uint32_t>(static_cast<uint16_t>(newsClass)), firstOnly);
}

}  // namespace

CAppHelper::CAppHelper() = default;

CAppHelper::~CAppHelper()
{
    StopPasswordRecovery();
    StopUpdater();
    StopSurvey();
}

AnsiString CAppHelper::UserName() const { return m_program != nullptr ? m_program->LoggedInUserName() : AnsiString(); }

IAppHelperProgram* CAppHelper::AttachProgram(IAppHelperProgram* program)
{
    MAIN_THREAD_ONLY();
    return std::exchange(m_program, program);
}

IStatusWindowSkin* CAppHelper::AttachStatusWindow(IStatusWindowSkin* window)
{
    MAIN_THREAD_ONLY();
    return std::exchange(m_statusWindow, window);
}

bool CAppHelper::StartInSlot(ProcessSlot& slot, const std::string& file, const std::string& parameters,
    std::string* error)
{
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, SplitParameters(parameters), "", error);
    if (!child)
        return false;
    slot.Process = std::move(child);
    slot.Running = 1;
    return true;
}

void CAppHelper::StopSlot(ProcessSlot& slot)
{
    if (slot.Running == 0)
        return;
    if (slot.Process)
        slot.Process->Terminate();
    slot.Process.reset();
    slot.Running = 0;
}

void CAppHelper::StopUpdater()
{
    MAIN_THREAD_ONLY();
    StopSlot(UpdaterSlot);
}

void CAppHelper::StopSurvey()
{
    MAIN_THREAD_ONLY();
    StopSlot(SurveySlot);
}

void CAppHelper::StopPasswordRecovery()
{
    MAIN_THREAD_ONLY();
    StopSlot(RecoverySlot);
}

void CAppHelper::RunUpdater(bool manual)
{
    MAIN_THREAD_ONLY();
    const std::string version = GetUpdateVersion().str();
    const std::string skin = GetDefaultSkin().str();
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

void CAppHelper::RunSurvey()
{
    MAIN_THREAD_ONLY();
    const std::string skin = GetDefaultSkin().str();
    const int edition = Edition();
    const std::string target = ProgramPath("vel" + std::to_string(edition) + "ss");
    CopyIfMissing(ProgramPath("qxsurvey"), target);
    const std::string parameters =
        QuotedParameters({std::to_string(ProductNumber(edition)), UserName().str(), skin, EditionSuffix(edition)});
    StopSurvey();
    std::string error;
    if (!StartInSlot(SurveySlot, target, parameters, &error))
        ShowMessage(error);
}

void CAppHelper::RunPasswordRecovery(AnsiString userName)
{
    MAIN_THREAD_ONLY();
    const std::string user = userName.IsEmpty() ? UserName().str() : userName.str();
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

void CAppHelper::SetSkinStep(TSkinPage page, TPageSkinStep step)
{
    MAIN_THREAD_ONLY();
    if (page >= 0 && page < kSkinPageCount)
        m_skinSteps[page] = std::move(step);
}

AnsiString CAppHelper::ApplySkinToPages(AnsiString skinId, AnsiString skinTitle, bool applyToPages)
{
    MAIN_THREAD_ONLY();
    const AnsiString stored = GetDefaultSkin();
    const std::string file = PageFolder() + "js/JVelConfig.js";
    if (applyToPages) {
        if (m_statusWindow != nullptr)
            m_statusWindow->TakeStoredSkin();
        if (m_program != nullptr)
            m_program->RebuildCurve();
        for (int i = 0; i < kSkinPageCount; ++i) {
            const TPageSkinStep& step = m_skinSteps[i];
            if (!step.IsShown || !step.Apply || !step.IsShown())
                continue;
            const std::string script = std::string(kSkinPages[i].scriptBefore) + "SetStyle('" +
                EscapeJsString(skinId.view()) + "','" + EscapeJsString(skinTitle.view()) + "','" +
                kSkinPages[i].pageFile + "');";
            step.Apply(script);
            break;
        }
    }
    try {
        if (skinId.IsEmpty()) {
            if (!CCommonHelper::CheckFileExist(file))
                CCommonHelper::SaveUnicode(file,
                    "var currskin  = '" + EscapeJsString(stored.view()) + "';\nvar currtitle = '';");
        } else {
            // A title that is not GBK would reach the pages as escapes of
            // stray bytes; the file keeps the title it has.
            GbkToUtf16(skinTitle.view());
            // Written whole through a temporary file, so the old file stays
            // until the new one is complete.
            CCommonHelper::SaveUnicode(file, "var currskin  = '" + EscapeJsString(skinId.view()) +
                    "';\nvar currtitle = '" + EscapeJsString(skinTitle.view()) + "';");
        }
    } catch (const FileCreateError&) {
    } catch (const TextConversionError&) {
    }
    return stored;
}

void StopHelperPrograms()
{
    AppHelper.StopUpdater();
    AppHelper.StopSurvey();
}

AnsiString GetUpdateVersion() { return ReadConf(UpdateDat::version); }

AnsiString GetDefaultSkin() { return ReadConf(ConfDat::DefaultSkin); }

void SetDefaultSkin(AnsiString skinId) { WriteConf(ConfDat::DefaultSkin, skinId); }

AnsiString GetNewsListJson(short newsClass, int maxCount, bool asLinks)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> titles = TitlesOf(newsClass, false);
    Json::Value array(Json::arrayValue);
    int taken = 0;
    for (const CLSNewsTitlesData& t : titles) {
        if (maxCount > 0 && taken == maxCount)
            break;
        const std::string key = std::to_string(newsClass) + "_" + std::to_string(t.id);
        Json::Value object(Json::objectValue);
        if (asLinks) {
            const std::string link = "<a href='$NEWS_" + key + "'>" + EscapeHtmlText(t.title.str()) + "</a>";
            object["_ID"] = JsonText(link);
            object["_T"] = JsonText(link);
        } else {
            object["_ID"] = key;
            object["_T"] = JsonText(t.title);
        }
        object["_D"] = JsonText(t.date);
        object["_F"] = t.flag == 1 ? "1" : "0";
        array.append(std::move(object));
        ++taken;
    }
    return JsonArrayText(array);
}

AnsiString GetNewsTitlesText(short newsClass, int maxCount)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> titles = TitlesOf(newsClass, false);
    std::string text;
    int taken = 0;
    for (const CLSNewsTitlesData& t : titles) {
        if (maxCount > 0 && taken == maxCount)
            break;
        text += t.title.str();
        ++taken;
    }
    return AnsiString(std::move(text));
}

AnsiString GetNewsDetailJson(short newsClass, int newsId, char& archiveFlag, bool asJson)
{
    MAIN_THREAD_ONLY();
    const std::optional<CLSNewsTitlesData> item = KSVar.FindNewsTitle(
        static_cast<uint32_t>(static_cast<uint16_t>(newsClass)), static_cast<uint32_t>(newsId));
    if (!item)
        return asJson ? AnsiString("''") : AnsiString();
    archiveFlag = static_cast<char>(item->hasArchive);
    if (!asJson)
        return item->content;
    Json::Value array(Json::arrayValue);
    array.append(DetailObject(*item));
    return JsonArrayText(array);
}

AnsiString GetLatestNewsDetailJson(short newsClass, AnsiString& newsIdText)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> first = TitlesOf(newsClass, true);
    if (first.empty())
        return "''";
    Json::Value array(Json::arrayValue);
    array.append(DetailObject(first.front()));
    newsIdText = AnsiString::FromInt(first.front().id);
    return JsonArrayText(array);
}
