#pragma once
// The test's side of the probe: real processes started with an environment
// of the test's choosing, and the probe's line protocol over a Unix socket
// the test listens on (see README.md for the commands).
//
// Everything waits by running GLib's default main context of the test
// process until the event it waits for has come: a reply line, a line of a
// process's output, a process's end. Each wait has a generous limit that
// only keeps a broken program from hanging the test; nothing is timed.
//
// Main thread of the test only. Texts are UTF-8.

#include <json/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/PumpUntil.h"

// Limits, in milliseconds of real time: only failures ever reach them.
constexpr unsigned kProbeReplyLimitMs = 120000;
constexpr unsigned kProbeStartLimitMs = 180000;

// The waits below, and the tests' own, run the loop through PumpUntil of
// platform/tests/PumpUntil.h.

// A program started as a real process. Ending the object kills (SIGKILL) a
// process still running and reaps it.
class TestProcess {
public:
    struct Options {
        std::vector<std::string> argv;  // argv[0] is the program's path
        // Set in the child's environment (on top of the test's own); a value
        // of "\x01unset" removes the variable.
        std::vector<std::pair<std::string, std::string>> env;
        std::string cwd;          // "" for the test's own
        bool pipeStdin = false;   // WriteLine feeds its standard input
        bool pipeStdout = false;  // ReadLine reads its standard output
    };
    static constexpr const char* kUnset = "\x01unset";

    explicit TestProcess(const Options& options);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // Whether the process was started; Failure() says why not.
    bool Started() const;
    const std::string& Failure() const;
    // The next line of standard output without its end; false at its end or
    // when none came within limitMs.
    bool ReadLine(std::string* line, unsigned limitMs = kProbeReplyLimitMs);
    // Writes line and a newline to standard input; false when it is closed.
    bool WriteLine(const std::string& line);
    // Waits for the process to end; false when it still runs after limitMs.
    bool WaitExit(unsigned limitMs = kProbeReplyLimitMs);
    bool Exited() const;
    // The exit code (-1 when it ended by a signal or runs still) and the
    // signal that ended it (0 for none).
    int ExitCode() const;
    int TermSignal() const;
    // Sends SIGKILL (nothing once it has ended).
    void Kill();
    void SendSignal(int signal);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// One reply of the probe: "ok <json>" or "error <why>".
struct ProbeReply {
    bool ok = false;
    std::string text;  // what follows "ok " or "error "
    Json::Value json;  // text parsed, for an ok reply (null otherwise)
    explicit operator bool() const { return ok; }
};

// A rectangle on the screen, as the probe reports them.
struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
    int CenterX() const { return left + width / 2; }
    int CenterY() const { return top + height / 2; }
    static ScreenRect From(const Json::Value& v);
};

class ProbeClient {
public:
    // Listens on a socket of its own under folder (a folder the test owns).
    explicit ProbeClient(const std::string& folder);
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    const std::string& SocketPath() const;
    // Starts program (a velmora_probed copy) with VELMORA_PROBE naming this
    // client's socket, then waits for it to connect and greet. The process
    // is returned even when it did not connect (Connected() says).
    std::unique_ptr<TestProcess> Start(TestProcess::Options options, unsigned limitMs = kProbeStartLimitMs);
    // Waits for the next program to connect (after a restart, say).
    bool Accept(unsigned limitMs = kProbeStartLimitMs);
    bool Connected() const;

    // Sends one command line and waits for its reply; a closed connection or
    // the limit give an error reply ("connection closed", "no reply").
    ProbeReply Command(const std::string& line, unsigned limitMs = kProbeReplyLimitMs);

    // --- The commands, one call each (see README.md) ---
    ProbeReply Forms() { return Command("forms"); }
    ProbeReply Controls(const std::string& form) { return Command("controls " + form); }
    ProbeReply Control(const std::string& form, const std::string& name)
    {
        return Command("control " + form + " " + name);
    }
    ProbeReply WaitForm(const std::string& form, const std::string& state = "shown")
    {
        return Command("wait-form " + form + " " + state);
    }
    ProbeReply WaitControl(const std::string& form, const std::string& name, const std::string& state = "shown")
    {
        return Command("wait-control " + form + " " + state + " " + name);
    }
    ProbeReply View(const std::string& form) { return Command("view " + form); }
    ProbeReply WaitView(const std::string& form) { return Command("wait-view " + form); }
    // body is an async function's body; its return value is the reply.
    ProbeReply Js(const std::string& form, const std::string& body) { return Command("js " + form + " " + body); }
    // The element's place on the screen and its state; json null when the
    // page has no such element.
    ProbeReply Element(const std::string& form, const std::string& selector)
    {
        return Command("element " + form + " " + selector);
    }
    ProbeReply Windows() { return Command("windows"); }
    ProbeReply Widgets(const std::string& title) { return Command("widgets " + title); }
    ProbeReply WaitWindow(const std::string& title, const std::string& state = "shown")
    {
        return Command("wait-window " + state + " " + title);
    }
    // Waits for a shown widget of any window whose text is text (a box's
    // button, a menu item, a label) to be shown or hidden; the reply
    // carries its place (null once hidden).
    ProbeReply WaitWidget(const std::string& text, const std::string& state = "shown")
    {
        return Command("wait-widget " + state + " " + text);
    }
    ProbeReply ShotForm(const std::string& form, const std::string& path)
    {
        return Command("shot-form " + form + " " + path);
    }
    ProbeReply ShotView(const std::string& form, const std::string& path)
    {
        return Command("shot-view " + form + " " + path);
    }
    ProbeReply ShotScreen(const std::string& path) { return Command("shot-screen " + path); }
    // "start" or "read" (see README.md).
    ProbeReply Heartbeat(const std::string& what) { return Command("heartbeat " + what); }
    ProbeReply Malloc() { return Command("malloc"); }

    // --- Built on the commands ---
    // Waits until the expression (a function body whose truthy return
    // ends the wait) holds in the form's shown page; re-checked on every
    // change of the document and every input, focus, click and key event,
    // and again on a new document. A condition that can turn true without
    // any of these (a script's variable, a timer) is not for this wait.
    // The reply carries the returned value.
    ProbeReply WaitPage(const std::string& form, const std::string& body, unsigned limitMs = kProbeReplyLimitMs);
    // Waits for an element matching selector to be shown in the form's page.
    ProbeReply WaitElement(const std::string& form, const std::string& selector, unsigned limitMs = kProbeReplyLimitMs);
    // The shown top-level GTK widget of the window titled title whose text is
    // text (a box's button, a menu item); its place, or false.
    bool FindWidget(const std::string& title, const std::string& text, ScreenRect* place);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A JavaScript string literal of utf8 text, for the test's own scripts.
std::string JsQuote(const std::string& utf8);

// A file's bytes as the program left them ("" when missing), and bytes put
// into a file whole, for the walks' checks and fixtures; false when not
// written.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
