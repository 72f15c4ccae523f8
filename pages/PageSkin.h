#pragma once
// CPageSkin: a skin change as the pages see it: the first shown page of a
// fixed order takes the new skin, and js/JVelConfig.js names it for the
// pages loaded later. The frames, the server-status window and the return
// curve are the skin command's to change, before it calls here.
//
// Thread: main thread only. Owner: the program's one application helper
// (pages/Apphelper.h). The pages' steps are registered by the main window
// while its pages exist. A file that cannot be written is not reported.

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

class CPageSkin {
public:
    CPageSkin() = default;
    CPageSkin(const CPageSkin&) = delete;
    CPageSkin& operator=(const CPageSkin&) = delete;

    // Returns the skin id conf.dat held when called. With applyToPages the
    // first shown page of kSkinPages gets "SetStyle(skinId, skinTitle, page
    // file)" after its script before. Then
    // js/JVelConfig.js (UTF-16LE with a byte-order mark) is written: with a
    // skin id, anew with that id and title; without one, only when missing,
    // with the stored id and an empty title. A file that cannot be written
    // is not reported.
    AnsiString ApplySkinToPages(AnsiString skinId, AnsiString skinTitle, bool applyToPages);

    // Registers (or, with an empty step, removes) a page's part in a skin
    // change.
    void SetSkinStep(TSkinPage page, TPageSkinStep step);

private:
    std::array<TPageSkinStep, kSkinPageCount> m_skinSteps;
};

// conf.dat [SYSTEM] DefaultSkin, default "black" (the file opened afresh).
AnsiString GetDefaultSkin();
void SetDefaultSkin(AnsiString skinId);
