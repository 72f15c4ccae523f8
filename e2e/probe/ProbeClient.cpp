/*
 * Runs a child program and drives it over a Unix socket with a protocol of text lines. ProbeClient
 * listens first, then Start launches a TestProcess with the socket path in its environment and
 * accepts the connection the child makes. After that, Command sends one line and takes one line
 * back, and the page and widget helpers are built on such exchanges. Incoming data, child output
 * and exit are noted by GLib callbacks that fill queues and flags, and the waiting methods pass
 * PumpUntil a condition on those. State therefore changes only while the main context is being
 * run.
 */
#include "e2e/probe/ProbeClient.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <deque>

#include "platform/JsLiteral.h"

// The result carries its own quotes, so callers splice it into a script as a complete literal, as
// WaitElement does with its selector.
std::string JsQuote(const std::string& utf8) { return "'" + EscapeJsString(utf8, TJsTextEncoding::Utf8) + "'"; }

// An unreadable file and an empty one both give an empty string. The length is passed on
// explicitly, so zero bytes inside the file survive.
std::string ReadFileBytes(const std::string& path)
{
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &bytes, &length, nullptr))
        return {};
    std::string out(bytes, length);
    g_free(bytes);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    return g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// Absent members count as 0, and a value that is not an object gives a default ScreenRect, so a
// partial answer needs no check beforehand.
ScreenRect ScreenRect::From(const Json::Value& v)
{
    ScreenRect r;
    if (!v.isObject())
        return r;
    r.left = v.get("left", 0).asInt();
    r.top = v.get("top", 0).asInt();
    r.width = v.get("width", 0).asInt();
    r.height = v.get("height", 0).asInt();
    return r;
}

// ---- TestProcess ----

struct TestProcess::Impl {
    GSubprocess* process = nullptr;
    std::string failure;
    bool exited = false;
    GDataInputStream* out = nullptr;
    std::deque<std::string> lines;
    bool outEnded = false;
    // A GInputStream allows one pending operation at a time; this flag keeps ReadMore from
    // starting a second.
    bool reading = false;
    // Shared with callbacks that may come after the object is gone.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

    // Keeps one line read in flight: each finished line is queued and starts the next read, so
    // output is collected whenever the main context runs, not just during ReadLine.
    void ReadMore()
    {
        if (out == nullptr || reading || outEnded)
            return;
        reading = true;
        // The C callback can carry only a raw pointer, so a heap copy of the shared pointer
        // travels with it. The callback takes it into a unique_ptr, which frees it on every path.
        auto* holder = new std::shared_ptr<Impl*>(self);
        g_data_input_stream_read_line_async(
            out, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Impl*>> holder(static_cast<std::shared_ptr<Impl*>*>(data));
                gsize length = 0;
                // The finish call comes before the check for a vanished object, because the line
                // it returns must be freed either way.
                char* line =
                    g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
                Impl* impl = **holder;
                if (impl == nullptr) {
                    g_free(line);
                    return;
                }
                impl->reading = false;
                // A null line means end of stream or a read error; both end the reading for good.
                if (line == nullptr) {
                    impl->outEnded = true;
                    return;
                }
                impl->lines.emplace_back(line, length);
                g_free(line);
                impl->ReadMore();
            },
            holder);
    }
};

// A failed launch does not throw: process stays null, Failure() holds the message, and the other
// methods treat that state as a process that has already ended.
TestProcess::TestProcess(const Options& options) : m(std::make_unique<Impl>())
{
    GSubprocessFlags flags = G_SUBPROCESS_FLAGS_NONE;
    if (options.pipeStdin)
        flags = GSubprocessFlags(flags | G_SUBPROCESS_FLAGS_STDIN_PIPE);
    if (options.pipeStdout)
        flags = GSubprocessFlags(flags | G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    for (const auto& [name, value] : options.env) {
        if (value == kUnset)
            g_subprocess_launcher_unsetenv(launcher, name.c_str());
        else
            g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    }
    if (!options.cwd.empty())
        g_subprocess_launcher_set_cwd(launcher, options.cwd.c_str());
    std::vector<const char*> argv;
    for (const std::string& a : options.argv)
        argv.push_back(a.c_str());
    // The launcher expects a null-terminated array. Its pointers borrow from options.argv, which
    // outlives the spawn call.
    argv.push_back(nullptr);
    GError* error = nullptr;
    m->process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (m->process == nullptr) {
        m->failure = error != nullptr ? error->message : "cannot start";
        g_clear_error(&error);
        return;
    }
    // The exit is noted by a callback, so exited turns true only once the main context has run
    // after the child ended.
    auto* holder = new std::shared_ptr<Impl*>(m->self);
    g_subprocess_wait_async(
        m->process, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            std::unique_ptr<std::shared_ptr<Impl*>> holder(static_cast<std::shared_ptr<Impl*>*>(data));
            if (Impl* impl = **holder)
                impl->exited = true;
        },
        holder);
    if (options.pipeStdout) {
        m->out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m->process));
        m->ReadMore();
    }
}

// A child still running is killed and its exit awaited for a limited time. Clearing the shared
// pointer then turns callbacks that arrive later into no-ops, which is why it must happen before
// Impl is destroyed.
TestProcess::~TestProcess()
{
    if (m->process != nullptr && !m->exited) {
        g_subprocess_force_exit(m->process);
        PumpUntil([this] { return m->exited; }, kProbeReplyLimitMs);
    }
    *m->self = nullptr;
    if (m->out != nullptr)
        g_object_unref(m->out);
    if (m->process != nullptr)
        g_object_unref(m->process);
}

bool TestProcess::Started() const { return m->process != nullptr; }
const std::string& TestProcess::Failure() const { return m->failure; }

// Lines already queued are still delivered after the output has ended. False means no pipe,
// nothing within the limit, or end of output, and leaves *line untouched.
bool TestProcess::ReadLine(std::string* line, unsigned limitMs)
{
    if (m->out == nullptr)
        return false;
    PumpUntil([this] { return !m->lines.empty() || m->outEnded; }, limitMs);
    if (m->lines.empty())
        return false;
    *line = std::move(m->lines.front());
    m->lines.pop_front();
    return true;
}

bool TestProcess::WriteLine(const std::string& line)
{
    GOutputStream* in = m->process != nullptr ? g_subprocess_get_stdin_pipe(m->process) : nullptr;
    if (in == nullptr)
        return false;
    const std::string text = line + "\n";
    gsize written = 0;
    return g_output_stream_write_all(in, text.data(), text.size(), &written, nullptr, nullptr) &&
        g_output_stream_flush(in, nullptr, nullptr);
}

// A process that never started counts as exited, so this returns true at once.
bool TestProcess::WaitExit(unsigned limitMs)
{
    if (m->process == nullptr)
        return true;
    return PumpUntil([this] { return m->exited; }, limitMs);
}

bool TestProcess::Exited() const { return m->process == nullptr || m->exited; }

// Gives -1 while running, when never started, or when a signal ended the child. The exited test
// must come first, since GLib allows the status queries only after a completed wait.
int TestProcess::ExitCode() const
{
    if (m->process == nullptr || !m->exited || !g_subprocess_get_if_exited(m->process))
        return -1;
    return g_subprocess_get_exit_status(m->process);
}

int TestProcess::TermSignal() const
{
    if (m->process == nullptr || !m->exited || !g_subprocess_get_if_signaled(m->process))
        return 0;
    return g_subprocess_get_term_sig(m->process);
}

// Only sends the kill; Exited() stays false until the wait callback has run, so follow with
// WaitExit where the end matters.
void TestProcess::Kill()
{
    if (m->process != nullptr && !m->exited)
        g_subprocess_force_exit(m->process);
}

void TestProcess::SendSignal(int signal)
{
    if (m->process != nullptr && !m->exited)
        g_subprocess_send_signal(m->process, signal);
}

// ---- ProbeClient ----

struct ProbeClient::Impl {
    std::string path;
    GSocket* listener = nullptr;
    GSocket* peer = nullptr;
    GSource* readSource = nullptr;
    // Bytes received after the last newline, kept until the rest of their line arrives.
    std::string in;
    std::deque<std::string> lines;
    bool closed = true;

    // Can be called repeatedly. It leaves the received text alone; Accept clears that itself.
    void Drop()
    {
        if (readSource != nullptr) {
            g_source_destroy(readSource);
            g_source_unref(readSource);
            readSource = nullptr;
        }
        if (peer != nullptr) {
            g_socket_close(peer, nullptr);
            g_clear_object(&peer);
        }
        closed = true;
    }

    // Drains the socket until it would block, then splits off whole lines. With "ok 1\nok"
    // received, "ok 1" is queued and "ok" waits in the buffer. Splitting also runs after a close,
    // so final replies are not lost.
    void Read()
    {
        char chunk[65536];
        for (;;) {
            GError* error = nullptr;
            const gssize n = g_socket_receive(peer, chunk, sizeof chunk, nullptr, &error);
            if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                g_error_free(error);
                break;
            }
            g_clear_error(&error);
            if (n <= 0) {
                closed = true;
                break;
            }
            in.append(chunk, static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = in.find('\n')) != std::string::npos;) {
            lines.push_back(in.substr(0, end));
            in.erase(0, end + 1);
        }
    }

    // The next line, or false once closed or past the limit.
    bool NextLine(std::string* line, unsigned limitMs)
    {
        // Queued lines win over a closed connection, so replies that came before the close can
        // still be read.
        PumpUntil([this] { return !lines.empty() || closed; }, limitMs);
        if (lines.empty())
            return false;
        *line = std::move(lines.front());
        lines.pop_front();
        return true;
    }
};

ProbeClient::ProbeClient(const std::string& folder) : m(std::make_unique<Impl>())
{
    m->path = folder + "/probe.sock";
    GError* error = nullptr;
    m->listener = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
    GSocketAddress* address = g_unix_socket_address_new(m->path.c_str());
    if (m->listener == nullptr || !g_socket_bind(m->listener, address, TRUE, &error) ||
        !g_socket_listen(m->listener, &error)) {
        g_printerr("probe client: %s\n", error != nullptr ? error->message : "no socket");
        g_clear_error(&error);
        // A null listener is the mark of failed setup; Accept returns false on it.
        g_clear_object(&m->listener);
    }
    g_object_unref(address);
    if (m->listener != nullptr)
        g_socket_set_blocking(m->listener, FALSE);
}

ProbeClient::~ProbeClient()
{
    m->Drop();
    if (m->listener != nullptr) {
        g_socket_close(m->listener, nullptr);
        g_object_unref(m->listener);
    }
}

const std::string& ProbeClient::SocketPath() const { return m->path; }
bool ProbeClient::Connected() const { return !m->closed; }

// The variable is appended last to a private copy of the options, so it overrides an earlier entry
// of the same name. The process is returned even if it failed to start or connect; callers check
// Started() and Connected().
std::unique_ptr<TestProcess> ProbeClient::Start(TestProcess::Options options, unsigned limitMs)
{
    options.env.emplace_back("VELMORA_PROBE", m->path);
    auto process = std::make_unique<TestProcess>(options);
    if (process->Started())
        Accept(limitMs);
    return process;
}

// Drops the previous connection and its unread text first, so old replies cannot be taken for
// answers from the new peer. The limit applies separately to the connection and to the greeting.
bool ProbeClient::Accept(unsigned limitMs)
{
    if (m->listener == nullptr)
        return false;
    m->Drop();
    m->in.clear();
    m->lines.clear();
    GSocket* accepted = nullptr;
    GSource* ready = g_socket_create_source(m->listener, G_IO_IN, nullptr);
    g_source_set_callback(ready, G_SOURCE_FUNC(+[](GSocket* listener, GIOCondition, gpointer out) {
        *static_cast<GSocket**>(out) = g_socket_accept(listener, nullptr, nullptr);
        // A failed accept keeps the source waiting; a successful one removes it, so a second
        // connection cannot overwrite the first.
        return *static_cast<GSocket**>(out) != nullptr ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }),
        &accepted, nullptr);
    g_source_attach(ready, nullptr);
    PumpUntil([&] { return accepted != nullptr; }, limitMs);
    // Needed after a timeout too: the callback writes to a local variable, so it must not outlive
    // this call.
    g_source_destroy(ready);
    g_source_unref(ready);
    if (accepted == nullptr)
        return false;
    m->peer = accepted;
    m->closed = false;
    g_socket_set_blocking(m->peer, FALSE);
    // Hang-up and error also wake Read, which is how a vanished peer becomes closed.
    m->readSource = g_socket_create_source(m->peer, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(m->readSource, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer impl) {
        auto* self = static_cast<Impl*>(impl);
        self->Read();
        return self->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }),
        m.get(), nullptr);
    g_source_attach(m->readSource, nullptr);
    std::string hello;
    return m->NextLine(&hello, limitMs) && hello == "hello velmora";
}

// Replies are matched to commands purely by order, one line for each. The texts "connection
// closed" and "no reply" are also tested by WaitPage, so the wording must stay in step.
ProbeReply ProbeClient::Command(const std::string& line, unsigned limitMs)
{
    ProbeReply reply;
    if (m->closed || m->peer == nullptr) {
        reply.text = "connection closed";
        return reply;
    }
    // Commands are short; the socket takes them whole, blocking for a moment
    // at most while the program reads.
    const std::string text = line + "\n";
    g_socket_set_blocking(m->peer, TRUE);
    const gssize sent = g_socket_send(m->peer, text.data(), text.size(), nullptr, nullptr);
    g_socket_set_blocking(m->peer, FALSE);
    if (sent != static_cast<gssize>(text.size())) {
        reply.text = "connection closed";
        return reply;
    }
    std::string answer;
    if (!m->NextLine(&answer, limitMs)) {
        reply.text = m->closed ? "connection closed" : "no reply to: " + line.substr(0, 200);
        // The probe ends the command, so the next one is answered in step.
        if (!m->closed) {
            g_socket_set_blocking(m->peer, TRUE);
            g_socket_send(m->peer, "cancel\n", 7, nullptr, nullptr);
            g_socket_set_blocking(m->peer, FALSE);
            std::string late;
            // The late answer to the abandoned command may arrive before "ok cancel"; it is
            // discarded here so the next command does not read it.
            while (m->NextLine(&late, limitMs) && late != "ok cancel") {
            }
        }
        return reply;
    }
    if (answer.rfind("ok", 0) == 0) {
        reply.ok = true;
        // "ok 12" gives text "12" and json 12, while a bare "ok" gives empty text and no json.
        // Text that does not parse still counts as ok.
        reply.text = answer.size() > 3 ? answer.substr(3) : "";
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reply.text.empty())
            reader->parse(reply.text.data(), reply.text.data() + reply.text.size(), &reply.json, &errors);
    } else {
        // Cuts six characters, the length of "error ", so "error x" becomes "x"; shorter answers
        // are kept whole.
        reply.text = answer.size() > 6 ? answer.substr(6) : answer;
    }
    return reply;
}

// The body is the inside of a function and must return its finding. Null, undefined, false, an
// empty string or an exception mean keep waiting, whereas 0 ends the wait. A DOM node is reported
// as true.
ProbeReply ProbeClient::WaitPage(const std::string& form, const std::string& body, unsigned limitMs)
{
    // The check runs on every change of the document and every input event;
    // a new document drops the promise (the probe answers an error), so the
    // wait starts again on the page shown then.
    const std::string script = "const test = () => { try { return (function () {" + body +
        "})(); } catch (e) { return null; } };"
        "const events = ['input', 'change', 'focusin', 'focusout', 'click', 'keyup', 'mouseup', 'load',"
        " 'transitionend', 'animationend'];"
        "return await new Promise(resolve => {"
        " let observer = null;"
        " const check = () => { const v = test(); if (v !== null && v !== undefined && v !== false && v !== '') {"
        "  if (observer) observer.disconnect();"
        "  for (const name of events) document.removeEventListener(name, check, true);"
        "  resolve(v instanceof Node ? true : v); return true; } return false; };"
        " if (check()) return;"
        " observer = new MutationObserver(check);"
        " observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});"
        " for (const name of events) document.addEventListener(name, check, true);"
        "});";
    ProbeReply reply;
    // Any error other than a lost connection or a missing reply is retried, whatever its cause,
    // and the last one is returned after 50 attempts. Each attempt gets the full limit again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        reply = WaitView(form);
        if (!reply)
            return reply;
        reply = Command("js " + form + " " + script, limitMs);
        if (reply || reply.text == "connection closed" || reply.text.rfind("no reply", 0) == 0)
            return reply;
    }
    return reply;
}

// Only the first match of the selector is tested, so a hidden first match keeps the wait going
// even if a later one is visible.
ProbeReply ProbeClient::WaitElement(const std::string& form, const std::string& selector, unsigned limitMs)
{
    return WaitPage(form,
        "const e = document.querySelector(" + JsQuote(selector) +
            "); if (!e) return null; const r = e.getBoundingClientRect();"
            " return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';",
        limitMs);
}

// Looks once, without waiting, for the first widget with exactly this text and a positive width.
// *place is written only on success.
bool ProbeClient::FindWidget(const std::string& title, const std::string& text, ScreenRect* place)
{
    const ProbeReply reply = Widgets(title);
    if (!reply || !reply.json.isArray())
        return false;
    for (const Json::Value& w : reply.json)
        if (w["text"].asString() == text && w["width"].asInt() > 0) {
            *place = ScreenRect::From(w);
            return true;
        }
    return false;
}
