// The quote link's HTTP carriage: looks for one response in arbitrary
// received bytes and checks that every offset it reports lies inside them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "links/QuoteFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HttpUnwrapResult r = HttpUnwrap(data, size);
    if (r.skip > size)
        std::abort();
    if (r.status > 0) {
        if (r.skip + static_cast<uint64_t>(r.status) > size)
            std::abort();
        if (r.frameOffset < r.skip || r.frameOffset + r.frameLength > r.skip + static_cast<uint64_t>(r.status))
            std::abort();
        if (r.frameLength < 2 || data[r.frameOffset] != 0x88 || data[r.frameOffset + 1] != 0x99)
            std::abort();
    }
    return 0;
}
