// A second holder of one of the program's named mutexes, as a second copy
// of the program holding it: takes the mutex, says "held", keeps it for the
// milliseconds given, gives it up and says "released". The mutex's folder
// follows XDG_RUNTIME_DIR, so the bench starts it in the program's
// environment.
//
//   bench_hold_named_mutex NAME MS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/TNamedMutex.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAME MS\n", argv[0]);
        return 2;
    }
    const std::unique_ptr<TNamedMutex> mutex = TNamedMutex::Create(argv[1]);
    if (!mutex || !mutex->Wait()) {
        std::fprintf(stderr, "bench_hold_named_mutex: cannot take %s\n", argv[1]);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    mutex->Release();
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
