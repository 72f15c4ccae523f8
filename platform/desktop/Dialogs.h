#pragma once
// Message boxes and the file-open chooser. Each runs a nested
// message loop while open (other messages and timers go on) and returns the
// answer. The headless back end answers from the test's script and records
// every request. Texts are GBK. Main thread only.

#include <string>

#include "platform/PlatformExport.h"

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTIMEOUT = 32000;

// One box as the back end receives it. Buttons are labelled 确定 (OK), 是
// (Yes), 否 (No), 取消 (Cancel).
struct TMessageBoxRequest {
    std::string text;
    std::string caption;  // "" shows no caption
    unsigned flags = MB_OK;
    unsigned timeoutMs = 0;  // 0: waits for the user
    friend bool operator==(const TMessageBoxRequest&, const TMessageBoxRequest&) = default;
};

// Shows the box and returns the button pressed (IDOK, IDCANCEL, IDYES,
// IDNO); closing the box without a button answers IDCANCEL for boxes with a
// Cancel button, IDNO for Yes/No and IDOK otherwise.
PLATFORM_EXPORT int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
// As MessageBox, but the box closes by itself after timeoutMs and then
// answers IDTIMEOUT.
PLATFORM_EXPORT int MessageBoxTimeout(
    const std::string& text, const std::string& caption, unsigned flags, unsigned timeoutMs);
// ShowMessage, an OK box with the application's title as caption, is
// declared beside the application in Forms.h.

// The file-open chooser.
class PLATFORM_EXPORT TOpenDialog {
public:
    std::string Title;
    // "Description|*.ext;*.ext2|Other|*.*", pairs separated by "|".
    std::string Filter;
    std::string InitialDir;
    // The chosen file after Execute answered true.
    std::string FileName;
    // Shows the chooser; true when a file was chosen.
    bool Execute();
};
