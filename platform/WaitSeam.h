#pragma once
// Inside the platform only: what its waiting units share with the clock.
//
// Every wait of the platform (events, sleeps, named mutexes inside the
// process) tests its condition and sleeps under one mutex, WaitMutex(). A
// test clock that moves takes the same mutex to wake the sleepers whose
// deadline has come, so a sleeper cannot miss its deadline between testing
// the time and falling asleep. Waits are rare and short, so one mutex costs
// nothing measurable and leaves no lock order to get wrong.

#include <mutex>

class IClock;

std::mutex& WaitMutex();
// The clock in force (the system clock unless a test installed another).
IClock& CurrentClock();
// Wakes the event loop's main context so that it looks at its timers again;
// called by a test clock after it moved. Any thread.
void WakeEventLoop();
