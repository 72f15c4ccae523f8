/*
 * Wraps non-blocking IPv4 TCP sockets and an eventfd wakeup around one poll loop. ConnectStart,
 * Send, Recv and Accept return at once; a caller that must wait does so in WaitSockets or
 * WaitSocketsUntil and then tries again. A connect that is under way is waited for as writable,
 * and FinishConnect then tells its outcome. The wakeup shares the loop, so setting it ends a wait
 * on sockets too. Failed socket calls leave their errno in m_error.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/WaitSeam.h"

namespace {

// Longest real-time sleep of a limited wait under a test clock before the
// clock is asked again: short enough that a moved clock is noticed at once.
constexpr int kSliceMs = 20;
constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
// Stands for a wait without end: the loop then gives poll a timeout of -1 and never asks the
// clock.
constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

// Takes both values in network byte order, so Listen converts its constants and port first while
// ConnectStart passes its arguments on unchanged.
sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = port;
    return sa;
}

}  // namespace

std::uint16_t HostToNet16(std::uint16_t v) { return htons(v); }
std::uint16_t NetToHost16(std::uint16_t v) { return ntohs(v); }

// On failure *addr is left as it was, which ResolveIPv4 relies on when it goes on to a lookup.
bool ParseIPv4(const char* text, std::uint32_t* addr)
{
    if (!text)
        return false;
    in_addr a{};
    if (::inet_pton(AF_INET, text, &a) != 1)
        return false;
    *addr = a.s_addr;
    return true;
}

std::string FormatIPv4(std::uint32_t addr)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A dotted address is answered without the resolver; any other name goes to getaddrinfo, which may
// block the calling thread. The first IPv4 entry wins.
bool ResolveIPv4(const char* name, std::uint32_t* addr)
{
    if (ParseIPv4(name, addr))
        return true;
    if (!name || !*name)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            std::memcpy(&sa, p->ai_addr, sizeof sa);
            *addr = sa.sin_addr.s_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

// ---- TSocketWakeup ----

TSocketWakeup::TSocketWakeup() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { }

TSocketWakeup::~TSocketWakeup()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Each call adds one to the eventfd counter, which stays readable until Reset, so a Set made
// before the wait begins is not lost.
void TSocketWakeup::Set()
{
    std::uint64_t one = 1;
    // The counter only needs to be nonzero; a full counter is as good as set.
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void TSocketWakeup::Reset()
{
    std::uint64_t value = 0;
    // One read takes the whole counter back to zero, however many Sets came before. On a zero
    // counter the non-blocking read fails at once.
    [[maybe_unused]] ssize_t n = ::read(m_fd, &value, sizeof value);
}

bool TSocketWakeup::IsSet() const
{
    pollfd p{m_fd, POLLIN, 0};
    // A zero timeout only looks, and polling does not consume the signal.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// With no sockets the result is -1 for the wakeup or 0 for time out or failure. The wakeup stays
// set afterwards until Reset is called.
bool TSocketWakeup::Wait(std::uint32_t ms) { return WaitSockets(nullptr, 0, this, ms) < 0; }

bool TSocketWakeup::WaitUntil(std::uint64_t deadline) { return WaitSocketsUntil(nullptr, 0, this, deadline) < 0; }

// ---- TSocket ----

TSocket::~TSocket() { Close(); }

// The source gives up its descriptor, or both destructors would close the same number.
TSocket::TSocket(TSocket&& other) noexcept : m_fd(other.m_fd), m_error(other.m_error.load()) { other.m_fd = -1; }

TSocket& TSocket::operator=(TSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_error = other.m_error.load();
        other.m_fd = -1;
    }
    return *this;
}

bool TSocket::Create()
{
    // A socket that is already open is closed first, so one object never holds two descriptors.
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    // Frames are small and answered one by one; waiting to fill a segment
    // only delays them.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

void TSocket::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int TSocket::ConnectStart(std::uint32_t addr, std::uint16_t port)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    sockaddr_in sa = MakeAddress(addr, port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return 0;
    m_error = errno;
    // A non-blocking connect normally ends here with EINPROGRESS, so m_error is set even though
    // nothing has failed.
    return (m_error == EINPROGRESS || m_error == EAGAIN) ? 1 : -1;
}

// Call it once the wait reports the socket writable or in error: a pending connect also reads as
// 0. Reading SO_ERROR clears it, so the value is kept in m_error.
int TSocket::FinishConnect()
{
    int error = 0;
    socklen_t len = sizeof error;
    if (m_fd < 0)
        error = EBADF;
    else if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
    if (error)
        m_error = error;
    return error;
}

int TSocket::Send(const void* data, std::size_t n)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return kFailed;
    }
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process. The count sent may be less than n; the caller sends the rest.
    ssize_t sent = ::send(m_fd, data, n, MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    m_error = errno;
    return (m_error == EAGAIN || m_error == EWOULDBLOCK || m_error == EINTR) ? kWouldBlock : kFailed;
}

int TSocket::Recv(void* data, std::size_t n)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return kFailed;
    }
    ssize_t got = ::recv(m_fd, data, n, 0);
    // For n above 0, a result of 0 means the peer has finished sending; no data yet is kWouldBlock
    // instead.
    if (got >= 0)
        return static_cast<int>(got);
    m_error = errno;
    return (m_error == EAGAIN || m_error == EWOULDBLOCK || m_error == EINTR) ? kWouldBlock : kFailed;
}

// The port is in host order here; 0 lets the system choose one, which LocalPort then tells. Bound
// to the loopback address, the socket takes connections only from this machine.
bool TSocket::Listen(std::uint16_t port)
{
    if (!Create())
        return false;
    // Must precede bind: it lets the port be taken again while old connections on it linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(htonl(INADDR_LOOPBACK), htons(port));
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 64) != 0) {
        // Saved before Close, whose own system call could overwrite errno.
        m_error = errno;
        Close();
        return false;
    }
    return true;
}

std::uint16_t TSocket::LocalPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// When accept4 yields nothing, the returned socket holds no descriptor and the reason is in the
// listening socket's m_error, not in the returned one's.
TSocket TSocket::Accept()
{
    TSocket client;
    if (m_fd < 0)
        return client;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    client.m_fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client.m_fd < 0)
        m_error = errno;
    else {
        int one = 1;
        ::setsockopt(client.m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return client;
}

// ---- waiting ----

int WaitSockets(TSocketWaitItem* items, int count, TSocketWakeup* wakeup, std::uint32_t ms)
{
    // The deadline is fixed once, so interruptions and slices do not lengthen the wait: at tick
    // 1000 with 250 ms it is 1250.
    const std::uint64_t deadline = ms == kNoLimit ? kNoDeadline : GetTickCount64() + ms;
    return WaitSocketsUntil(items, count, wakeup, deadline);
}

int WaitSocketsUntil(TSocketWaitItem* items, int count, TSocketWakeup* wakeup, std::uint64_t deadline)
{
    constexpr int kMaxItems = 64;
    if (count < 0 || count > kMaxItems)
        return 0;
    pollfd fds[kMaxItems + 1];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        items[i].got = 0;
        short events = 0;
        if (items[i].want & kSocketReadable)
            events |= POLLIN;
        if (items[i].want & kSocketWritable)
            events |= POLLOUT;
        // An item without an open socket keeps its place with -1, so that fds[i] always belongs to
        // items[i].
        const int fd = (items[i].socket && items[i].socket->m_fd >= 0) ? items[i].socket->m_fd : -1;
        fds[n++] = pollfd{fd, events, 0};  // poll ignores negative descriptors
    }
    const int wakeIndex = n;
    if (wakeup)
        fds[n++] = pollfd{wakeup->m_fd, POLLIN, 0};

    for (;;) {
        int timeout = -1;
        if (deadline != kNoDeadline) {
            // Compared before subtracting, since an unsigned difference past the deadline would
            // wrap to a huge wait.
            const std::uint64_t now = GetTickCount64();
            const std::uint64_t left = now >= deadline ? 0 : deadline - now;
            // The system clock says how long poll may sleep; a clock that only
            // moves when a test advances it is asked again after each slice.
            timeout = CurrentClock().PollTimeout(left);
            // With 7 ms left the slice is 7, with 500 left it is 20.
            if (timeout < 0)
                timeout = left < static_cast<std::uint64_t>(kSliceMs) ? static_cast<int>(left) : kSliceMs;
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
        // An interrupted poll is no failure; it falls through to the deadline check and goes round
        // again.
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready > 0) {
            // The wakeup wins over ready sockets, whose got stays 0; poll reports them again next
            // time if they are still ready.
            if (wakeup && (fds[wakeIndex].revents & POLLIN))
                return -1;
            int found = 0;
            for (int i = 0; i < count; ++i) {
                const short r = fds[i].revents;
                short got = 0;
                // A hangup counts as readable so that the caller goes on to Recv and meets the end
                // there.
                if (r & (POLLIN | POLLHUP | POLLRDHUP))
                    got |= kSocketReadable;
                if (r & POLLOUT)
                    got |= kSocketWritable;
                // poll reports these conditions unasked, so kSocketError can appear in got without
                // being in want.
                if (r & (POLLERR | POLLHUP | POLLNVAL))
                    got |= kSocketError;
                items[i].got = got;
                if (got)
                    ++found;
            }
            if (found)
                return found;
        }
        // Checked only after a poll, so a deadline already past still gets one look at the
        // sockets.
        if (deadline != kNoDeadline && GetTickCount64() >= deadline)
            return 0;
    }
}
