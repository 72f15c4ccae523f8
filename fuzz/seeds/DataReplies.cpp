// Minute and K-line reply bodies as the loopback quote server sends them to
// the request objects: minutes behind the goods id and date, bars behind an
// optional reset header; and the hand-worked reset reply of the tests.

#include <string>
#include <vector>

#include "Seeds.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CodeTables.h"
#include "marketdata/QuoteRecords.h"
#include "tools/encoders/BarEncoders.h"

namespace {

std::vector<uint8_t> Input(uint8_t choice, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> in = {choice};
    in.insert(in.end(), body.begin(), body.end());
    return in;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    // Harness goods 0 (600000) and 1 (1399001).
    const uint32_t ids[] = {600000, 1399001};
    uint32_t seed = 11;
    for (int g = 0; g < 2; ++g) {
        std::vector<uint8_t> body(8);
        PutU32(body.data(), ids[g]);
        PutU32(body.data() + 4, 20120314);
        CBitWriter w;
        CMinuteReplyOptions mo;
        mo.flagB = g == 1;
        EncodeMinutes(w, ids[g], MakeSampleMinutes(seed++, ids[g], 5, mo), mo);
        const std::vector<uint8_t>& section = w.Finish();
        body.insert(body.end(), section.begin(), section.end());
        out.Add("minutes-" + std::to_string(ids[g]), Input(uint8_t(g << 1), body));

        for (int16_t step = 1; step <= 4; ++step) {
            for (int reset = 0; reset < 2; ++reset) {
                CBitWriter b;
                b.WriteBits(static_cast<uint32_t>(reset), 1);
                if (reset) {
                    b.WriteBits(0, 1);
                    b.WriteDelta(120, BarCodes13);
                    b.WriteBits(step == 1 ? 20120302 : 1203010932, 32);
                    b.WriteBits(1, 1);
                    b.WriteDelta(DateToDateCode(20120314), BarCodes14);
                }
                CBarReplyOptions bo;
                bo.stepCode = step;
                bo.amountBit = step % 2 == 0;
                EncodeBars(b, ids[g], MakeSampleBars(seed++, ids[g], 6, bo, step == 1), bo);
                out.Add("bars-" + std::to_string(ids[g]) + "-" + std::to_string(step) + (reset ? "-reset" : ""),
                    Input(uint8_t((step - 1) << 3 | g << 1 | 1), b.Finish()));
            }
        }
    }
    // Reset to 20120301 with expected count 250 and no bars (see the tests).
    out.Add("reset-no-bars",
        Input(1, {0xB0, 0x3C, 0x00, 0x99, 0x81, 0x76, 0xFC, 0xB7, 0x93, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}
