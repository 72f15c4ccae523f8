/*
 * Start opens a listening socket and hands it to a worker thread, which takes connections one
 * after another. For each one Handle reads a request, stores it and sends the same page whatever
 * path was asked for. The test's thread reads the stored requests through Requests, so both
 * threads take the mutex around that list. Start must come first, and Port is meaningful only once
 * it has returned true.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 for the web-view tests: it records each
// request (method, path, content type, body) and answers a small page. It
// serves on its own thread, a bounded number of connections, and stops with
// the object.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Request {
        std::string method, path, contentType, body;
    };

    ~LoopbackHttpServer()
    {
        // The order matters: the flag lets Serve leave its loop, the join waits for that, and only
        // then is the socket it polls closed. An idle thread notices within about 50 ms; one
        // inside Handle finishes that connection first.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Start()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port was left at zero, so the system picks a free one and getsockname writes it back
        // into addr. On failure no thread is started, and the destructor closes whatever socket
        // was opened.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    int Port() const { return m_port; }
    // Returns a copy, so the caller can walk it while the thread goes on recording.
    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Serve()
    {
        // Bounded: at most 64 connections, and each read waits at most 5 s.
        for (int served = 0; served < 64 && !m_stop;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++served;
            Handle(client);
            ::close(client);
        }
    }

    void Handle(int client)
    {
        std::string data;
        std::size_t headerEnd = std::string::npos, need = 0;
        char buf[4096];
        for (;;) {
            // The 4 is the blank line's "\r\n\r\n": with headerEnd at 60 and a 5-byte body,
            // reading ends at 69 bytes.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need)
                break;
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return;
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            // A client that closes early still has its request recorded if the header was
            // complete, with the body as far as it came.
            if (n <= 0)
                break;
            data.append(buf, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const std::string length = Header(data.substr(0, headerEnd), "content-length");
                need = length.empty() ? 0 : std::stoul(length);
                if (need > (1u << 20))
                    return;
            }
        }
        if (headerEnd == std::string::npos)
            return;
        const std::string head = data.substr(0, headerEnd);
        Request r;
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4.
        const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        r.method = head.substr(0, sp1);
        r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        r.contentType = Header(head, "content-type");
        r.body = data.substr(headerEnd + 4, need);
        if (r.path != "/favicon.ico") {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Stored before the reply goes out, so a client that has its answer finds its request
            // already listed.
            m_requests.push_back(r);
        }
        const std::string page = "<html><body>ok</body></html>";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
            std::to_string(page.size()) + "\r\n\r\n" + page;
        (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    // Expects lowerName in lower case, skips the request line by starting after the first line
    // break, and gives "" when the header is absent.
    static std::string Header(const std::string& head, const std::string& lowerName)
    {
        std::size_t pos = 0;
        while ((pos = head.find("\r\n", pos)) != std::string::npos) {
            pos += 2;
            const std::size_t colon = head.find(':', pos);
            const std::size_t end = head.find("\r\n", pos);
            if (colon == std::string::npos || (end != std::string::npos && colon > end))
                continue;
            std::string name = head.substr(pos, colon - pos);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == lowerName) {
                // The last header has no line break after it, because head was cut there, so its
                // value runs to the end of head.
                std::string value = head.substr(colon + 1, (end == std::string::npos ? head.size() : end) - colon - 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                return value;
            }
        }
        return "";
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Request> m_requests;  // guarded by m_mutex
};
