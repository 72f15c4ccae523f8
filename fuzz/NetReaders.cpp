// The byte-order readers over untrusted reply bodies. Input: u8 k, k
// operation bytes, then the body. Each operation reads at a running offset
// with the rest of the body as "available", as a reply parser does; a result
// is either damage (nothing consumed, output untouched) or a count within
// what was available, and a text's length is what its prefix said.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/qnet/CNetHelper.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// n is a reader's result for what was available; returns the bytes consumed.
int Consumed(int n, int available)
{
    if (n == CNetHelper::kDamaged)
        return 0;
    Check(n >= 0 && n <= (available < 0 ? 0 : available));
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t k = data[0] % 17;
    if (size < 1 + k)
        return 0;
    const uint8_t* ops = data + 1;
    const char* body = reinterpret_cast<const char*>(data + 1 + k);
    const int length = static_cast<int>(size - 1 - k);

    int off = 0;
    for (size_t i = 0; i < k; ++i) {
        const int available = length - off;
        const char* at = body + off;
        const uint8_t op = ops[i];
        switch (op % 8) {
        case 0: {
            static const int sizes[] = {2, 4, 8, 1, 3, 0, -4};
            uint8_t value[8];
            std::memset(value, 0xA5, sizeof value);
            const int n = CNetHelper::N_Mem2Int(value, at, sizes[(op >> 3) % 7], available);
            if (n == CNetHelper::kDamaged)
                for (uint8_t b : value)
                    Check(b == 0xA5);
            off += Consumed(n, available);
            break;
        }
        case 1:
        case 2: {
            const int lenSize = op % 8 == 1 ? 2 : 4;
            AnsiString s("unchanged");
            const int n = CNetHelper::N_Mem2String(s, at, lenSize, available);
            if (n == CNetHelper::kDamaged)
                Check(s.str() == "unchanged");
            else
                Check(s.Length() == n - lenSize);
            off += Consumed(n, available);
            break;
        }
        case 3: {
            uint8_t value[16];
            const int wanted = static_cast<int>(op >> 3) - 8;  // -8 .. 23
            const int n = CNetHelper::H_Mem2Int(value, at, wanted > 16 ? 16 : wanted, available);
            off += Consumed(n, available);
            break;
        }
        case 4: {
            AnsiString s("unchanged");
            const int n = CNetHelper::H_Mem2String(s, at, available);
            if (n == CNetHelper::kDamaged)
                Check(s.str() == "unchanged");
            else
                Check(s.Length() == n - 2);
            off += Consumed(n, available);
            break;
        }
        case 5: {
            char dest[40];
            std::memset(dest, 0x5A, sizeof dest);
            const int capacity = (op >> 3) % 33;  // 0 .. 32 of the 40 bytes
            const int n = CNetHelper::H_Mem2String(dest, capacity, at, available);
            for (int j = n == CNetHelper::kDamaged ? 0 : capacity; j < 40; ++j)
                Check(dest[j] == 0x5A);
            off += Consumed(n, available);
            break;
        }
        case 6: {
            // The address parser reads a zero-terminated text.
            const std::string text(at, static_cast<size_t>(available));
            CNetHelper::IPAddresstoLong(text.c_str());
            break;
        }
        default:
            // A reader handed a negative "available" must read nothing.
            Check(CNetHelper::H_Mem2String(nullptr, 0, at, -1) == CNetHelper::kDamaged);
            break;
        }
    }
    return 0;
}
