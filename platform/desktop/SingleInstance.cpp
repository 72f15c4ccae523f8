/*
 * Lets a later copy of a program ask the first one, over a Unix stream socket, to bring up its
 * window. Listen binds the socket and hangs it on the GLib main loop; RequestRaiseWindow, in the
 * other process, derives the same path from the same name, sends kRequest and waits for a one-byte
 * answer, '1' or '0'. A connection carries one request and is closed after it.
 */
#include "platform/desktop/SingleInstance.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/CallbackEdge.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TNamedMutex.h"

namespace {
// sizeof counts the closing null too, so both sides use sizeof - 1, which is 6 bytes.
constexpr char kRequest[] = "raise\n";

// The address of the socket at a system (UTF-8) path.
bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing null: with the 108 bytes Linux gives sun_path, 107
    // characters are the longest that fit.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The system's form of the (GBK) socket path; "" when it has none.
std::string SystemSocketPath(const std::string& name)
{
    return PathToSystem(InstanceSocketPath(name)).value_or(std::string());
}

// Reads up to the request's length or until the peer stops; the request is
// tiny, so a peer that sends less and waits is answered "no".
bool ReadRequest(int fd)
{
    char buf[sizeof kRequest - 1];
    std::size_t got = 0;
    while (got < sizeof buf) {
        pollfd p{fd, POLLIN, 0};
        // This runs inside the main loop, so each wait for more bytes is limited to one second.
        if (::poll(&p, 1, 1000) <= 0)
            return false;
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return std::memcmp(buf, kRequest, sizeof buf) == 0;
}
}  // namespace

struct TInstanceListener::State {
    int fd = -1;
    guint source = 0;
    std::string path;
    std::function<bool()> onRaise;
};

std::string InstanceSocketPath(const std::string& name)
{
    const std::string folder = TNamedMutex::Folder();
    return folder.empty() ? folder : folder + name + ".sock";
}

std::unique_ptr<TInstanceListener> TInstanceListener::Listen(const std::string& name, std::function<bool()> onRaise)
{
    MAIN_THREAD_ONLY();
    auto state = std::make_unique<State>();
    state->path = SystemSocketPath(name);
    state->onRaise = std::move(onRaise);
    sockaddr_un addr;
    if (!CreateFolders(TNamedMutex::Folder()) || !MakeAddress(state->path, addr))
        return nullptr;
    state->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->fd < 0)
        return nullptr;
    ::unlink(state->path.c_str());
    // bind refuses a path that already exists, even one left by a dead process, so the unlink has
    // to come first.
    if (::bind(state->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(state->fd, 4) != 0) {
        ::close(state->fd);
        return nullptr;
    }
    // The loop source keeps this plain pointer. It stays good when the state moves into the
    // listener below, because only the owning pointer moves.
    State* raw = state.get();
    state->source = g_unix_fd_add(
        state->fd, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return G_SOURCE_CONTINUE;
            const bool raised =
                ReadRequest(client) && s->onRaise && AtCallbackEdge("instance raise", [s] { return s->onRaise(); });
            const char answer = raised ? '1' : '0';
            (void)!::send(client, &answer, 1, MSG_NOSIGNAL);
            ::close(client);
            // Keeps the source installed; any other answer would end the listening after one
            // client.
            return G_SOURCE_CONTINUE;
        },
        raw);
    std::unique_ptr<TInstanceListener> listener(new TInstanceListener());
    listener->m_state = std::move(state);
    return listener;
}

TInstanceListener::~TInstanceListener()
{
    MAIN_THREAD_ONLY();
    if (!m_state)
        return;
    // The source goes first, so the loop can no longer call back with a closed descriptor or freed
    // state.
    if (m_state->source != 0)
        g_source_remove(m_state->source);
    if (m_state->fd >= 0)
        ::close(m_state->fd);
    ::unlink(m_state->path.c_str());
}

bool RequestRaiseWindow(const std::string& name, unsigned timeoutMs)
{
    sockaddr_un addr;
    if (!MakeAddress(SystemSocketPath(name), addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool raised = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
        pollfd p{fd, POLLIN, 0};
        char answer = 0;
        // The system completes a connection before the first copy accepts it, so this wait also
        // covers a main loop that is busy. A peer that closes without answering makes read return
        // 0, which counts as no.
        raised = ::poll(&p, 1, static_cast<int>(timeoutMs)) == 1 && ::read(fd, &answer, 1) == 1 && answer == '1';
    }
    ::close(fd);
    return raised;
}
