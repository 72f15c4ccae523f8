// The loopback web server end to end over real sockets: what it records and
// answers, and how it treats a client that sends damage. Waits are on the
// sockets, without limit; the test runner ends a case that hangs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/webserver/WebServer.h"
#include "tools/webserver/tests/LoopbackClient.h"

namespace {

using Client = CLoopbackClient;

// The search resumes one byte after each hit, so overlapping matches would count separately; the
// strings searched for in these tests cannot overlap themselves.
int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(WebServer, RecordsAPostAndAnswersThePageWithBothLinks)
{
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    Client client(server.Port());
    // The same text serves as query and body, so the checks below show that both are recorded,
    // undecoded.
    const std::string body = "pid=1133&user=abc%3d";
    client.Send("POST /survey?" + body + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // The request's "Connection: close" is what lets this read end; an HTTP/1.1 connection
    // otherwise stays open.
    const std::string reply = client.ReadToClose();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("href=\"/survey/$BTN_OK\""), std::string::npos);
    EXPECT_NE(reply.find("href=\"/survey/$BTN_CLOSE\""), std::string::npos);
    EXPECT_EQ(reply.find("location.href"), std::string::npos) << "nothing pressed unless asked";

    const auto requests = server.Requests();
    // The client here runs no script, so the page's own "/shown" request does not follow and the
    // count stays at one.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/survey");
    EXPECT_EQ(requests[0].query, body);
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(WebServer, ServesRequestsThatArriveTogetherOnOneConnection)
{
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    Client client(server.Port());
    // Two requests in one write, the second split from its body by nothing.
    client.Send("GET /agreement HTTP/1.1\r\n\r\nPOST /feedback HTTP/1.1\r\nContent-Length: 3\r\n"
                "Connection: close\r\n\r\nabc");
    // Only the second request asks for a close, so the first must be answered with the connection
    // left open.
    const std::string reply = client.ReadToClose();
    EXPECT_EQ(CountOf(reply, "HTTP/1.1 200 OK"), 2);
    EXPECT_NE(reply.find("/agreement/$BTN_OK"), std::string::npos);
    EXPECT_NE(reply.find("/feedback/$BTN_CLOSE"), std::string::npos);
    // Despite the plural name this is a single request, returned as a copy that stays valid as
    // more are recorded.
    const auto requests = server.WaitForRequest([](const THttpRequest& r) { return r.path == "/feedback"; });
    EXPECT_EQ(requests.body, "abc");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(WebServer, AnswersDamageWithAnErrorAndCloses)
{
    // The bytes are a std::string with an explicit length because one case starts with a zero
    // byte, which would end a plain literal at once. The 2000000-byte length is refused from the
    // head alone; no body is sent.
    const struct {
        std::string bytes;
        const char* status;
    } cases[] = {
        {"GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 "},
        {"BREW / HTCPCP/1.0\r\n\r\n", "HTTP/1.1 400 "},
        {std::string("\0\1\2\3", 4), "HTTP/1.1 400 "},
        {"POST /survey HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", "HTTP/1.1 413 "},
        {"POST /survey HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 "},
    };
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    for (const auto& c : cases) {
        // A fresh connection for each case, since every answer here ends with the server closing.
        Client client(server.Port());
        client.Send(c.bytes);
        const std::string reply = client.ReadToClose();
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    }
    // The 404 request was well formed, so it is recorded; the other four could not be read and
    // leave no trace.
    ASSERT_EQ(server.Requests().size(), 1u) << "only the readable request is recorded";
    EXPECT_EQ(server.Requests()[0].path, "/nothing");
}

TEST(WebServer, APressedPageFollowsItsOwnLink)
{
    // The command goes into the link as given, lower case included.
    EXPECT_NE(CLoopbackWebServer::PageFor("/survey", "$btn_close").find("location.href = '/survey/$btn_close';"),
        std::string::npos);
    EXPECT_EQ(CLoopbackWebServer::PageFor("/other", ""), "");

    CLoopbackWebServer server;
    // The second call holds quotes, brackets and other characters outside the permitted set, so it
    // is dropped whole and "$BTN_OK" stays in force.
    server.SetPress("$BTN_OK");
    server.SetPress("');alert(1);//");  // refused: the earlier command stays
    ASSERT_TRUE(server.Start());
    Client client(server.Port());
    // HTTP/1.0 without a Connection header closes after the answer, which ends the read below.
    client.Send("GET /usercenter HTTP/1.0\r\n\r\n");
    const std::string reply = client.ReadToClose();
    EXPECT_NE(reply.find("location.href = '/usercenter/$BTN_OK';"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("alert"), std::string::npos);
}

// Every address the program opens has its page: Chinese, announcing itself
// once drawn, and, where a dialog shows it, with the two closing links ahead
// of every field in the keyboard's order (the survey window is left by Tab,
// Tab, Enter).
TEST(WebServer, ServesAStandInPageForEveryAddressTheProgramOpens)
{
    const struct {
        const char* path;
        const char* title;
        const char* shown;
        bool dialog;
    } cases[] = {
        {"/", "<title>首页</title>", "page=home", false},
        {"/agreement", "<title>用户协议</title>", "page=agreement", true},
        {"/usercenter", "<title>用户中心</title>", "page=usercenter", true},
        {"/feedback", "<title>意见反馈</title>", "page=feedback", true},
        {"/survey", "<title>满意度调查</title>", "page=survey", true},
        {"/page/portalpage/wpa.php", "<title>在线客服</title>", "page=wpa.php", false},
    };
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    for (const auto& c : cases) {
        Client client(server.Port());
        // The query plays no part in choosing the page; the same one is added to each path to show
        // that.
        client.Send(std::string("GET ") + c.path + "?uin=10000&f=1 HTTP/1.1\r\nConnection: close\r\n\r\n");
        const std::string reply = client.ReadToClose();
        ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.path;
        EXPECT_NE(reply.find("charset=utf-8"), std::string::npos) << c.path;
        EXPECT_NE(reply.find(c.title), std::string::npos) << c.path;
        // The closing quote pins the end of the name, so a longer name with the same beginning
        // would not pass.
        EXPECT_NE(reply.find(std::string("/shown?") + c.shown + "'"), std::string::npos) << c.path;
        // For "/" this becomes "//$BTN_", which must not occur, as the home page has no dialog
        // links.
        const std::string base = std::string(c.path) + "/$BTN_";
        EXPECT_EQ(CountOf(reply, "href=\"" + base), c.dialog ? 2 : 0) << c.path;
        if (c.dialog) {
            // The search covers the tab index and the address as one run of text, so the order of
            // the two attributes in the page's markup matters to this test.
            const std::size_t ok = reply.find("tabindex=\"1\" href=\"" + base + "OK\"");
            ASSERT_NE(ok, std::string::npos) << c.path << ": the OK link comes first";
            EXPECT_NE(reply.find("tabindex=\"2\" href=\"" + base + "CLOSE\""), std::string::npos) << c.path;
            // Exactly two tab indexes in the whole reply means that no input field carries one.
            // Browsers visit positive indexes before elements without one, so the links keep their
            // place at the front.
            EXPECT_EQ(CountOf(reply, "tabindex="), 2) << c.path << ": no field comes before the links";
        }
    }
}

// A closing link followed outside a dialog, in the user's own browser, lands
// on a page that says so; one of a page without dialog links does not.
TEST(WebServer, AClosingLinkFollowedInABrowserSaysItIsDone)
{
    // The closing text needs both a dialog page and a known ending: "/survey/x" lacks the ending,
    // the service chat is no dialog, and "//$BTN_OK" is the home page with the ending added.
    const struct {
        const char* path;
        bool page;
    } cases[] = {
        {"/survey/$BTN_OK", true},
        {"/agreement/$BTN_CLOSE", true},
        {"/survey/x", false},
        {"/page/portalpage/wpa.php/$BTN_OK", false},
        {"//$BTN_OK", false},
    };
    for (const auto& c : cases) {
        const std::string page = CLoopbackWebServer::PageFor(c.path, "");
        EXPECT_EQ(page.find("操作已完成") != std::string::npos, c.page) << c.path;
        // A page reached by a closing link must not follow a link itself.
        EXPECT_EQ(page.find("location.href"), std::string::npos) << c.path;
    }
}

TEST(WebServer, ReadsAFormFieldBackAsThePostersBytes)
{
    // The body is split into fields before decoding, so "%26" and "%3D" end up inside the value.
    // Decoding is a single pass: in "a+b%2b" the plus becomes a blank, while the plus made from
    // "%2b" stays. Names match whole, so "xuser" is passed over, and of two "user" fields the
    // first wins.
    const struct {
        const char* body;
        const char* name;
        std::string value;
    } cases[] = {
        {"user=%D5%C5%C8%FD%26pwd%3D1", "user", "\xD5\xC5\xC8\xFD&pwd=1"},
        {"pid=1133&user=a+b%2b", "user", "a b+"},
        {"xuser=1&user=2&user=3", "user", "2"},
        {"user=", "user", ""},
        {"user=%4", "user", "%4"},
        {"user=%zz%41", "user", "%zzA"},
        {"pwd=1", "user", ""},
        {"", "user", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLoopbackWebServer::FormField(c.body, c.name), c.value) << c.body;
}

TEST(WebServer, StopsWithConnectionsStillOpen)
{
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    // One client has sent nothing and the other only 3 of its 10 body bytes, so Stop must end
    // connections that are still waiting for input.
    Client idle(server.Port());
    Client half(server.Port());
    half.Send("POST /survey HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    server.Stop();
    EXPECT_EQ(half.ReadToClose(), "");
    // The restart uses the same object; its destructor ends the second run.
    EXPECT_TRUE(server.Start()) << "a stopped server starts again";
}

TEST(ServerOptions, TakesKnownOptionsOnly)
{
    // "--port" takes a value and fails without one, while "--verbose" is a bare flag, so the
    // argument after it is read as an option.
    const struct {
        std::vector<const char*> argv;
        bool ok;
        const char* port;  // "" when the parse fails or --port is absent
    } cases[] = {
        {{"x"}, true, ""},
        {{"x", "--port", "8080", "--verbose"}, true, "8080"},
        {{"x", "--port"}, false, ""},
        {{"x", "--colour", "red"}, false, ""},
        {{"x", "--verbose", "--port", "1"}, true, "1"},
    };
    for (const auto& c : cases) {
        CServerOptions options;
        std::string error;
        const bool ok = ParseServerOptions(static_cast<int>(c.argv.size()), c.argv.data(), {"--port"},
            {"--verbose"}, &options, &error);
        EXPECT_EQ(ok, c.ok) << c.argv.size();
        // The error text is set exactly when the parse fails, so a caller may test either.
        EXPECT_EQ(error.empty(), ok) << "a refusal says why";
        if (ok) {
            EXPECT_EQ(options.Value("--port"), c.port);
        }
    }
    // "65536" is one past the range, "8o" ends in a letter, and "000080" is refused for having
    // more digits than 65535 even though its value would fit. An option given as empty text is an
    // error too, not a case for the fallback.
    const struct {
        const char* text;
        bool ok;
        std::uint16_t port;
    } ports[] = {{"0", true, 0}, {"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0}, {"8o", false, 0},
        {"", false, 0}, {"000080", false, 0}};
    for (const auto& p : ports) {
        CServerOptions options;
        options.values["--port"] = p.text;
        // 7 is neither the fallback nor an expected port, so an accepted case must have written
        // its own value.
        std::uint16_t port = 7;
        EXPECT_EQ(options.Port("--port", 9, &port), p.ok) << p.text;
        if (p.ok) {
            EXPECT_EQ(port, p.port);
        }
    }
    // With no option given at all, the fallback is used and counts as success.
    CServerOptions none;
    std::uint16_t port = 0;
    EXPECT_TRUE(none.Port("--port", 9, &port));
    EXPECT_EQ(port, 9);
}

}  // namespace

namespace {

// Past the cap a connection waits in the backlog, and is served once an
// earlier one ends.
TEST(WebServer, ConnectionsPastTheCapWaitTheirTurn)
{
    // The idle clients fill the server to its cap. Their requests are HTTP/1.1 without
    // "Connection: close", so each connection stays open after its answer and keeps its place.
    CLoopbackWebServer server;
    ASSERT_TRUE(server.Start());
    std::vector<std::unique_ptr<Client>> idle;
    for (std::size_t i = 0; i < CLoopbackServer::kMaxConnections; ++i)
        idle.push_back(std::make_unique<Client>(server.Port()));
    // Each idle client must be taken in before the late one asks.
    for (std::size_t i = 0; i < idle.size(); ++i)
        idle[i]->Send("GET /feedback?i=" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    // A recorded request proves that its connection was accepted; the number in the query tells
    // the clients apart.
    for (std::size_t i = 0; i < idle.size(); ++i)
        server.WaitForRequest([&](const THttpRequest& r) { return r.query == "i=" + std::to_string(i); });
    Client late(server.Port());
    late.Send("GET /survey HTTP/1.0\r\n\r\n");
    // Destroying this client closes its socket and frees one place. The late request was sent
    // before that, so its bytes wait in the socket until the server accepts the connection.
    idle.front().reset();
    EXPECT_EQ(late.ReadToClose().rfind("HTTP/1.1 200 OK", 0), 0u);
}

}  // namespace
