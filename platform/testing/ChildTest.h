#pragma once
// Tests that need a second process: the running test program starts a copy of
// itself that runs one (usually disabled) test, and the two talk over a pair
// of pipes one character at a time. Test support only; never linked into a
// product target.

#include <memory>
#include <string>

// The parent's side: one started child.
class TChildTest {
public:
    // Starts this test program running only `test` ("Suite.DISABLED_Name" is
    // allowed), with `argument` for the child to read. The child's standard
    // output is discarded. Returns nullptr when the child cannot be started.
    static std::unique_ptr<TChildTest> Start(const std::string& test, const std::string& argument);

    // Reaps the child if Wait was not called (after closing the pipes, so a
    // child waiting for a character sees the end and can finish).
    ~TChildTest();
    TChildTest(const TChildTest&) = delete;
    TChildTest& operator=(const TChildTest&) = delete;

    // Sends one character; false when the child is gone.
    bool Send(char c);
    // Waits for the child's next character; '?' when the child closed its end.
    char Receive();
    // Waits for the child to end. Returns its exit status, or -1 when it was
    // killed by a signal. Call once.
    int Wait();

private:
    TChildTest(int pid, int toChild, int fromChild);
    int m_pid;
    int m_toChild;
    int m_fromChild;
    bool m_reaped = false;
};

// The child's side: the channel to the parent, or nullptr when this process
// was not started by TChildTest::Start. The object lives until the process ends.
class TParentChannel {
public:
    const std::string& Argument() const { return m_argument; }
    // Sends one character; false when the parent is gone.
    bool Send(char c);
    // Waits for the parent's next character; '?' when the parent closed its end.
    char Receive();

    TParentChannel(std::string argument, int in, int out);

private:
    std::string m_argument;
    int m_in;
    int m_out;
};

TParentChannel* ParentChannel();

// The child's side of a named mutex another process holds for its parent:
// takes the mutex called name and says 'h'; lets it go when the parent sends
// 'r' and says 'x'; returns once the parent closes its end. False when the
// mutex could not be made or taken or the parent could not be told.
bool HoldNamedMutexForParent(TParentChannel& parent, const std::string& name);

// The process id of the running program, for names that must not clash with
// another test program running at the same time.
int CurrentTestProcessId();
