#include "platform/TNamedMutex.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SystemFiles.h"
#include "platform/WaitSeam.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Byte 0 of the lock file carries a shared lock for every open handle, so
// that "does it exist" is "is byte 0 locked by anyone"; byte 1 is locked
// exclusively by the owner; byte 2 is held while a handle is being opened,
// so that two processes cannot both believe they made the mutex. The locks
// are open-file-description locks: they belong to our descriptor, not to
// the process, and vanish when it is closed or the process dies.
namespace {

constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kOpeningByte = 2;
// Real milliseconds between the tries of a timed wait while another process
// owns the mutex.
constexpr std::uint32_t kOwnerTryMs = 2;

bool LockByte(int fd, off_t byte, short type, bool wait)
{
    struct flock fl { };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool ByteLockedByOthers(int fd, off_t byte)
{
    struct flock fl { };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// The lock folder in the system's form.
std::string SystemFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st { };
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && ::access(runtime, W_OK) == 0)
            return MapSystemPath(runtime, "velmora/");
    }
    return "/tmp/velmora-" + std::to_string(::getuid()) + "/";
}

// The lock file of a (GBK) mutex name; nullopt for a name that is not GBK.
// The name is converted first: in GBK a backslash byte may be half of a
// character.
std::optional<std::string> FileNameFor(const std::string& name)
{
    std::optional<std::string> file = PathToSystem(name);
    if (!file)
        return std::nullopt;
    for (char& c : *file)
        if (c == '/' || c == '\\')
            c = '_';
    return SystemFolder() + *file + ".lock";
}

}  // namespace

struct NamedMutexState {
    std::string name;
    pid_t pid = 0;  // the process that opened fd; a forked child must not share its locks
    int fd = -1;
    std::condition_variable released;
    std::thread::id owner;  // guarded by WaitMutex(); default id: nobody in this process
    int depth = 0;          // guarded by WaitMutex()

    ~NamedMutexState()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

std::mutex g_registryMutex;
std::map<std::string, std::weak_ptr<NamedMutexState>> g_registry;  // guarded by g_registryMutex

// Opens the lock file and registers our presence. With create false, a name
// that no handle holds gives nullptr. g_registryMutex held.
std::shared_ptr<NamedMutexState> OpenState(const std::string& name, bool create, bool* existed)
{
    if (name.empty())
        return nullptr;
    auto it = g_registry.find(name);
    if (it != g_registry.end()) {
        std::shared_ptr<NamedMutexState> state = it->second.lock();
        if (state && state->pid == ::getpid()) {
            if (existed)
                *existed = true;
            return state;
        }
    }
    const std::optional<std::string> path = FileNameFor(name);
    if (!path || (create && !CreateSystemFolders(SystemFolder())))
        return nullptr;
    const int fd = ::open(path->c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return nullptr;
    auto state = std::make_shared<NamedMutexState>();
    state->name = name;
    state->pid = ::getpid();
    state->fd = fd;
    if (!LockByte(fd, kOpeningByte, F_WRLCK, true))
        return nullptr;
    const bool present = ByteLockedByOthers(fd, kPresenceByte);
    bool ok = present || create;
    ok = ok && LockByte(fd, kPresenceByte, F_RDLCK, false);
    LockByte(fd, kOpeningByte, F_UNLCK, false);
    if (!ok)
        return nullptr;
    if (existed)
        *existed = present;
    g_registry[name] = state;
    return state;
}

}  // namespace

std::string TNamedMutex::Folder() { return PathFromSystem(SystemFolder()).value_or(std::string()); }

TNamedMutex::TNamedMutex(std::shared_ptr<NamedMutexState> state) : m_state(std::move(state)) { }

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const std::string& name, bool* alreadyExisted)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    bool existed = false;
    std::shared_ptr<NamedMutexState> state = OpenState(name, true, &existed);
    if (!state)
        return nullptr;
    if (alreadyExisted)
        *alreadyExisted = existed;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(state)));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    std::shared_ptr<NamedMutexState> state = OpenState(name, false, nullptr);
    if (!state)
        return nullptr;
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(std::move(state)));
}

TNamedMutex::~TNamedMutex()
{
    // The registry must not hand out the state while its descriptor closes.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const std::string name = m_state->name;
    m_state.reset();
    auto it = g_registry.find(name);
    if (it != g_registry.end() && it->second.expired())
        g_registry.erase(it);
}

bool TNamedMutex::Wait(std::uint32_t ms)
{
    NamedMutexState& s = *m_state;
    const std::thread::id me = std::this_thread::get_id();
    const std::uint64_t deadline = ms == INFINITE ? 0 : GetTickCount64() + ms;
    std::unique_lock<std::mutex> lock(WaitMutex());
    if (s.owner == me) {
        ++s.depth;
        return true;
    }
    auto free = [&s] { return s.owner == std::thread::id(); };
    if (ms == INFINITE) {
        s.released.wait(lock, free);
    } else {
        while (!free()) {
            if (!CurrentClock().SleepUntil(s.released, lock, deadline) && !free())
                return false;
        }
    }
    // Claimed within the process; now win it from the other processes.
    s.owner = me;
    s.depth = 1;
    lock.unlock();
    bool got;
    if (ms == INFINITE) {
        got = LockByte(s.fd, kOwnerByte, F_WRLCK, true);
    } else {
        // No timed form of the file lock exists, and the other process's
        // release wakes nobody here: try the lock again every few real
        // milliseconds, and give up by the clock. A test clock that stands
        // still thus still sees the mutex taken as soon as the other lets go,
        // and moving it past the deadline ends the wait at once.
        std::condition_variable onlyTheClock;  // nothing else wakes it
        for (;;) {
            got = LockByte(s.fd, kOwnerByte, F_WRLCK, false);
            if (got)
                break;
            std::unique_lock<std::mutex> waits(WaitMutex());
            if (!CurrentClock().SleepUntilOrFor(onlyTheClock, waits, deadline, kOwnerTryMs))
                break;
        }
    }
    if (got)
        return true;
    lock.lock();
    s.owner = std::thread::id();
    s.depth = 0;
    s.released.notify_one();
    return false;
}

bool TNamedMutex::Release()
{
    NamedMutexState& s = *m_state;
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (s.owner != std::this_thread::get_id())
        return false;
    if (--s.depth == 0) {
        LockByte(s.fd, kOwnerByte, F_UNLCK, false);
        s.owner = std::thread::id();
        s.released.notify_one();
    }
    return true;
}
