// Packed data-centre replies (type 72): outer and inner headers and the LZMA
// "alone" body. A reply is either refused with the output untouched or
// yields exactly the inner total's bytes, and only within the bound on its
// plain body against its packed bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "links/KSFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> plain{0x5A};
    const int r = UnpackKSReply(data, size, &plain);
    if (r != kKSUnpackOk) {
        if (plain.size() != 1 || plain[0] != 0x5A)
            std::abort();
        return 0;
    }
    KSHeader inner;
    if (ReadKSHeader(inner, plain.data(), plain.size()) < 0 || inner.total != plain.size())
        std::abort();
    KSHeader outer;
    ReadKSHeader(outer, data, size);
    const std::size_t packed = outer.total - kKSPackedBodyOffset;
    const std::size_t body = plain.size() - kKSHeaderSize;
    if (body > kKSUnpackedFloor && body > packed * kKSMaxUnpackRatio)
        std::abort();
    return 0;
}
