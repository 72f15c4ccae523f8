/*
 * Scans kWebForms for an exact, case-sensitive name, else returns null.
 */
#include "shell/WebFormTable.h"

const TWebFormRow* FindWebForm(std::string_view formName)
{
    for (const TWebFormRow& row : kWebForms)
        if (formName == row.formName)
            return &row;
    return nullptr;
}
