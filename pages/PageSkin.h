#pragma once
// CPageSkin: a skin change as the parts below the program's frames see it:
// the server-status window, the return curve and the first shown page of a
// fixed order take the new skin, and js/JVelConfig.js names it for the pages
// loaded later.
//
// Thread: main thread only. Owner: the program's one application helper
// (pages/Apphelper.h). The pages' steps are registered by the main window
// while its pages exist; the status window and the curve are attached by
// their owners through scopes. A file that cannot be written is not
// reported.

#include <array>
#include <functional>

#include "platform/AnsiString.h"

// The pages a skin change asks, in this order; the first that is shown gets
// the new style.
enum TSkinPage {
    spJrsd,
    spDjbg,
    spLsch,
    spHydt,
    spTzwd,
    spLcjl,
    spXxrs,
    spHdjlb,
    spCzcl,
    spGgxq,
    spZcglq,
    kSkinPageCount
};

struct TSkinPageRow {
    const char* pageFile;
    // Run in the page before "SetStyle" (the charts that must be drawn anew).
    const char* scriptBefore;
};
extern const std::array<TSkinPageRow, kSkinPageCount> kSkinPages;

// One page's part in a skin change, registered by the page's form.
struct TPageSkinStep {
    // Whether the form exists and its page panel is visible now.
    std::function<bool()> IsShown;
    // Runs script (the row's script before, then the SetStyle call) in the
    // page's document, then whatever the page does after it (a chart drawn
    // anew, the page's data loaded again).
    std::function<void(const AnsiString& script)> Apply;
};

// The server-status window's part in a skin change: it loads the skin
// conf.dat names now and lays out its caption.
// Thread: main thread only. Owner: the shell's server-status window
// implements it and is attached while it exists (a TStatusWindowSkinScope
// made and ended with the window); with none attached a skin change passes
// it by.
class IStatusWindowSkin {
public:
    virtual ~IStatusWindowSkin() = default;
    virtual void TakeStoredSkin() = 0;
};

// The return curve's part in a skin change.
// Thread: main thread only. Owner: the program above, attached while it
// lasts (pages/Apphelper.h); with none attached there is no curve to
// rebuild.
class ICurveRebuild {
public:
    virtual ~ICurveRebuild() = default;
    // The return curve is rebuilt (returns at once while a rebuild runs).
    virtual void RebuildCurve() = 0;
};

class CPageSkin {
public:
    CPageSkin() = default;
    CPageSkin(const CPageSkin&) = delete;
    CPageSkin& operator=(const CPageSkin&) = delete;

    // Returns the skin id conf.dat held when called. With applyToPages the
    // attached server-status window and the attached curve take the skin,
    // in that order, and the first shown page of kSkinPages gets
    // "SetStyle(skinId, skinTitle, page file)" after its script before. Then
    // js/JVelConfig.js (UTF-16LE with a byte-order mark) is written: with a
    // skin id, anew with that id and title; without one, only when missing,
    // with the stored id and an empty title. A file that cannot be written
    // is not reported.
    AnsiString ApplySkinToPages(AnsiString skinId, AnsiString skinTitle, bool applyToPages);

    // Registers (or, with an empty step, removes) a page's part in a skin
    // change.
    void SetSkinStep(TSkinPage page, TPageSkinStep step);
    // Attach window or curve (null: none) and return the one attached
    // before; what is attached must stay until it is taken back. Through a
    // scope only.
    IStatusWindowSkin* AttachStatusWindow(IStatusWindowSkin* window);
    ICurveRebuild* AttachCurve(ICurveRebuild* curve);

private:
    std::array<TPageSkinStep, kSkinPageCount> m_skinSteps;
    IStatusWindowSkin* m_statusWindow = nullptr;
    ICurveRebuild* m_curve = nullptr;
};

// conf.dat [SYSTEM] DefaultSkin, default "black" (the file opened afresh).
AnsiString GetDefaultSkin();
void SetDefaultSkin(AnsiString skinId);
