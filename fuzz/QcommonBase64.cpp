// Base64 decoding of outside text. Whatever the characters, decode_b64
// either refuses them without writing or writes exactly 3 bytes per group and
// a NUL inside the buffer its contract asks for; encoding the input bytes and
// decoding the text gives the bytes back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/qcommon/CCommonHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const int length = static_cast<int>(size);

    // Exactly the buffer the contract asks for, so that a write past it is
    // a sanitizer report.
    std::vector<char> out(static_cast<std::size_t>(3 * (length / 4) + 1), '\x5A');
    const int rc = CCommonHelper::decode_b64(reinterpret_cast<const char*>(data), length, out.data());
    if (rc < 0) {
        if (rc != -1 || out[0] != '\x5A')
            std::abort();
    } else {
        if (length % 4 != 0 || out.back() != '\0' || rc > 3 * (length / 4) ||
            static_cast<std::size_t>(rc) != std::strlen(out.data()))
            std::abort();
    }

    std::vector<char> text(static_cast<std::size_t>((length + 2) / 3 * 4 + 1));
    const int n = CCommonHelper::encode_b64(data, length, text.data());
    if (n != (length + 2) / 3 * 4 || text[static_cast<std::size_t>(n)] != '\0')
        std::abort();
    std::vector<char> back(static_cast<std::size_t>(3 * (n / 4) + 1));
    if (CCommonHelper::decode_b64(text.data(), n, back.data()) < 0 ||
        (length > 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
