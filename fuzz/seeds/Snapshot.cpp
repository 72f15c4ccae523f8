// A full snapshot, follow-ups and the static part for each goods case of the
// harness, from the snapshot encoders.

#include <string>
#include <vector>

#include "Seeds.h"
#include "tools/encoders/SnapshotEncoders.h"

// Makes twelve seeds, six cases each with and without level2. One bit writer takes a full
// snapshot, two follow-ups and the static part in that order, and is finished only after the last
// of them. The case index leads the input, which also tells apart cases 1 and 2 with their equal
// table rows.
void MakeSeeds(SeedWriter& out)
{
    enum Kind { Quote, HK, Futures };
    const struct {
        Kind kind;
        uint8_t market;
        uint32_t preClose;
    } cases[] = {
        {Quote, 0, 105000}, {Quote, 1, 10500}, {Quote, 1, 10500}, {HK, 3, 10500}, {HK, 5, 105000}, {Futures, 4, 10500}};
    for (uint8_t i = 0; i < 6; ++i) {
        for (int level2 = 0; level2 < 2; ++level2) {
            const auto& c = cases[i];
            CSnapshotPlan plan;
            plan.level2 = level2 != 0;
            // Only a preClose of 105000 selects the tenfold scale. The sample is then built from
            // 105000 / 10, so each case starts from 10500.
            plan.scale10 = c.preClose == 105000;
            const uint32_t m = plan.scale10 ? 10 : 1;
            CBitWriter w;
            // A null prev encodes a full snapshot, otherwise the change from prev to s.
            auto encode = [&](const CQuoteSnapshot& s, const CQuoteSnapshot* prev) {
                if (c.kind == Quote)
                    EncodeQuoteSnapshot(w, c.market, c.preClose, s, prev, plan);
                else if (c.kind == HK)
                    EncodeHKSnapshot(w, c.preClose, s, prev, plan);
                else
                    EncodeFuturesSnapshot(w, c.preClose, s, prev, plan);
            };
            CQuoteSnapshot s = MakeSampleSnapshot(i + 1, c.market, c.preClose / m, plan.level2);
            encode(s, nullptr);
            for (uint32_t step = 1; step <= 2; ++step) {
                // Copied before s is replaced, since both the maker and the encoder need the
                // earlier state. Step 2 thus follows step 1 and not the first snapshot.
                const CQuoteSnapshot prev = s;
                s = MakeSampleFollowUp(i * 10 + step, c.market, prev, plan.level2);
                encode(s, &prev);
            }
            CStaticQuoteData d;
            d.date = 20120215;
            // Nine prices around preClose: 10100 to 10900 for 10500, and 101000 to 109000 for
            // 105000. Below the middle the unsigned product wraps, and adding preClose wraps it
            // back to the right value.
            for (int k = 0; k < 9; ++k)
                d.prices[k] = c.preClose + (k - 4) * 100 * m;
            d.circulating = MakePacked(123456789);
            d.total = MakePacked(987654321);
            d.averageVolume = MakePacked(5000);
            if (c.kind == Futures)
                EncodeStaticQuote2(w, c.preClose, d, plan.scale10);
            else
                EncodeStaticQuote(w, c.preClose, d, plan.scale10);
            std::vector<uint8_t> in = {i, uint8_t(0x80 | 2)};
            const std::vector<uint8_t>& bytes = w.Finish();
            in.insert(in.end(), bytes.begin(), bytes.end());
            out.Add("case-" + std::to_string(i) + (level2 ? "-level2" : ""), in);
        }
    }
}
