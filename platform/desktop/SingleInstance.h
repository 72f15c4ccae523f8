#pragma once
// The other half of running one copy: the copy that took the program's
// named mutex listens on a socket in the user's runtime folder, and a later
// copy asks it there to raise its visible window before it gives up. The
// request stands in for finding the first copy's window by its caption.

#include <functional>
#include <memory>
#include <string>

#include "platform/PlatformExport.h"

class PLATFORM_EXPORT TInstanceListener {
public:
    // Listens under name (the program's mutex name; ASCII). onRaise runs on
    // the main thread, from the message loop, for every request and answers
    // whether it raised a visible window. Returns nullptr when the socket
    // cannot be made. Call it only while holding the named mutex of that
    // name: a stale socket of a dead copy is replaced. Main thread only.
    static std::unique_ptr<TInstanceListener> Listen(const std::string& name, std::function<bool()> onRaise);
    ~TInstanceListener();
    TInstanceListener(const TInstanceListener&) = delete;
    TInstanceListener& operator=(const TInstanceListener&) = delete;

private:
    TInstanceListener() = default;
    struct State;
    std::unique_ptr<State> m_state;
};

// Asks the copy listening under name to raise its window. True when it
// answered that it did; false when nobody listens, it answered no, or no
// answer came within timeoutMs. Any thread.
PLATFORM_EXPORT bool RequestRaiseWindow(const std::string& name, unsigned timeoutMs);

// The socket's path for name, as a GBK path; "" when the lock folder has
// none (TNamedMutex::Folder).
PLATFORM_EXPORT std::string InstanceSocketPath(const std::string& name);
