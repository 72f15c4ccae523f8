#include "shell/WebFormTable.h"

const TWebFormSpec* FindWebForm(std::string_view formName)
{
    for (const TWebFormSpec& spec : kWebForms)
        if (formName == spec.formName)
            return &spec;
    return nullptr;
}
