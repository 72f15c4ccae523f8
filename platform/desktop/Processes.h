#pragma once
// Child processes and the shell's "open": start a program with arguments and
// a working folder, ask whether it still runs, end it hard, copy a file, and
// open a path or URL with what the desktop uses for it. Errors carry the
// system's own text. Main thread only (the child table is not guarded).
//
// Paths and arguments are GBK texts (see platform/Files.h): they reach the
// system and the child as UTF-8, and one that is not GBK fails its call.

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"

// One started child. Destroying the object neither ends nor waits for the
// child.
class PLATFORM_EXPORT TChildProcess {
public:
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Starts file (a path, or a bare name searched along PATH) with args (not
    // counting the program's own name) in workingFolder ("" keeps ours).
    // Returns nullptr and sets *error to the system's text when the program
    // cannot be started.
    static std::unique_ptr<TChildProcess> Start(const std::string& file, const std::vector<std::string>& args,
        const std::string& workingFolder, std::string* error);

    int Pid() const { return m_pid; }
    // Whether the child has not ended yet; an ended child is reaped here and
    // its status kept.
    bool Running();
    // Waits until the child has ended by itself, reaps it and returns its
    // exit code (as ExitCode); returns at once for a child already reaped.
    // Blocks the calling thread for as long as the child runs: for tests and
    // for children known to be ending, never on a running event loop.
    int WaitForEnd();
    // Ends the child at once (SIGKILL) unless it has ended already, then
    // reaps it. A pid once reaped is never signalled again, since the system
    // may have given it to another process. Returns false when the child had
    // already ended.
    bool Terminate();
    // The exit code of an ended child (128 + signal when killed); -1 while it
    // runs.
    int ExitCode() const { return m_exitCode; }
    // Gives the child up: the event loop reaps it when it ends, so that a
    // child nobody watches leaves no zombie. The object must not be used
    // afterwards except to destroy it.
    void Detach();

private:
    explicit TChildProcess(int pid) : m_pid(pid) { }
    void Reaped(int status);
    // Blocks until the child, not reaped yet, has ended, and reaps it.
    void ReapWhenEnded();

    int m_pid;
    bool m_reaped = false;
    int m_exitCode = -1;
};

// path made absolute against this process's working folder, so that the
// file a caller looked at is the file a start runs: a bare name given to
// Start is searched along PATH instead. An absolute path, and "", come back
// as they are; "" also when the working folder cannot be named in GBK.
PLATFORM_EXPORT std::string AbsolutePath(const std::string& path);

// Finds a top-level window of any program on the display whose caption is
// exactly caption (GBK), shows it if it is hidden or minimised and asks the
// window system to bring it to the front and give it the focus; a shown
// window is preferred to a hidden one. Returns false, and does nothing,
// when no such window exists or there is no display.
PLATFORM_EXPORT bool RaiseWindowByCaption(const std::string& caption);

// Splits a Windows-style parameters text into arguments: blanks separate,
// double quotes group (and are dropped), "" inside quotes is one quote.
PLATFORM_EXPORT std::vector<std::string> SplitParameters(const std::string& parameters);

// Copies source to target. With failIfExists an existing target is an error.
// Returns false and sets *error (when given) on failure; target is written
// completely or not at all.
PLATFORM_EXPORT bool CopyFile(
    const std::string& source, const std::string& target, bool failIfExists, std::string* error = nullptr);

// Whether target reads as a URL (a scheme of two or more letters and ":").
PLATFORM_EXPORT bool IsUrl(const std::string& target);
// The URL with every byte outside printable ASCII percent-encoded after the
// GBK text was turned into UTF-8 (escapes already in it stay). Throws
// TextConversionError for a text that is not GBK.
PLATFORM_EXPORT std::string EncodeUrlForDesktop(const std::string& gbkUrl);

// "Opens" target (GBK) as the desktop would: an executable file is started
// with the parameters text; a URL (EncodeUrlForDesktop) or any other path is
// handed to the desktop's opener. Returns false and sets *error on failure
// to start; what the opener then does is not waited for (the child is
// detached).
PLATFORM_EXPORT bool ShellOpen(const std::string& target, const std::string& parameters, std::string* error = nullptr);
// The opener program ShellOpen hands URLs and documents to ("xdg-open" unless
// set); tests put a recorder in its place.
PLATFORM_EXPORT void SetShellOpener(const std::string& program);
