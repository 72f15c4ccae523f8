#pragma once
// Message boxes and the file-open chooser. Each runs a nested
// message loop while open (other messages and timers go on) and returns the
// answer. The headless back end answers from the test's script and records
// every request. Texts are GBK. Main thread only.

#include <string>
#include <vector>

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

// Shows the box over the active form (Application->ActiveForm: centred on
// it and owned by it), with every form of the program kept from input until
// it closes, and returns the button pressed (IDOK, IDCANCEL, IDYES,
// IDNO); closing the box without a button answers IDCANCEL for boxes with a
// Cancel button, IDNO for Yes/No and IDOK otherwise.
PLATFORM_EXPORT int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
// As MessageBox, but the box closes by itself after timeoutMs and then
// answers IDTIMEOUT.
PLATFORM_EXPORT int MessageBoxTimeout(
    const std::string& text, const std::string& caption, unsigned flags, unsigned timeoutMs);
// Closes every box open now as if it were closed without a button: each
// MessageBox call returns that answer as its loop unwinds, innermost first.
// Boxes of the headless back end never stay open, so there it does nothing.
PLATFORM_EXPORT void CloseMessageBoxes();
// ShowMessage, an OK box with the application's title as caption, is
// declared beside the application in Forms.h.

// One pair of TOpenDialog::Filter as the chooser offers it.
struct TFileFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.exe", "*.*", ...
    bool executables = false;           // also lists every executable file
    friend bool operator==(const TFileFilter&, const TFileFilter&) = default;
};

// The file-open chooser. Paths are GBK.
class PLATFORM_EXPORT TOpenDialog {
public:
    std::string Title;
    // "Description|*.ext;*.ext2|Other|*.*", pairs separated by "|".
    std::string Filter;
    // The 1-based numbers of the pairs of Filter that list, besides the
    // files their patterns match, every executable file: programs here
    // seldom end in ".exe". Empty: patterns only.
    std::vector<int> ExecutableFilters;
    std::string InitialDir;
    // The chosen file after Execute answered true.
    std::string FileName;
    // Shows the chooser with the first filter selected, over the active form
    // when there is one and with the program's forms kept from input until
    // it closes; true when a file was chosen.
    bool Execute();

    // The pairs of Filter in order (a trailing description without patterns
    // is dropped), each marked as ExecutableFilters says.
    std::vector<TFileFilter> Filters() const;
    // Whether filter number `filter` (1-based) lists the file at path: its
    // name (the text after the last "/") matches one of the filter's
    // patterns, where "*" stands for any characters, "?" for one character
    // (a GBK character counts as one), ASCII letters match either case and
    // "*.*" matches every name; or the filter lists executables and
    // IsExecutableFile(path). False for a filter number that does not
    // exist. Every back end lists by this rule.
    bool FilterLists(int filter, const std::string& path) const;
};

// Whether path (GBK) names a regular file, links followed, that this process
// may execute. False for folders, missing files and a path that cannot be
// converted for the system. Any thread.
PLATFORM_EXPORT bool IsExecutableFile(const std::string& path);
