// The data-centre link's frame assembly: arbitrary bytes are cut into frames
// the way the receive path cuts them. Every frame handed on must lie inside
// the bytes, and an unsound header must stop the walk at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "links/KSFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::size_t at = 0;
    // Each pass consumes at least a header, so the walk ends by itself.
    while (at < size) {
        uint32_t total = 0;
        const KSFrameState s = PeekKSFrame(data + at, size - at, &total);
        if (s != KSFrameState::Complete)
            break;
        if (total < kKSHeaderSize || total > size - at)
            std::abort();
        KSHeader h;
        if (ReadKSHeader(h, data + at, total) != static_cast<int>(kKSHeaderSize) || h.total != total)
            std::abort();
        at += total;
    }
    return 0;
}
