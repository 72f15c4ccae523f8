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

#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

extern char** environ;

namespace {
std::string g_opener = "xdg-open";

std::string SystemText(int err) { return std::strerror(err); }

bool StartDetached(const std::string& file, const std::vector<std::string>& args, std::string* error)
{
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, args, "", error);
    if (!child)
        return false;
    child->Detach();
    return true;
}
}  // namespace

TChildProcess::~TChildProcess() = default;

std::unique_ptr<TChildProcess> TChildProcess::Start(
    const std::string& file, const std::vector<std::string>& args, const std::string& workingFolder, std::string* error)
{
    MAIN_THREAD_ONLY();
    std::vector<std::string> owned;
    owned.push_back(file);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    // posix_spawnp reports a program that cannot be run (missing, not
    // executable, bad folder) as its result, so no half-started child remains.
    const int rc = posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

bool TChildProcess::Running()
{
    MAIN_THREAD_ONLY();
    if (m_reaped)
        return false;
    int status = 0;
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
    m_reaped = true;
    g_child_watch_add(
        m_pid, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
}

bool TChildProcess::Terminate()
{
    MAIN_THREAD_ONLY();
    if (!Running())
        return false;
    // Not reaped yet, so the pid is still this child's (a zombie at worst).
    ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r == m_pid)
        Reaped(status);
    else
        m_reaped = true;
    return true;
}

std::vector<std::string> SplitParameters(const std::string& parameters)
{
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '"') {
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
    if (failIfExists && ::access(target.c_str(), F_OK) == 0)
        return fail(EEXIST);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(in);
            return fail(err);
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    struct stat st { };
    const bool executable = ::fstat(in, &st) == 0 && (st.st_mode & S_IXUSR);
    ::close(in);
    if (!WriteFileAtomically(target, bytes))
        return fail(EIO);
    if (executable)
        ::chmod(target.c_str(), st.st_mode & 07777);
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
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : GbkToUtf8(gbkUrl)) {
        if (c > 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

bool ShellOpen(const std::string& target, const std::string& parameters, std::string* error)
{
    MAIN_THREAD_ONLY();
    if (!IsUrl(target)) {
        struct stat st { };
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0)
            return StartDetached(target, SplitParameters(parameters), error);
        if (::access(target.c_str(), F_OK) != 0) {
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
