/*
 * Repeats getrandom until the buffer is full, since one call may deliver fewer bytes than asked or
 * be interrupted by a signal.
 */
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

bool FillRandomBytes(void* p, std::size_t n)
{
    auto* bytes = static_cast<unsigned char*>(p);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::getrandom(bytes + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}
