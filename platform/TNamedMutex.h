#pragma once
// A mutex that has a name and is shared by every process of the user that
// opens the same name: it serialises files that two copies of the program
// (or a thread of this one) may write at once. It rests on locks on a file in
// the user's runtime folder, so the system releases it when its holder dies.
//
// Ownership is per thread, as the program expects: the owning thread may
// wait again (each wait needs a release); another thread of this process,
// or another process, waits until the last release. All handles of one name
// in this process share one mutex.

#include "platform/PlatformExport.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/TEvent.h"  // INFINITE

struct NamedMutexState;

class PLATFORM_EXPORT TNamedMutex {
public:
    // Opens the mutex called name (GBK), making it when no process has it
    // open. Returns nullptr when its lock file cannot be made, or name is not
    // GBK (the callers then go on without the mutex). *alreadyExisted, when given, is set to whether
    // some handle of that name (in any process) was open before the call.
    // The new handle does not own the mutex. Any thread.
    static std::unique_ptr<TNamedMutex> Create(const std::string& name, bool* alreadyExisted = nullptr);
    // Opens the mutex only when some handle of that name is open (in any
    // process); nullptr otherwise. Any thread.
    static std::unique_ptr<TNamedMutex> Open(const std::string& name);

    // Closing the last handle of the name in this process gives up the
    // mutex if a thread of this process still owns it.
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Takes the mutex for the calling thread, waiting at most ms milliseconds
    // (INFINITE: no limit). Returns true when the thread owns it (again).
    bool Wait(std::uint32_t ms = INFINITE);
    // Gives up one level of the calling thread's ownership. Returns false,
    // changing nothing, when the calling thread does not own the mutex.
    bool Release();

    // Folder of the lock files, with a trailing "/", as a GBK path:
    // $XDG_RUNTIME_DIR/velmora/, else /tmp/velmora-<uid>/; "" when its name
    // holds a character GBK cannot hold (the mutexes still work there).
    static std::string Folder();

private:
    explicit TNamedMutex(std::shared_ptr<NamedMutexState> state);
    std::shared_ptr<NamedMutexState> m_state;
};
