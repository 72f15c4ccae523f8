/*
 * Starts programs and follows each child until its exit status is collected; opening files and
 * URLs is built on that, beside window raising and file copying. Paths and arguments come in as
 * GBK and are converted for the system. A child is collected at most once: Running, WaitForEnd and
 * Terminate check m_reaped before they touch the pid, and Detach sets it when it hands the waiting
 * to the GLib loop. ShellOpen either runs the target itself or passes it to g_opener, and gives
 * the child up in both cases.
 */
#include "platform/desktop/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/PercentEncode.h"
#include "platform/TextCodec.h"

// Last: the X headers define short macros (None, Bool, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {
// A bare name works here because posix_spawnp searches PATH for it.
std::string g_opener = "xdg-open";

std::string SystemText(int err) { return std::strerror(err); }

bool StartDetached(const std::string& file, const std::vector<std::string>& args, std::string* error)
{
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, args, "", error);
    if (!child)
        return false;
    // The object dies on return and its destructor does not wait, so without this the ended child
    // would stay a zombie.
    child->Detach();
    return true;
}
}  // namespace

TChildProcess::~TChildProcess() = default;

std::unique_ptr<TChildProcess> TChildProcess::Start(
    const std::string& file, const std::vector<std::string>& args, const std::string& workingFolder, std::string* error)
{
    MAIN_THREAD_ONLY();
    // Paths and arguments are GBK texts; the child reads UTF-8, as every
    // program on this system does.
    std::vector<std::string> owned;
    // Turn 0 converts the program and turn i converts args[i - 1], hence the <=: two arguments
    // take three turns and fill owned[0] to owned[2].
    for (std::size_t i = 0; i <= args.size(); ++i) {
        std::optional<std::string> text = PathToSystem(i == 0 ? file : args[i - 1]);
        if (!text) {
            if (error != nullptr)
                *error = i == 0 ? "the program's path is not GBK text" : "an argument is not GBK text";
            return nullptr;
        }
        owned.push_back(std::move(*text));
    }
    const std::optional<std::string> folder = PathToSystem(workingFolder);
    if (!folder) {
        if (error != nullptr)
            *error = "the working folder's path is not GBK text";
        return nullptr;
    }
    // Built only once owned is complete, since these pointers lead into its strings and a later
    // push_back could move them.
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    // The child finds the end of its arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change happens in the child alone; this process keeps its own working folder.
    if (!folder->empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be run (missing, not
    // executable, bad folder) as its result, so no half-started child remains.
    const int rc = posix_spawnp(&pid, owned.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The error number is the result itself; errno is not where posix_spawnp reports it.
    if (rc != 0) {
        if (error != nullptr)
            *error = SystemText(rc);
        return nullptr;
    }
    return std::unique_ptr<TChildProcess>(new TChildProcess(pid));
}

void TChildProcess::Reaped(int status)
{
    MAIN_THREAD_ONLY();
    m_reaped = true;
    // A normal exit with code 3 gives 3; a child killed by SIGKILL (signal 9) gives 128 + 9 = 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

bool TChildProcess::Running()
{
    MAIN_THREAD_ONLY();
    if (m_reaped)
        return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, which falls through to the final
    // return.
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        Reaped(status);
        return false;
    }
    if (r < 0) {
        // Someone else reaped it: it has ended and its pid is no longer ours.
        m_reaped = true;
        return false;
    }
    return true;
}

void TChildProcess::Detach()
{
    MAIN_THREAD_ONLY();
    if (m_reaped)
        return;
    // Set before the watch is added: from here on the loop waits for this pid, and a second
    // waitpid or a kill from this object must not reach it.
    m_reaped = true;
    // The watch collects the status when the child ends, which needs the default GLib main loop to
    // be running.
    g_child_watch_add(
        m_pid, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
}

void TChildProcess::ReapWhenEnded()
{
    int status = 0;
    pid_t r;
    // A signal handled by this process can interrupt the wait while the child still runs, so EINTR
    // just waits again.
    do
        r = ::waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // When the wait failed there is no status to decode, and m_exitCode keeps its value.
    if (r == m_pid)
        Reaped(status);
    else
        m_reaped = true;
}

int TChildProcess::WaitForEnd()
{
    MAIN_THREAD_ONLY();
    if (!m_reaped)
        ReapWhenEnded();
    return m_exitCode;
}

bool TChildProcess::Terminate()
{
    MAIN_THREAD_ONLY();
    if (!Running())
        return false;
    // Not reaped yet, so the pid is still this child's (a zombie at worst).
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait ends once the system has taken
    // the child down.
    ReapWhenEnded();
    return true;
}

namespace {
// The caption of an X window as UTF-8: _NET_WM_NAME, else WM_NAME.
std::string WindowCaption(Display* x, Window w)
{
    std::string caption;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes of caption. A
    // property of another type than the one asked for yields no bytes, which is why type and
    // format are checked as well as the result.
    if (XGetWindowProperty(x, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == utf8 && format == 8)
        caption.assign(reinterpret_cast<const char*>(data), count);
    // Xlib can allocate a buffer even when the property is empty or of another type, so it is
    // freed whether or not it was used.
    if (data != nullptr)
        XFree(data);
    if (!caption.empty())
        return caption;
    XTextProperty text{};
    if (XGetWMName(x, w, &text) != 0 && text.value != nullptr) {
        char** list = nullptr;
        int n = 0;
        // Success is 0. A positive result counts characters that could not be converted and still
        // delivers a list; only negative results are errors.
        if (Xutf8TextPropertyToTextList(x, &text, &list, &n) >= Success && list != nullptr && n > 0)
            caption = list[0];
        if (list != nullptr)
            XFreeStringList(list);
        XFree(text.value);
    }
    return caption;
}

// The top-level windows: the window manager's list of its clients, else
// (no window manager) the root's children.
std::vector<Window> TopLevelWindows(Display* x, Window root)
{
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom clients = XInternAtom(x, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(x, root, clients, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && type == XA_WINDOW && format == 32) {
        // Xlib hands out format 32 data as an array of long, 8 bytes per entry on a 64-bit system,
        // so it must not be read as 32-bit integers.
        const auto* list = reinterpret_cast<const unsigned long*>(data);
        windows.assign(list, list + count);
    }
    if (data != nullptr)
        XFree(data);
    if (!windows.empty())
        return windows;
    Window rootBack = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(x, root, &rootBack, &parent, &children, &n) != 0 && children != nullptr) {
        windows.assign(children, children + n);
        XFree(children);
    }
    return windows;
}
}  // namespace

bool RaiseWindowByCaption(const std::string& caption)
{
    MAIN_THREAD_ONLY();
    std::string wanted;
    try {
        // WindowCaption returns UTF-8, so the wanted text has to be in the same encoding for the
        // comparison.
        wanted = GbkToUtf8(caption);
    } catch (const TextConversionError&) {
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    // An empty caption is refused, since it would match the windows that have no caption at all.
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || wanted.empty())
        return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window root = DefaultRootWindow(x);
    // Windows may go while they are looked at; their errors are ignored.
    gdk_x11_display_error_trap_push(display);
    Window found = 0;
    bool foundShown = false;
    for (const Window w : TopLevelWindows(x, root)) {
        if (WindowCaption(x, w) != wanted)
            continue;
        XWindowAttributes attributes{};
        const bool shown = XGetWindowAttributes(x, w, &attributes) != 0 && attributes.map_state == IsViewable;
        // The first match is kept, and only a shown window replaces a hidden one. With hidden A,
        // shown B and shown C in that order, A is taken first, B replaces it and C changes
        // nothing, so B is raised. The loop runs on after a match for this reason.
        if (found == 0 || (shown && !foundShown)) {
            found = w;
            foundShown = shown;
        }
    }
    if (found != 0) {
        // Mapping asks the window manager to show a minimised window again;
        // without one it is all that is needed.
        XMapRaised(x, found);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = found;
        e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // asked for by the user, through another program
        e.xclient.data.l[1] = CurrentTime;
        // The message goes to the root window with the substructure masks because that is where a
        // window manager listens for requests about other programs' windows.
        XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(x);
    }
    // Pairs with the push above, so no return may be placed between the two. Errors of the
    // requests made in between are dropped, even if they arrive later.
    gdk_x11_display_error_trap_pop_ignored(display);
    return found != 0;
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr)
        return "";
    const std::optional<std::string> folder = PathFromSystem(buf);
    if (!folder)
        return "";
    // Only the root folder ends in a slash: "/" and "a" give "/a", while "/home" and "a" give
    // "/home/a".
    return *folder + (folder->back() == '/' ? "" : "/") + path;
}

std::vector<std::string> SplitParameters(const std::string& parameters)
{
    std::vector<std::string> out;
    std::string current;
    // any records that an argument has begun even if it has no characters yet. So a "" b gives
    // three arguments, the middle one empty, while a run of blanks gives none.
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '"') {
            // Inside quotes a doubled quote stands for one character and the extra step skips its
            // second half: "a""b" becomes the single argument a"b.
            if (inQuotes && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any)
                out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to end it. A quote left open also ends here, with
    // its text kept.
    if (any)
        out.push_back(current);
    return out;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists, std::string* error)
{
    auto fail = [&](int err) {
        if (error != nullptr)
            *error = SystemText(err);
        return false;
    };
    const std::optional<std::string> systemSource = PathToSystem(source);
    const std::optional<std::string> systemTarget = PathToSystem(target);
    if (!systemSource || !systemTarget) {
        if (error != nullptr)
            *error = "a path is not GBK text";
        return false;
    }
    if (failIfExists && ::access(systemTarget->c_str(), F_OK) == 0)
        return fail(EEXIST);
    const int in = ::open(systemSource->c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    // The whole file is gathered in memory, because the target is written in one call from
    // complete contents.
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close may change errno.
            const int err = errno;
            ::close(in);
            return fail(err);
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    struct stat st { };
    // Asked of the open descriptor, so the mode belongs to the very file that was read.
    const bool executable = ::fstat(in, &st) == 0 && (st.st_mode & S_IXUSR);
    ::close(in);
    // The writer only tells success from failure, so EIO stands for whatever went wrong.
    if (!WriteFileAtomically(target, bytes))
        return fail(EIO);
    // The mask drops the file type bits and keeps the permissions: 0100755 becomes 0755. A source
    // its owner cannot execute does not pass on its mode.
    if (executable)
        ::chmod(systemTarget->c_str(), st.st_mode & 07777);
    return true;
}

bool IsUrl(const std::string& target)
{
    std::size_t i = 0;
    while (i < target.size() && ((target[i] >= 'a' && target[i] <= 'z') || (target[i] >= 'A' && target[i] <= 'Z')))
        ++i;
    return i >= 2 && i < target.size() && target[i] == ':';
}

std::string EncodeUrlForDesktop(const std::string& gbkUrl)
{
    return PercentEncode(GbkToUtf8(gbkUrl), TPercentSafe::Printable);
}

bool ShellOpen(const std::string& target, const std::string& parameters, std::string* error)
{
    MAIN_THREAD_ONLY();
    if (!IsUrl(target)) {
        const std::optional<std::string> system = PathToSystem(target);
        if (!system) {
            if (error != nullptr)
                *error = "the path is not GBK text";
            return false;
        }
        struct stat st { };
        // Folders usually carry the execute bit too, so the regular file test is what sends them
        // to the opener. The parameters are used only on this path.
        if (::stat(system->c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(system->c_str(), X_OK) == 0)
            return StartDetached(AbsolutePath(target), SplitParameters(parameters), error);
        // Checked here because the opener runs detached, so its own complaint about a missing file
        // would never reach the caller.
        if (::access(system->c_str(), F_OK) != 0) {
            if (error != nullptr)
                *error = SystemText(ENOENT);
            return false;
        }
        return StartDetached(g_opener, {target}, error);
    }
    std::string url;
    try {
        url = EncodeUrlForDesktop(target);
    } catch (const TextConversionError& e) {
        if (error != nullptr)
            *error = e.what();
        return false;
    }
    return StartDetached(g_opener, {url}, error);
}

void SetShellOpener(const std::string& program)
{
    MAIN_THREAD_ONLY();
    g_opener = program.empty() ? "xdg-open" : program;
}
