// Minute and bar replies from the reply encoders for several kinds of goods
// and every option, as the loopback quote server sends them.

#include <algorithm>
#include <string>
#include <vector>

#include "Seeds.h"
#include "tools/encoders/BarEncoders.h"

namespace {

// Sized once and filled in place: GCC 12 warns falsely (array-bounds) on an
// insert that grows a one-byte vector.
std::vector<uint8_t> Input(uint8_t choice, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> in(stream.size() + 1);
    in[0] = choice;
    std::copy(stream.begin(), stream.end(), in.begin() + 1);
    return in;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    // Indexes into the harness's goods list: a stock, a three-decimal fund,
    // an index, Hong Kong and a futures.
    const struct {
        int index;
        uint32_t id;
    } goods[] = {{0, 600000}, {2, 1150001}, {4, 1399001}, {6, 3000001}, {8, 4000001}};
    uint32_t seed = 1;
    for (const auto& g : goods) {
        for (int flags = 0; flags < 8; flags += 3) {
            CMinuteReplyOptions o;
            o.clear = flags == 0;
            o.flagA = (flags & 1) != 0;
            o.flagB = (flags & 2) != 0;
            o.flagC = (flags & 4) != 0;
            CBitWriter w;
            EncodeMinutes(w, g.id, MakeSampleMinutes(seed++, g.id, 6, o), o);
            out.Add("minutes-" + std::to_string(g.id) + "-" + std::to_string(flags),
                Input(uint8_t(g.index << 1), w.Finish()));
        }
        for (int16_t step = 1; step <= 4; ++step) {
            CBarReplyOptions o;
            o.stepCode = step;
            o.amountBit = step % 2 == 0;
            CBitWriter w;
            EncodeBars(w, g.id, MakeSampleBars(seed++, g.id, 5, o, step == 1), o);
            out.Add("bars-" + std::to_string(g.id) + "-" + std::to_string(step),
                Input(uint8_t(step << 5 | g.index << 1 | 1), w.Finish()));
        }
    }
}
