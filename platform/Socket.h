#pragma once
// TCP sockets for the server links and the loopback test servers: IPv4,
// always non-blocking, never raising SIGPIPE, and one wait over several
// sockets that a stop signal (TSocketWakeup) also ends. The only unit of the
// program that includes the system's socket headers.
//
// Time limits of the waits are counted on the clock in force
// (GetTickCount64, platform/Clock.h). Under the system clock poll sleeps
// until the limit; under a test clock a wait sleeps in short real-time
// slices and asks the clock after each, so a test clock that is moved
// forward ends a wait whose limit has come within one slice.
//
// Threads: a TSocket is used by one thread at a time (its owner guards it);
// a TSocketWakeup may be signalled from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PlatformExport.h"

struct TSocketWaitItem;
class TSocketWakeup;
int WaitSocketsUntil(TSocketWaitItem* items, int count, TSocketWakeup* wakeup, std::uint64_t deadline);

// Byte order of ports and addresses as the proxy requests carry them.
PLATFORM_EXPORT std::uint16_t HostToNet16(std::uint16_t v);
PLATFORM_EXPORT std::uint16_t NetToHost16(std::uint16_t v);

// Parses a dotted IPv4 text ("127.0.0.1"; exactly four decimal parts) into
// *addr in network byte order. Returns false, *addr untouched, otherwise.
PLATFORM_EXPORT bool ParseIPv4(const char* text, std::uint32_t* addr);
// The dotted text of an address in network byte order.
PLATFORM_EXPORT std::string FormatIPv4(std::uint32_t addr);
// A dotted IPv4 text as ParseIPv4, else the first IPv4 address the system's
// resolver gives for the name. Returns false when neither works. May block
// while the resolver asks the network. Any thread.
PLATFORM_EXPORT bool ResolveIPv4(const char* name, std::uint32_t* addr);

// A signal that ends WaitSockets: set by any thread, stays set until Reset.
class PLATFORM_EXPORT TSocketWakeup {
public:
    TSocketWakeup();
    ~TSocketWakeup();
    TSocketWakeup(const TSocketWakeup&) = delete;
    TSocketWakeup& operator=(const TSocketWakeup&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until Set or until ms have passed on the clock (0: only test;
    // 0xFFFFFFFF: no limit). Returns whether it is set. Does not reset.
    bool Wait(std::uint32_t ms);
    // The same with the limit as a GetTickCount64 value.
    bool WaitUntil(std::uint64_t deadline);

private:
    friend int WaitSocketsUntil(TSocketWaitItem*, int, TSocketWakeup*, std::uint64_t);
    int m_fd = -1;  // an eventfd; written by Set, read by Reset
};

class PLATFORM_EXPORT TSocket {
public:
    // Result of Send and Recv when the call would block.
    static constexpr int kWouldBlock = -1;
    // Result of Send and Recv on any other failure; LastError() says which.
    static constexpr int kFailed = -2;

    TSocket() = default;
    ~TSocket();
    TSocket(TSocket&& other) noexcept;
    TSocket& operator=(TSocket&& other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // A new non-blocking TCP socket in place of any open one. False on
    // failure (LastError).
    bool Create();
    bool IsOpen() const { return m_fd >= 0; }
    // Closes when open; harmless otherwise.
    void Close();

    // Starts connecting to addr:port (both in network byte order). Returns 0
    // when connected at once, 1 while the connection is under way (wait for
    // writability, then FinishConnect), -1 on failure (LastError).
    int ConnectStart(std::uint32_t addr, std::uint16_t port);
    // After writability: 0 when the connection is made, else the error code.
    int FinishConnect();

    // Sends up to n bytes. Returns the count sent, kWouldBlock, or kFailed.
    int Send(const void* data, std::size_t n);
    // Receives up to n bytes. Returns the count (0: the peer closed),
    // kWouldBlock, or kFailed.
    int Recv(void* data, std::size_t n);

    // Listens on 127.0.0.1:port (host order; 0 picks a free port) with
    // address reuse. False on failure.
    bool Listen(std::uint16_t port);
    // The local port in host order; 0 when unknown.
    std::uint16_t LocalPort() const;
    // The next waiting connection as a new non-blocking socket; a closed
    // socket when none waits.
    TSocket Accept();

    // The error code (errno) of the last failed call of this object.
    int LastError() const { return m_error.load(std::memory_order_relaxed); }

private:
    friend int WaitSocketsUntil(TSocketWaitItem*, int, TSocketWakeup*, std::uint64_t);
    int m_fd = -1;
    // Atomic because one thread may send while another receives.
    std::atomic<int> m_error{0};
};

// Readiness bits of a wait.
constexpr short kSocketReadable = 1;  // data, an incoming connection, or the peer's close
constexpr short kSocketWritable = 2;  // room to send, or a connect that ended
constexpr short kSocketError = 4;     // error or hang-up

struct TSocketWaitItem {
    TSocket* socket = nullptr;  // a closed socket is never ready
    short want = 0;             // kSocketReadable | kSocketWritable
    short got = 0;              // set by WaitSockets
};

// Waits until one item is ready, the wakeup (may be null) is set, or ms have
// passed on the clock (0xFFFFFFFF: no limit). Returns the number of ready
// items, 0 on time-out, -1 when the wakeup is set (items' got are then 0).
PLATFORM_EXPORT int WaitSockets(TSocketWaitItem* items, int count, TSocketWakeup* wakeup, std::uint32_t ms);
// The same with the limit as a GetTickCount64 value (UINT64_MAX: no limit),
// for callers that fix a deadline before they announce the wait.
PLATFORM_EXPORT int WaitSocketsUntil(TSocketWaitItem* items, int count, TSocketWakeup* wakeup, std::uint64_t deadline);
