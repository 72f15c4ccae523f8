#pragma once
// The loopback web server: the maker's web host as the program meets it. It
// serves small Chinese stand-in pages for every page address the program
// opens, records every request it could read (method, target, headers,
// body), and each page a dialog shows offers the two links the dialogs close
// on, ending in "$BTN_OK" and "$BTN_CLOSE", first in the keyboard's order.
//
// Pages (any method; a query or a body is recorded, not needed): "/" the
// home page; the dialog pages "/agreement", "/usercenter", "/feedback" and
// "/survey"; "/page/portalpage/wpa.php" the service chat. Once a page has
// loaded and been drawn it asks for "/shown?page=NAME" (NAME the last part
// of its path, "home" for "/"), so a test knows the page is on screen. Any
// other path answers 404; a request that cannot be read answers 400 (413
// past the bounds of tools/webserver/HttpRequest.h) and closes.
//
// Threads: the control and query functions may be called from any thread;
// requests are served on the server thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/webserver/HttpRequest.h"
#include "tools/webserver/LoopbackServer.h"

class CLoopbackWebServer : public CLoopbackServer {
public:
    CLoopbackWebServer() = default;
    ~CLoopbackWebServer() override;

    // Every request read so far, oldest first ("/favicon.ico" left out).
    std::vector<THttpRequest> Requests() const;
    // Waits until a request satisfies match, and answers it; the requests
    // seen before the call count. match runs under the server's lock and
    // must not call back into the server. Waits without limit: a test whose
    // page never comes is ended by the test runner.
    template <class Match> THttpRequest WaitForRequest(Match match) const
    {
        std::unique_lock<std::mutex> lock(m_guard);
        for (;;) {
            for (const THttpRequest& r : m_requests)
                if (match(r))
                    return r;
            m_changed.wait(lock);
        }
    }
    // When set ("$BTN_OK", "$btn_close", ...), every dialog page served from
    // now on follows its own link ending in that text once it has been drawn,
    // as a user's click would. "" (the start) leaves the pages alone. A
    // command holding anything but letters, digits, "_" and "$" is ignored.
    void SetPress(const std::string& command);

    // Called on the server thread after each request is recorded, so that a
    // test running another loop can wake it. Set it before Start.
    void SetRecordObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // The page text served for path; "" for a path that has none. Any thread.
    static std::string PageFor(std::string_view path, std::string_view press);
    // The first field name of a form-urlencoded body (the feedback's
    // "user", say), decoded: "+" is a blank and "%XX" the byte XX, so the
    // bytes are the poster's own (GBK from the program); a "%" without two
    // hex digits stays as it is. "" when there is no such field. Any thread.
    static std::string FormField(std::string_view body, std::string_view name);

protected:
    std::size_t OnBytes(int id, std::string_view in, TReply* reply) override;

private:
    mutable std::mutex m_guard;
    mutable std::condition_variable m_changed;  // announced after each request is recorded
    std::vector<THttpRequest> m_requests;       // guarded by m_guard
    std::string m_press;                        // guarded by m_guard
    std::function<void()> m_observer;           // set before Start, then read by the server thread
};

// The reply bytes for status (200, 400, 404, 413) with body as text/html.
std::string HttpReply(int status, std::string_view body, bool close);
