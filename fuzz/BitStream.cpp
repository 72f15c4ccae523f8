// The quote link's bit reader over untrusted words, with every code table.
// Input: u8 k, k operation bytes, then the stream. Every read either
// succeeds or throws one of the reader's int codes; the position only moves
// forward, peeks do not move it, and claimed but unread bits stay below 32.

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CodeTables.h"

namespace {

using Table = CCodeTableRef;
const auto& kTables = kCodeTables;
constexpr int kTableCount = static_cast<int>(std::size(kTables));

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t k = data[0] % 33;
    if (size < 1 + k)
        return 0;
    const uint8_t* ops = data + 1;
    CBuffer buffer;
    buffer.readMode = 1;
    if (size > 1 + k)
        buffer.Write(data + 1 + k, static_cast<int>(size - 1 - k));
    CBitStream stream(&buffer);

    uint32_t reference = 0;
    CPackedInt packedReference;
    for (size_t i = 0; i < k; ++i) {
        const uint8_t op = ops[i];
        const Table& t = kTables[(op >> 3) % kTableCount];
        const int32_t before = stream.GetPosition();
        try {
            switch (op & 7) {
            case 0:
            case 1: {
                const int n = (op >> 2) % 34;  // 0 and 33 read nothing
                const uint32_t peek = stream.ReadBits(n == 0 ? 1 : n, false);
                Check(stream.GetPosition() == before);
                const uint32_t v = stream.ReadBits(n, (op & 1) != 0);
                if (n >= 1 && n <= 32)
                    Check(v == peek || n == 0);
                break;
            }
            case 2: {
                uint32_t value = 0;
                uint8_t bits = 0;
                const CCodeEntry* e = stream.ReadCode(value, bits, t.entries, t.count);
                Check(e >= t.entries && e < t.entries + t.count);
                Check(bits == e->codeLength + e->valueWidth);
                Check(stream.GetPosition() - before == bits);
                reference = value;
                break;
            }
            case 3:
            case 4:
                reference = 0;
                stream.ReadDelta(reference, t.entries, t.count, (op & 7) == 3 ? &reference : nullptr, (op & 0x80) != 0);
                break;
            case 5:
            case 6: {
                CPackedInt v;
                stream.ReadPackedDelta(
                    v, t.entries, t.count, (op & 7) == 5 ? &packedReference : nullptr, (op & 0x80) != 0);
                packedReference = v;
                break;
            }
            default: {
                // A table with no entries is refused before anything is read.
                uint32_t value = 0;
                uint8_t bits = 0;
                try {
                    stream.ReadCode(value, bits, t.entries, 0);
                    Check(false);
                } catch (int e) {
                    Check(e == -3 && stream.GetPosition() == before);
                }
                break;
            }
            }
            Check(stream.GetClaimedBits() >= 0 && stream.GetClaimedBits() < 32);
        } catch (int e) {
            Check(e == -1 || e == -2 || e == -3);
        }
        Check(stream.GetPosition() >= before);
    }
    return 0;
}
