#pragma once
// A client of the loopback servers for their tests: connects to 127.0.0.1,
// sends and reads over real sockets. Every wait is on the socket, without
// limit; the test runner ends a case that hangs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Socket.h"

class CLoopbackClient {
public:
    explicit CLoopbackClient(std::uint16_t port)
    {
        std::uint32_t addr = 0;
        EXPECT_TRUE(ParseIPv4("127.0.0.1", &addr));
        EXPECT_TRUE(m_socket.Create());
        if (m_socket.ConnectStart(addr, HostToNet16(port)) == 1) {
            TSocketWaitItem item{&m_socket, kSocketWritable, 0};
            WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu);
            EXPECT_EQ(m_socket.FinishConnect(), 0);
        }
    }
    // Sends every byte; false when the server closed before it took them.
    bool TrySend(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int n = m_socket.Send(bytes.data() + sent, bytes.size() - sent);
            if (n == TSocket::kWouldBlock) {
                TSocketWaitItem item{&m_socket, kSocketWritable, 0};
                WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu);
                continue;
            }
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void Send(const std::string& bytes) { EXPECT_TRUE(TrySend(bytes)); }
    // What one read brings once something is there; "" when the server
    // closed.
    std::string ReadSome()
    {
        char buf[4096];
        for (;;) {
            const int n = m_socket.Recv(buf, sizeof buf);
            if (n == TSocket::kWouldBlock) {
                TSocketWaitItem item{&m_socket, kSocketReadable, 0};
                WaitSockets(&item, 1, nullptr, 0xFFFFFFFFu);
                continue;
            }
            return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        }
    }
    // Reads until what came ends with tail, or the server closes.
    std::string ReadUntil(const std::string& tail)
    {
        std::string all;
        while (all.size() < tail.size() || all.compare(all.size() - tail.size(), tail.size(), tail) != 0) {
            const std::string more = ReadSome();
            if (more.empty())
                break;
            all += more;
        }
        return all;
    }
    // Everything until the server closes.
    std::string ReadToClose()
    {
        std::string all;
        for (std::string more = ReadSome(); !more.empty(); more = ReadSome())
            all += more;
        return all;
    }

private:
    TSocket m_socket;
};
