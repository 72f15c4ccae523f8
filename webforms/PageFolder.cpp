#include "webforms/PageFolder.h"

#include "libs/qcommon/CCommonHelper.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

std::string PageFolder() { return ProgramPath("L2Data\\html\\"); }

std::size_t PageFolderLength() { return PageFolder().size(); }

bool PageFileExists(const std::string& gbkPath)
{
    if (gbkPath.empty())
        return false;
    if (CCommonHelper::CheckFileExist(gbkPath))
        return true;
    // File calls that still take the system's own bytes find a GBK path only
    // under its UTF-8 name; the web view opens it by that name too.
    try {
        return CCommonHelper::CheckFileExist(GbkToUtf8(gbkPath));
    } catch (const TextConversionError&) {
        return false;
    }
}
