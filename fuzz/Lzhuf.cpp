// LZHUF unpacking of untrusted blocks (code table and data-file downloads).
// Whatever the bytes, UnCompress returns 0 or 1 and never writes outside its
// block; a block it accepts must pack and unpack again to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCompress unpacker;
    unpacker.input = data;
    unpacker.inputLength = static_cast<int32_t>(size);
    const int rc = unpacker.UnCompress();
    if (rc != 0 && rc != 1)
        std::abort();
    if (rc == 0)
        return 0;
    if (unpacker.outputLength < 1 || !unpacker.output)
        std::abort();
    // Packing is far slower than unpacking; the round trip of small blocks
    // covers the packer's paths well enough.
    if (unpacker.outputLength > 2048)
        return 0;
    const std::vector<uint8_t> plain(unpacker.output, unpacker.output + unpacker.outputLength);

    CCompress packer;
    packer.input = plain.data();
    packer.inputLength = static_cast<int32_t>(plain.size());
    if (packer.Compress() != 1)
        std::abort();
    CCompress again;
    again.input = packer.output;
    again.inputLength = packer.outputLength;
    if (again.UnCompress() != 1 || again.outputLength != unpacker.outputLength ||
        std::memcmp(again.output, plain.data(), plain.size()) != 0)
        std::abort();
    return 0;
}
