#pragma once
// Hand-written bit streams for the decoder tests: the fault is easier to see
// in a text of bits than in the bytes they pack into.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"

// Bytes from a text of '0' and '1' (other characters ignored), most
// significant bit first, zero-padded to whole bytes and then to a multiple
// of pad bytes (the decoders read whole words).
inline std::vector<uint8_t> Bits(const std::string& text, size_t pad = 4)
{
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    while (out.size() % pad)
        out.push_back(0);
    return out;
}

// Puts buf in cursor mode, the mode the decoders read in, and appends bytes.
inline void Fill(CBuffer& buf, const std::vector<uint8_t>& bytes)
{
    buf.readMode = 1;
    buf.Write(bytes.data(), static_cast<int>(bytes.size()));
}
