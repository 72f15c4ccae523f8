#pragma once
// Showing the small modal web dialogs of the program: made just before,
// shown with ShowModal, freed just after.
//
// A borderless dialog has no close control of its own: only its page can
// close it. So one whose page file is missing is never shown (it would block
// the program with nothing to press); a log line names the file instead.
//
// Main thread only.

#include <memory>

#include "webforms/WebPageForm.h"

// The text of the log line for a dialog whose page file is missing.
AnsiString MissingPageLogText(const TWebPageForm& form);

// Loads the dialog's page (its FormCreate) and shows it modally. A
// borderless dialog whose page file is missing is neither loaded nor shown:
// the log line is posted and false comes back. Returns whether the dialog
// was shown.
bool ShowPageDialogModal(TWebPageForm& form);
