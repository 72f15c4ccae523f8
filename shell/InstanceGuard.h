#pragma once
// One running copy per edition. The copy that takes the named mutex (created
// and then waited for without waiting, one atomic test-and-take, so two
// copies started together cannot both pass) keeps it and answers raise
// requests of later copies; a later copy asks it to raise its visible window
// and gives up. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/TNamedMutex.h"
#include "platform/desktop/SingleInstance.h"

class CInstanceGuard {
public:
    // How long a second copy keeps asking the first before it shows its box.
    // A first copy answers only once its message loop runs, after it has
    // built its windows, which takes a few seconds on a busy machine.
    static constexpr unsigned kRaiseLimitMs = 10000;

    // Takes the mutex called name and listens under that name, answering
    // each request with onRaise (whether it raised a visible window; it runs
    // on the main thread from the loop). When no mutex can be made at all the
    // program goes on unguarded and this returns a guard holding nothing.
    //
    // When another copy holds the mutex: asks it to raise its window until it
    // answers that it did or limitMs have passed (it may still be starting:
    // not listening yet, or no window shown yet), then, without such an
    // answer, shows the box "应用已启动..." titled "提示信息" and waits for
    // it. Returns nullptr in both cases.
    static std::unique_ptr<CInstanceGuard> Take(
        const std::string& name, std::function<bool()> onRaise, unsigned limitMs = kRaiseLimitMs);

    // Stops listening, then gives the mutex up.
    ~CInstanceGuard();
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

private:
    CInstanceGuard() = default;
    std::unique_ptr<TNamedMutex> m_pMutex;
    std::unique_ptr<TInstanceListener> m_pListener;
};
