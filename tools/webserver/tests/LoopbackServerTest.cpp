// The shared base of the loopback servers through a small server of lines:
// which thread its hooks run on, posted commands and pushes, the deadline
// on a test clock, closing after a reply or at once, chunked sends, the
// bound on unconsumed bytes, and the options and input commands of the
// servers' programs.
// Waits are on sockets and conditions, without limit.

#include <gtest/gtest.h>

#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tools/webserver/LoopbackServer.h"
#include "tools/webserver/tests/LoopbackClient.h"

namespace {

// Each line "x" is answered "ok:x\n"; "bye" closes once answered, "drop"
// closes at once without an answer. At each deadline (given before Start,
// ascending) every open connection gets "tick\n". Records what its hooks
// saw, and the thread they ran on.
class CLineServer : public CLoopbackServer {
public:
    // What the hooks have seen so far. Wait hands out copies, so a test can examine one without
    // holding the lock. Commands counts the work of PushAll and Settle, but not that of CloseAll.
    struct TSeen {
        int accepted = 0;
        int closed = 0;
        int deadlines = 0;
        int commands = 0;
        std::set<std::thread::id> threads;
    };

    // An empty deadline list means the server never asks for a wake-up; ready is what OnStarting
    // answers, so false makes Start fail.
    explicit CLineServer(std::vector<std::uint64_t> deadlines = {}, bool ready = true)
        : m_deadlines(std::move(deadlines)), m_ready(ready)
    {
    }
    // The server thread calls this class's overrides and uses its members, so it has to end here.
    // By the time the base destructor runs, both are already gone.
    ~CLineServer() override { Stop(); }

    using CLoopbackServer::SetSendChunk;

    // Runs on the server thread: every open connection gets text.
    void PushAll(const std::string& text)
    {
        // The text is captured by value because the command runs later, on the server thread. The
        // count rises before the text is queued, yet no new connection can slip in between, since
        // OnAccepted runs on that same thread.
        Post([this, text] {
            Note([](TSeen& s) { ++s.commands; });
            for (int id : m_open)
                Queue(id, text);
        });
    }
    void CloseAll()
    {
        // This leaves the command count alone; a test follows its effect through the closed count
        // or through the clients' sockets.
        Post([this] { CloseAllConnections(); });
    }
    // Returns once every command posted before the call has run.
    void Settle()
    {
        int target = 0;
        {
            // The inner block releases the mutex before Wait takes it again on this thread;
            // std::mutex is not recursive, so holding it across the call would deadlock.
            std::lock_guard<std::mutex> lock(m_guard);
            target = m_seen.commands + 1;
        }
        Post([this] { Note([](TSeen& s) { ++s.commands; }); });
        Wait([&](const TSeen& s) { return s.commands >= target; });
    }
    // Pred runs under m_guard and must not call back into Wait or Settle. It is tested before any
    // blocking, so a condition already met returns at once, and a predicate that is always true
    // simply reads the current state.
    template <class Pred> TSeen Wait(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_guard);
        m_changed.wait(lock, [&] { return pred(m_seen); });
        return m_seen;
    }

protected:
    bool OnStarting() override { return m_ready; }
    void OnAccepted(int id) override
    {
        // The id goes into m_open before the count is announced, so a test that has seen the
        // accept can rely on the next push reaching this connection.
        m_open.insert(id);
        Note([](TSeen& s) { ++s.accepted; });
    }
    // Takes whole lines and returns how many bytes it used; an unfinished line stays unconsumed.
    // For "a\nbye\nb\n" the first line moves taken to 2 and "bye" moves it to 6, so the call
    // returns 6 with the close flag set and "b" is not answered.
    std::size_t OnBytes(int id, std::string_view in, TReply* reply) override
    {
        // The empty change is there for its side effect: Note also records the thread this hook
        // ran on.
        Note([](TSeen&) {});
        std::size_t taken = 0;
        for (std::size_t end = in.find('\n'); end != std::string_view::npos; end = in.find('\n', taken)) {
            const std::string_view line = in.substr(taken, end - taken);
            taken = end + 1;
            if (line == "drop") {
                // The close comes before the Queue on purpose, to show that bytes queued for a
                // closed connection do not go out. Answers already gathered in reply for earlier
                // lines are lost as well, so "a\ndrop\n" yields nothing.
                CloseConnection(id);
                Queue(id, "never sent\n");
                return taken;
            }
            reply->bytes += "ok:" + std::string(line) + "\n";
            if (line == "bye") {
                // Unlike "drop", this lets the gathered answers go out first and closes
                // afterwards.
                reply->close = true;
                return taken;
            }
        }
        return taken;
    }
    void OnClosed(int id) override
    {
        // Erasing before the count is announced keeps later pushes and ticks from naming a closed
        // id.
        m_open.erase(id);
        Note([](TSeen& s) { ++s.closed; });
    }
    // Gives the first deadline not yet handled, or kNoDeadline once the list is used up.
    std::uint64_t NextDeadline() override
    {
        return m_next < m_deadlines.size() ? m_deadlines[m_next] : kNoDeadline;
    }
    void OnDeadline() override
    {
        // Moving on first makes NextDeadline name the following entry; otherwise the same deadline
        // would remain due. The ticks are queued before the count rises, so a test that sees the
        // count knows they were queued.
        ++m_next;
        for (int id : m_open)
            Queue(id, "tick\n");
        Note([](TSeen& s) { ++s.deadlines; });
    }
    // Adds the thread of the waiting loop to the set, so the one-thread check covers this hook
    // too.
    void BeforeWait() override { Note([](TSeen&) {}); }

private:
    // Applies the change and notes the calling thread under one lock, so a waiter sees both
    // together. The notification follows the unlock, which lets a woken waiter take the mutex
    // straight away.
    template <class Change> void Note(Change change)
    {
        {
            std::lock_guard<std::mutex> lock(m_guard);
            change(m_seen);
            m_seen.threads.insert(std::this_thread::get_id());
        }
        m_changed.notify_all();
    }

    // Both values are const, so they can be read from different threads without the lock.
    const std::vector<std::uint64_t> m_deadlines;
    const bool m_ready;
    std::size_t m_next = 0;  // server thread only
    std::set<int> m_open;    // server thread only
    std::mutex m_guard;
    std::condition_variable m_changed;
    TSeen m_seen;  // guarded by m_guard
};

TEST(LoopbackServer, HooksAndCommandsRunOnTheServerThread)
{
    CLineServer server;
    server.PushAll("early\n");  // posted before Start: runs on the first pass
    ASSERT_TRUE(server.Start());
    // The early command must have run before the client connects; otherwise the new connection
    // could already be in m_open and receive "early" ahead of its own answer.
    server.Wait([](const CLineServer::TSeen& s) { return s.commands == 1; });
    CLoopbackClient client(server.Port());
    client.Send("hello\n");
    EXPECT_EQ(client.ReadUntil("\n"), "ok:hello\n") << "nothing pushed reaches a connection made after it";
    server.PushAll("push\n");
    EXPECT_EQ(client.ReadUntil("\n"), "push\n");
    client.Send("bye\n");
    EXPECT_EQ(client.ReadToClose(), "ok:bye\n");
    const CLineServer::TSeen seen = server.Wait([](const CLineServer::TSeen& s) { return s.closed == 1; });
    EXPECT_EQ(seen.accepted, 1);
    // This has to be an assertion that ends the test, because the next line dereferences the first
    // element of the set.
    ASSERT_EQ(seen.threads.size(), 1u) << "every hook and command on one thread";
    EXPECT_NE(*seen.threads.begin(), std::this_thread::get_id());
}

// Time moves only when the test advances the clock: 999 is one short of the first deadline, 1 more
// reaches 1000, and another 2000 reaches 3000.
TEST(LoopbackServer, DeadlinesComeOnTheReplaceableClock)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    // The clock is installed before the server starts, and the inner block destroys the server
    // before the clock is taken away, so the server thread does not outlive the clock it reads.
    SetClock(&clock);
    {
        CLineServer server({1000, 3000});
        ASSERT_TRUE(server.Start());
        CLoopbackClient client(server.Port());
        client.Send("hi\n");
        // The answer proves that the connection is accepted and in m_open, so it will get the
        // ticks.
        ASSERT_EQ(client.ReadUntil("\n"), "ok:hi\n");
        clock.Advance(999);
        // Without this the zero below could merely mean that the server thread had not run yet.
        server.Settle();  // the server has run with the clock at 999
        EXPECT_EQ(server.Wait([](const CLineServer::TSeen&) { return true; }).deadlines, 0);
        clock.Advance(1);
        EXPECT_EQ(client.ReadUntil("\n"), "tick\n");
        clock.Advance(2000);
        EXPECT_EQ(client.ReadUntil("\n"), "tick\n");
        EXPECT_EQ(server.Wait([](const CLineServer::TSeen& s) { return s.deadlines == 2; }).deadlines, 2);
        server.Stop();
    }
    // The clock is a local object, so no pointer to it may remain for later tests.
    SetClock(nullptr);
}

TEST(LoopbackServer, ClosesAfterTheReplyOrAtOnce)
{
    const struct {
        const char* name;
        std::string send;
        std::string received;
    } cases[] = {
        {"after its answer", "bye\n", "ok:bye\n"},
        {"what follows the last answer is dropped", "a\nbye\nb\n", "ok:a\nok:bye\n"},
        {"at once, queued bytes dropped", "drop\n", ""},
        {"at once, earlier answers of the same read dropped too", "a\ndrop\n", ""},
    };
    // One server takes all four cases and the three clients after them, which is where the 4 + 3
    // closed connections below come from.
    CLineServer server;
    ASSERT_TRUE(server.Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackClient client(server.Port());
        client.Send(c.send);
        EXPECT_EQ(client.ReadToClose(), c.received);
    }

    std::vector<std::unique_ptr<CLoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<CLoopbackClient>(server.Port()));
        clients.back()->Send("x\n");
        // Waiting for the answer makes sure the connection is accepted before CloseAll is posted.
        ASSERT_EQ(clients.back()->ReadUntil("\n"), "ok:x\n");
    }
    server.CloseAll();
    for (auto& client : clients)
        EXPECT_EQ(client->ReadToClose(), "");
    server.Wait([&](const CLineServer::TSeen& s) { return s.closed == 4 + 3; });
    CLoopbackClient after(server.Port());
    after.Send("bye\n");
    EXPECT_EQ(after.ReadToClose(), "ok:bye\n") << "closing them all leaves the listener open";
}

TEST(LoopbackServer, StopClosesEveryConnectionThroughItsHook)
{
    CLineServer server;
    ASSERT_TRUE(server.Start());
    CLoopbackClient one(server.Port());
    CLoopbackClient two(server.Port());
    // Both connections must be accepted first, since the closed count rises only for those the
    // server has taken in.
    server.Wait([](const CLineServer::TSeen& s) { return s.accepted == 2; });
    server.Stop();
    // The predicate does not wait, so the count of 2 must already stand when Stop returns. The
    // single thread id shows that the closing hooks ran on the server thread as well.
    const CLineServer::TSeen seen = server.Wait([](const CLineServer::TSeen&) { return true; });
    EXPECT_EQ(seen.closed, 2);
    EXPECT_EQ(seen.threads.size(), 1u);
    EXPECT_EQ(one.ReadToClose(), "");
    EXPECT_EQ(two.ReadToClose(), "");
}

TEST(LoopbackServer, SendsInPiecesWhenAsked)
{
    CLineServer server;
    // The whole reply is 3004 + 7 = 3011 bytes, far more than one piece, so the close asked for by
    // "bye" must hold off until the last piece is out.
    server.SetSendChunk(3);
    ASSERT_TRUE(server.Start());
    CLoopbackClient client(server.Port());
    const std::string line(3000, 'q');
    client.Send(line + "\nbye\n");
    EXPECT_EQ(client.ReadToClose(), "ok:" + line + "\nok:bye\n");
}

// The bound falls on what the server has not taken: a client that writes
// faster than the server reads is served, a line that never ends is not.
TEST(LoopbackServer, HoldsBackOnlyWhatItHasNotConsumed)
{
    CLineServer server;
    ASSERT_TRUE(server.Start());
    {
        CLoopbackClient client(server.Port());
        // With its newline the line is 1024 bytes, so the count below makes a burst of one and a
        // half times kMaxPendingBytes.
        const std::string line(1023, 'b');
        std::string burst;
        const std::size_t lines = (CLoopbackServer::kMaxPendingBytes + CLoopbackServer::kMaxPendingBytes / 2) / 1024;
        for (std::size_t i = 0; i < lines; ++i)
            burst += line + "\n";
        client.Send(burst + "bye\n");
        const std::string reply = client.ReadToClose();
        // Each answer adds "ok:" and a newline to the 1023 bytes, giving 1027, and the final
        // "ok:bye\n" adds 7.
        EXPECT_EQ(reply.size(), lines * (line.size() + 4) + 7);
        EXPECT_EQ(reply.substr(reply.size() - 7), "ok:bye\n");
    }
    {
        CLoopbackClient client(server.Port());
        // The server may close before it has taken all of it.
        client.TrySend(std::string(CLoopbackServer::kMaxPendingBytes + 1, 'n'));
        // With no newline nothing is ever consumed, so one byte past the bound ends the connection
        // without an answer.
        EXPECT_EQ(client.ReadToClose(), "");
    }
    server.Wait([](const CLineServer::TSeen& s) { return s.closed == 2; });
}

TEST(LoopbackServer, DoesNotStartWhenNotReady)
{
    CLineServer server({}, false);
    EXPECT_FALSE(server.Start());
    EXPECT_EQ(server.Port(), 0);
    // A server that cannot start makes the program's exit code 1, and the call returns instead of
    // serving.
    EXPECT_EQ(ServeFromCommandLine(server, 0, "line server", 0), 1);
}

TEST(ServerOptions, RepeatsNumbersAndPairs)
{
    const char* argv[] = {"x", "--account", "demo:secret", "--seed", "42", "--account", "bare", "--account",
        "demo:other:colon", "--big", "4294967295", "--over", "4294967296", "--lead", "0007", "--neg", "-1"};
    CServerOptions options;
    std::string error;
    ASSERT_TRUE(ParseServerOptions(static_cast<int>(std::size(argv)), argv,
        {"--account", "--seed", "--big", "--over", "--lead", "--neg"}, {}, &options, &error))
        << error;
    EXPECT_EQ(options.Values("--account"), (std::vector<std::string>{"demo:secret", "bare", "demo:other:colon"}));
    EXPECT_EQ(options.Value("--account"), "demo:other:colon") << "the last one given";
    // A pair splits at its first colon, so the value keeps the second one. The later "demo" entry
    // replaces the earlier, and "bare", having no colon, gets an empty value.
    const std::map<std::string, std::string> accounts{{"demo", "other:colon"}, {"bare", ""}};
    EXPECT_EQ(options.Pairs("--account"), accounts);
    EXPECT_TRUE(options.Pairs("--none").empty());

    // The bound is inclusive, as 42 fails against 41. 4294967296 is one past the 32-bit range and
    // must be refused, not wrapped to 0. "0007" has four digits, so it passes under 9999 as 7 but
    // fails under 999.
    const struct {
        const char* name;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    } numbers[] = {
        {"--seed", 100, true, 42},
        {"--seed", 41, false, 0},
        {"--big", UINT32_MAX, true, UINT32_MAX},
        {"--over", UINT32_MAX, false, 0},
        {"--lead", 9999, true, 7},
        {"--lead", 999, false, 0},  // more digits than the bound has
        {"--neg", 100, false, 0},
        {"--absent", 100, true, 5},  // the fallback
    };
    for (const auto& n : numbers) {
        // The starting value 12345 shows that a refused number leaves the output alone, while an
        // absent option succeeds and writes the fallback 5.
        std::uint32_t value = 12345;
        EXPECT_EQ(options.Number(n.name, 5, n.max, &value), n.ok) << n.name << " " << n.max;
        EXPECT_EQ(value, n.ok ? n.value : 12345u) << n.name;
    }
}

TEST(ServerCommands, EachLineIsAnsweredByItsCommandOrRefused)
{
    std::vector<std::string> seen;
    const ServerCommand say = [&seen](const std::string& rest) {
        seen.push_back(rest);
        return "said " + rest;
    };
    // Blanks around the command and at the end of the line go, a carriage return included, but the
    // double blank inside "a  b" stays. Command names must match whole and in letter case.
    const struct {
        const char* line;
        const char* answer;  // "" for a line skipped without an answer
    } cases[] = {
        {"say a b", "said a b"},
        {"  say \t a  b \r", "said a  b"},
        {"say", "said "},
        {"", ""},
        {" \t\r", ""},
        {"SAY x", "error unknown command SAY"},
        {"sayx", "error unknown command sayx"},
    };
    std::string lines, answers;
    for (const auto& c : cases) {
        lines += std::string(c.line) + "\n";
        // A skipped line adds nothing here, not even a newline, so the comparison below also
        // catches stray empty answers.
        answers += *c.answer ? std::string(c.answer) + "\n" : "";
    }
    std::istringstream in(lines + "say last");  // the last line without its end
    std::ostringstream out;
    RunServerCommands(in, out, {{"say", say}});
    EXPECT_EQ(out.str(), answers + "said last\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"a b", "a  b", "", "last"})) << "refused lines reach no command";
}

}  // namespace
