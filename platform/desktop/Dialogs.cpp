#include "platform/desktop/Dialogs.h"

#include "platform/desktop/Backend.h"

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return DesktopBackend().ShowMessageBox({text, caption, flags, 0});
}

int MessageBoxTimeout(const std::string& text, const std::string& caption, unsigned flags, unsigned timeoutMs)
{
    return DesktopBackend().ShowMessageBox({text, caption, flags, timeoutMs});
}

bool TOpenDialog::Execute() { return DesktopBackend().ExecuteOpenDialog(*this); }
