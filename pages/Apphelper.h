#pragma once
// The application helper: the program's one object that gathers what the
// pages and the program's frames share below the shell, each part with one
// concern and its own header:
//   - TNewsListOffsets (pages/NewsLists.h): the slice of each news title
//     list the pages last asked for;
//   - CHelperPrograms (pages/HelperPrograms.h): the updater, survey and
//     password-recovery programs in a process slot each;
//   - CPageSkin (pages/PageSkin.h): a skin change reaching the status
//     window, the curve and the shown page, and js/JVelConfig.js.
// The helper adds only the attachment of the program above, which lends the
// curve to the skin change; the callers hand the outside programs their
// user.
//
// Thread: main thread only (the helper programs' copy worker aside, see
// pages/HelperPrograms.h). Owner: the global AppHelper, ended at the
// process's end (which joins that worker and ends the programs it started).

#include "pages/AttachScope.h"
#include "pages/HelperPrograms.h"
#include "pages/NewsLists.h"
#include "pages/PageSkin.h"

// What the helper asks of the program above the pages: the return curve for
// a skin change.
// Thread: main thread only. Owner: the main window's login controller
// implements it and is attached to the helper for the window's life (a
// TAppHelperProgramScope the window holds); with none attached there is no
// curve to rebuild.
class IAppHelperProgram : public ICurveRebuild {
};

class CAppHelper : public TNewsListOffsets, public CHelperPrograms, public CPageSkin {
public:
    // Attaches program (null: none) as the skin change's curve, and returns
    // the one attached before; program must stay until it is taken back.
    // Through TAppHelperProgramScope only.
    IAppHelperProgram* AttachProgram(IAppHelperProgram* program);

private:
    IAppHelperProgram* m_program = nullptr;
};

using TAppHelperProgramScope = TAttachScope<CAppHelper, IAppHelperProgram, &CAppHelper::AttachProgram>;
using TStatusWindowSkinScope = TAttachScope<CPageSkin, IStatusWindowSkin, &CPageSkin::AttachStatusWindow>;

// The one helper of the program.
extern CAppHelper AppHelper;

// The start-up's hook for the model's save step: ends the updater, then the
// survey program; a start of either still waiting for its copy is dropped.
void StopHelperPrograms();
