/*
 * Turns an escaped exception into a log report and console lines. OnAppException has
 * BuildAppExceptionReport prepare all the text first, then does the logging and printing itself,
 * so the builder can be used without touching the cursor, log or console.
 */
#include "shell/AppException.h"

#include <array>
#include <cstdio>
#include <utility>

#include "foundation/CSmartLog.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/desktop/Forms.h"

namespace {

// Keys must be in upper case, because callers pass the name through UpperCase and the comparison
// is exact. The size is part of the type: a further entry does not compile until 24 is raised.
const std::array<std::pair<const char*, const char*>, 24> kClassTexts = {{
    {"EABORT", "不显示错误消息框，终止事件序列"},
    {"EDIVBYZERO", "整数零除错误"},
    {"EACCESSVIOLATION", "内存访问错误"},
    {"EBITSERROR", "阻止对布尔型数组无效访问错误"},
    {"ECOMPONENTERROR", "注册或重命名组件错误"},
    {"ECONVERTERROR", "对象转换错误"},
    {"EDATABASEERROR", "数据库访问错误"},
    {"EDBEDITERROR", "与指定模式不兼容错误"},
    {"EEXTERNALEXCEPTION", "未识别异常代码"},
    {"EINOUTERROR", "文件输入输出错误"},
    {"EINTOVERFLOW", "寄存器溢出"},
    {"EINVALIDCAST", "非法类型转换错误"},
    {"EINVALIDGRAPHIC", "访问非法图形文件格式错误"},
    {"EINVALIDOPERATION", "组件非法操作错误"},
    {"EINVALIDPOINTER", "非法指针操作"},
    {"EMENUERROR", "菜单错误"},
    {"EOLECTRLERROR", "ActiveX控件错误"},
    {"EOLEERROR", "OLE自动化错误"},
    {"EPRINTERERROR", "打印错误"},
    {"EPROPERTYERROR", "属性值错误"},
    {"ERANGEERROR", "整型数溢出"},
    {"EREGISTRYEXCEPTION", "注册表错误"},
    {"ESTACKOVERFLOW", "堆栈错误"},
    {"EZERODIVIDE", "浮点零除错误"},
}};

const char* const kContinuable = "The program raised continuable exception and still can continue to operate.";
const char* const kNoncontinuable = "The program raised noncontinuable exception and will be closed.";

}  // namespace

AnsiString ExceptionClassText(const AnsiString& upperName)
{
    for (const auto& [name, text] : kClassTexts)
        if (upperName == name)
            return text;
    return "未知错误";
}

TAppExceptionReport BuildAppExceptionReport(const std::exception& e)
{
    TAppExceptionReport out;
    out.name = ExceptionClassName(e);
    // A null what() counts as an empty message, which leaves the report empty while the console
    // lines are still built.
    const AnsiString message = e.what() != nullptr ? e.what() : "";
    // The verdict depends on the class name alone; even EStackOverflow gets the continuable text.
    const char* verdict = out.name.UpperCase() == "EACCESSVIOLATION" ? kNoncontinuable : kContinuable;
    if (!message.IsEmpty()) {
        const TSystemTime now = GetLocalTime();
        // The zero-padded stamp normally takes 19 characters and a terminator; snprintf cuts off
        // whatever would exceed the buffer.
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
            now.wHour, now.wMinute, now.wSecond);
        out.report = AnsiString("应用程序发生了错误.\n") + message + "\n" + out.name + "\n" + verdict + "\n" +
            "错误发生时间:" + stamp;
    }
    // An EConvertError with message "x" gives "ClassName = EConvertError(对象转换错误)" and then
    // "Message = x", each ended by a newline.
    out.consoleLines = AnsiString("ClassName = ") + out.name + "(" + ExceptionClassText(out.name.UpperCase()) + ")\n" +
        "Message = " + message + "\n";
    return out;
}

void OnAppException(const std::exception& e)
{
    MAIN_THREAD_ONLY();
    try {
        const TAppExceptionReport r = BuildAppExceptionReport(e);
        // An exception without a message leaves the cursor and log alone but still reaches the
        // console.
        if (!r.report.IsEmpty()) {
            Screen->SetCursor(crArrow);
            PostLogMessage(r.report, 12, 0, 0, 6, 0);
        }
        ConsoleWrite(r.consoleLines.str());
    } catch (...) {
        // The hook raises nothing: a report that cannot be built is lost.
    }
}
