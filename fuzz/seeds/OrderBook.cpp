// Books written with the bit writer and the quote code tables: full ladders
// without gaps, with one gap and with a gap mask, part-filled books, the
// change forms that follow, and call-auction books.

#include <string>
#include <vector>

#include "Seeds.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/CodeTables.h"
#include "tools/encoders/CBitWriter.h"

namespace {

std::vector<uint8_t> Input(uint8_t choice, CBitWriter& w)
{
    std::vector<uint8_t> in = {choice};
    const std::vector<uint8_t>& bytes = w.Finish();
    in.insert(in.end(), bytes.begin(), bytes.end());
    return in;
}

// A full book of n levels a side around last (best bid last - 1).
void FullBook(CBitWriter& w, int n, int width, bool futures, int mode, int nb, int na)
{
    const uint32_t last = 10000;
    if (nb == n && na == n) {
        w.WriteBits(0, 1);
    } else {
        w.WriteBits(1, 1);
        w.WriteBits(uint32_t(nb), width - 1);
        w.WriteBits(uint32_t(na), width - 1);
    }
    w.WriteBits(uint32_t(mode), 2);
    w.WriteDelta(last - 1, QuoteCodes15, &last);
    if (mode == 1)
        w.WriteBits(1, width);  // one gap, at index 1
    if (mode == 2 && nb + na > 1)
        w.WriteBits(0x5, nb + na - 1);
    // Gap steps of two ticks wherever the mask asks for one.
    uint32_t gaps = mode == 1 ? 2u : mode == 2 ? (0x5u << (n - nb)) : 0u;
    for (int j = (nb > 0 ? n - 1 : n) - 1; j >= n - nb; --j)
        if (gaps >> j & 1u) {
            const uint32_t above = 1000;
            w.WriteDelta(above - 2, QuoteCodes16, &above, true);
        }
    for (int j = nb > 0 ? n - 1 : n; j <= n + na - 2; ++j)
        if (gaps >> j & 1u) {
            const uint32_t below = 1000;
            w.WriteDelta(below + 2, QuoteCodes16, &below);
        }
    for (int i = 0; i < nb + na; ++i)
        w.WritePackedDelta(MakePacked(100 * (i + 1)), futures ? QuoteCodes07 : QuoteCodes05,
            futures ? QuoteCodes07Count : QuoteCodes05Count);
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const struct {
        uint8_t index;
        int n, width;
        bool futures;
    } cases[] = {{0, 5, 4, false}, {1, 10, 5, false}, {2, 1, 2, true}, {3, 5, 4, true}};
    for (const auto& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            CBitWriter w;
            FullBook(w, c.n, c.width, c.futures, mode, c.n, c.n);
            w.WriteBits(0, 2);  // then unchanged
            w.WriteBits(1, 2);  // same prices, new counts and volumes follow
            out.Add("book-" + std::to_string(c.index) + "-mode" + std::to_string(mode),
                Input(uint8_t(c.index | 2 << 2), w));
        }
        CBitWriter part;
        FullBook(part, c.n, c.width, c.futures, 0, c.n > 1 ? 2 : 1, c.n > 1 ? 3 : 0);
        out.Add("slice-" + std::to_string(c.index), Input(c.index, part));
    }
    CBitWriter a;
    const uint32_t last = 10000;
    a.WriteDelta(10010, QuoteCodes02, &last);
    a.WritePackedDelta(MakePacked(50000), QuoteCodes04);
    a.WriteBits(1, 1);
    a.WritePackedDelta(MakePacked(1200), QuoteCodes04);
    out.Add("auction", Input(0x10, a));
}
