#pragma once
// The program's exception classes, named as the exception report names them,
// and the application's exception hook: a report in the log and a two-line
// summary on the console for every exception that escapes a message handler,
// after which the loop goes on.
//
// A memory fault is a signal, not an exception: the program does not go on
// after one.

#include <stdexcept>
#include <string>

#include "platform/AnsiString.h"

// The base of the program's own exceptions; what() is the message.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#define VELMORA_EXCEPTION_CLASS(name)         \
    class name : public Exception {           \
    public:                                   \
        using Exception::Exception;           \
    };
VELMORA_EXCEPTION_CLASS(EAbort)
VELMORA_EXCEPTION_CLASS(EDivByZero)
VELMORA_EXCEPTION_CLASS(EAccessViolation)
VELMORA_EXCEPTION_CLASS(EBitsError)
VELMORA_EXCEPTION_CLASS(EComponentError)
VELMORA_EXCEPTION_CLASS(EConvertError)
VELMORA_EXCEPTION_CLASS(EDatabaseError)
VELMORA_EXCEPTION_CLASS(EDBEditError)
VELMORA_EXCEPTION_CLASS(EExternalException)
VELMORA_EXCEPTION_CLASS(EInOutError)
VELMORA_EXCEPTION_CLASS(EIntOverflow)
VELMORA_EXCEPTION_CLASS(EInvalidCast)
VELMORA_EXCEPTION_CLASS(EInvalidGraphic)
VELMORA_EXCEPTION_CLASS(EInvalidOperation)
VELMORA_EXCEPTION_CLASS(EInvalidPointer)
VELMORA_EXCEPTION_CLASS(EMenuError)
VELMORA_EXCEPTION_CLASS(EOleCtrlError)
VELMORA_EXCEPTION_CLASS(EOleError)
VELMORA_EXCEPTION_CLASS(EPrinterError)
VELMORA_EXCEPTION_CLASS(EPropertyError)
VELMORA_EXCEPTION_CLASS(ERangeError)
VELMORA_EXCEPTION_CLASS(ERegistryException)
VELMORA_EXCEPTION_CLASS(EStackOverflow)
VELMORA_EXCEPTION_CLASS(EZeroDivide)
// A file that cannot be opened. Derived from one of the described classes,
// yet described as unknown: only exact names match.
class EFOpenError : public EInOutError {
public:
    using EInOutError::EInOutError;
};
#undef VELMORA_EXCEPTION_CLASS

// The Chinese description of an exception class name in upper case
// ("ECONVERTERROR"), compared exactly; "未知错误" for any other. Any thread.
AnsiString ExceptionClassText(const AnsiString& upperName);

// What the hook makes of one exception.
struct TAppExceptionReport {
    AnsiString name;          // the class name
    AnsiString report;        // "" when the message is empty (nothing logged)
    AnsiString consoleLines;  // "ClassName = ...(...)\nMessage = ...\n"
};
// The report of e at the local time now ("yyyy-mm-dd hh:mm:ss"). Any thread.
TAppExceptionReport BuildAppExceptionReport(const std::exception& e);

// The hook: the arrow cursor, the report posted as a log notice (colour 12,
// wParam 6) when the message is not empty, the two lines on the console.
// Never throws. Main thread only.
void OnAppException(const std::exception& e);
