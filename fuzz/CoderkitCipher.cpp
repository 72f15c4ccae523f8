// The block cipher, the digest and the serial decoder on damaged input. The
// first 8 bytes are the key and the rest whole blocks: decrypting any block
// and encrypting the result gives the block back. The whole input is also
// digested and read as a hex serial.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libs/coderkit/CDESCoder.h"
#include "libs/coderkit/CGetHWInfo.h"
#include "libs/coderkit/CMD5Coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    if (size >= 8) {
        const uint8_t* key = data;
        for (std::size_t at = 8; at + 8 <= size; at += 8) {
            char plain[8], again[8];
            CDESCoder::EnCodeDES(reinterpret_cast<const char*>(data + at), key, plain, 0);
            CDESCoder::EnCodeDES(plain, key, again, 1);
            if (std::memcmp(again, data + at, 8) != 0)
                std::abort();
        }
    }

    char hex[34];
    std::memset(hex, 0x5A, sizeof hex);
    CMD5Coder::EncodeMD5(data, static_cast<std::uint32_t>(size), hex);
    if (hex[32] != '\0' || hex[33] != 0x5A || std::strspn(hex, "0123456789abcdef") != 32)
        std::abort();

    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const char* decoded = CGetHWInfo::flipAndCodeBytes(text.get());
    if (std::strlen(decoded) > size / 2)
        std::abort();
    return 0;
}
