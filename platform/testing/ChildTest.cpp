/*
 * Starts a second copy of the running test program and exchanges single characters with it over
 * two pipes. Start makes the pipes, puts the child's descriptor numbers and the argument into one
 * environment variable, and spawns the program with a filter for one test. In the child,
 * ParentChannel reads that variable back and builds the other side; HoldNamedMutexForParent is a
 * ready-made child routine on top of it.
 */
#include "platform/testing/ChildTest.h"

#include "platform/TNamedMutex.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace {

// "in:out:argument" of the child's two pipe ends.
constexpr const char* kChannelVariable = "VELMORA_CHILD_TEST";

bool WriteOne(int fd, char c) { return ::write(fd, &c, 1) == 1; }

char ReadOne(int fd)
{
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '?';
}

}  // namespace

std::unique_ptr<TChildTest> TChildTest::Start(const std::string& test, const std::string& argument)
{
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return nullptr;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return nullptr;
    }
    // The child's ends must survive the exec; the parent's must not leak into it.
    ::fcntl(toChild[0], F_SETFD, 0);
    ::fcntl(fromChild[1], F_SETFD, 0);

    // With descriptors 5 and 8 and the argument abc the value is 5:8:abc. The argument comes last,
    // so it may hold colons itself.
    std::vector<std::string> env{std::string(kChannelVariable) + "=" + std::to_string(toChild[0]) + ":" +
        std::to_string(fromChild[1]) + ":" + argument};
    const std::size_t nameLength = std::strlen(kChannelVariable);
    for (char** e = environ; *e; ++e) {
        // The '=' check spares variables whose names merely begin the same. A channel entry this
        // process inherited is dropped, so the child finds just the new one.
        const bool channel = std::strncmp(*e, kChannelVariable, nameLength) == 0 && (*e)[nameLength] == '=';
        // The parent's own gtest settings (filters, output files) are not the child's.
        if (!channel && std::strncmp(*e, "GTEST_", 6) != 0)
            env.push_back(*e);
    }
    // Pointers are taken only once env has stopped growing, since growth may move the strings.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ec ? -1 : ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    // The parent gives up its copies of the child's ends whether or not the spawn worked; with
    // fromChild[1] still open here, Receive would wait for ever on a child that has died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return nullptr;
    }
    return std::unique_ptr<TChildTest>(new TChildTest(pid, toChild[1], fromChild[0]));
}

TChildTest::TChildTest(int pid, int toChild, int fromChild) : m_pid(pid), m_toChild(toChild), m_fromChild(fromChild) { }

TChildTest::~TChildTest()
{
    ::close(m_toChild);
    ::close(m_fromChild);
    if (!m_reaped) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool TChildTest::Send(char c) { return WriteOne(m_toChild, c); }
char TChildTest::Receive() { return ReadOne(m_fromChild); }

int TChildTest::Wait()
{
    int status = 0;
    if (m_reaped || ::waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    // Keeps the destructor from waiting again for an id the system may since have given to another
    // process.
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TParentChannel::TParentChannel(std::string argument, int in, int out)
    : m_argument(std::move(argument)), m_in(in), m_out(out)
{
}

bool TParentChannel::Send(char c) { return WriteOne(m_out, c); }
char TParentChannel::Receive() { return ReadOne(m_in); }

TParentChannel* ParentChannel()
{
    static TParentChannel* channel = []() -> TParentChannel* {
        const char* value = std::getenv(kChannelVariable);
        int in = -1, out = -1, used = 0;
        // %n does not count in the result, so used shows whether the second colon was met: 5:8:abc
        // gives 2 fields and used 4, where the argument starts. An empty argument is accepted.
        if (!value || std::sscanf(value, "%d:%d:%n", &in, &out, &used) != 2 || used == 0)
            return nullptr;
        return new TParentChannel(value + used, in, out);
    }();
    return channel;
}

int CurrentTestProcessId() { return static_cast<int>(::getpid()); }

bool HoldNamedMutexForParent(TParentChannel& parent, const std::string& name)
{
    auto mutex = TNamedMutex::Create(name);
    if (!mutex || !mutex->Wait() || !parent.Send('h'))
        return false;
    // Any other answer, the '?' of a closed pipe included, ends the hold without an 'x'.
    if (parent.Receive() != 'r')
        return true;
    if (!mutex->Release() || !parent.Send('x'))
        return false;
    parent.Receive();
    return true;
}
