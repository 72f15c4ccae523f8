/*
 * Carries a skin change to the web pages in two ways: a script run in a page on show, and a small
 * script file of two variables for later loads. The steps registered beforehand decide which page
 * counts as shown. The stored skin id is only read during a change; saving a new one is a separate
 * call.
 */
#include "pages/PageSkin.h"

#include <string>
#include <utility>

#include "libs/qcommon/CCommonHelper.h"
#include "platform/EventLoop.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "webforms/PageFolder.h"
#include "webforms/ProgramConf.h"

// Rows must stay in the order of TSkinPage: one index picks both the registered step here and the
// file name and script of its row.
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

void CPageSkin::SetSkinStep(TSkinPage page, TPageSkinStep step)
{
    MAIN_THREAD_ONLY();
    // kSkinPageCount itself is refused too, being one past the last slot.
    if (page >= 0 && page < kSkinPageCount)
        m_skinSteps[page] = std::move(step);
}

AnsiString CPageSkin::ApplySkinToPages(AnsiString skinId, AnsiString skinTitle, bool applyToPages)
{
    MAIN_THREAD_ONLY();
    const AnsiString stored = GetDefaultSkin();
    const std::string file = PageFolder() + "js/JVelConfig.js";
    if (applyToPages) {
        for (int i = 0; i < kSkinPageCount; ++i) {
            const TPageSkinStep& step = m_skinSteps[i];
            // Both functions are tested before use because calling an empty std::function throws.
            if (!step.IsShown || !step.Apply || !step.IsShown())
                continue;
            // For spCzcl with id black and title T the script is
            // freeChart();freePie();SetStyle('black','T','VelCzcl.html'); so the old charts go
            // before the style changes.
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
    // The id read at the start, not skinId, even when the file could not be written.
    return stored;
}

AnsiString GetDefaultSkin() { return ReadConf(ConfDat::DefaultSkin); }

void SetDefaultSkin(AnsiString skinId) { WriteConf(ConfDat::DefaultSkin, skinId); }
