#pragma once
// The application helper: the program's one object that gathers what the
// pages and the program's frames share below the shell, each part with one
// concern and its own header:
//   - TNewsListOffsets (pages/NewsLists.h): the slice of each news title
//     list the pages last asked for;
//   - CHelperPrograms (pages/HelperPrograms.h): the updater, survey and
//     password-recovery programs in a process slot each;
//   - CPageSkin (pages/PageSkin.h): a skin change reaching the shown page,
//     and js/JVelConfig.js.
// The helper adds nothing of its own; the callers hand the outside programs
// their user.
//
// Thread: main thread only (the helper programs' copy worker aside, see
// pages/HelperPrograms.h). Owner: the global AppHelper, ended at the
// process's end (which joins that worker and ends the programs it started).

#include "pages/HelperPrograms.h"
#include "pages/NewsLists.h"
#include "pages/PageSkin.h"

class CAppHelper : public TNewsListOffsets, public CHelperPrograms, public CPageSkin { };

// The one helper of the program.
extern CAppHelper AppHelper;

// The start-up's hook for the model's save step: ends the updater, then the
// survey program; a start of either still waiting for its copy is dropped.
void StopHelperPrograms();
