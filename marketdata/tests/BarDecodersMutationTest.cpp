// Damaged replies fed to every decoder: they must never crash or read out of
// bounds (the test runs under AddressSanitizer), and a reply they reject must
// leave the container exactly as it was.
#include "marketdata/BarDecoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/CBuffer.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/CBitWriter.h"

namespace {

// The two merge tests spend an eighth of this, 50 damaged copies, on each encoded reply; the
// random-bytes test uses all 400 as its rounds.
constexpr int kMutationsPerReply = 400;

// One random kind of damage: flipped bits, a cut, inserted or removed bytes,
// or a run of random bytes.
std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, std::mt19937& rng)
{
    // Gives an index from 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    auto below = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    switch (rng() % 5) {
    case 0: {
        // One to three flips. Two flips may hit the same bit and cancel out, so a "damaged" reply
        // can equal the original and be accepted rightly.
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < flips && !bytes.empty(); ++i)
            bytes[below(bytes.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
    }
    case 1:
        // The new length is below the old one, so a reply that is not empty loses at least one
        // byte and may lose all.
        bytes.resize(below(bytes.size()));
        break;
    case 2: {
        // The + 1 lets the insertion point lie behind the last byte as well.
        size_t at = below(bytes.size() + 1);
        size_t n = 1 + below(8);
        for (size_t i = 0; i < n; ++i)
            bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        break;
    }
    case 3: {
        if (bytes.empty())
            break;
        size_t at = below(bytes.size());
        // The run is clipped at the end of the data: with 10 bytes, at = 8 and a drawn length of
        // 5, two bytes are removed.
        size_t n = std::min(bytes.size() - at, 1 + below(8));
        bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        break;
    }
    default: {
        if (bytes.empty())
            break;
        size_t at = below(bytes.size());
        size_t n = std::min(bytes.size() - at, 1 + below(16));
        for (size_t i = 0; i < n; ++i)
            bytes[at + i] = static_cast<uint8_t>(rng());
        break;
    }
    }
    return bytes;
}

// The damaged bytes sit in a buffer whose block holds stale bytes past the
// data, so a read past the data would see garbage rather than zeros.
void Load(CBuffer& buf, const std::vector<uint8_t>& bytes)
{
    // The 64 stale bytes lie inside the allocation, where AddressSanitizer does not notice a read.
    // Such a read has to show up through a wrong result instead, which is why the filler is not
    // zero.
    buf.readMode = 1;
    std::vector<uint8_t> padded(bytes);
    padded.resize(bytes.size() + 64, 0xA5);
    buf.Write(padded.data(), static_cast<int>(padded.size()));
    buf.DeleteTail(64);
}

// Turns a container into bytes so that before and after can be compared in one step. The primary
// template has no body, so a further container type needs its own specialization. Differences show
// as far as WriteMinute and WriteDay write the fields.
template <typename T> std::vector<uint8_t> Image(const T& container);

template <> std::vector<uint8_t> Image(const CMinuteSortArray& minutes)
{
    std::vector<uint8_t> out(static_cast<size_t>(minutes.GetSize()) * kMinuteImageSize);
    for (int i = 0; i < minutes.GetSize(); ++i)
        WriteMinute(minutes[i], out.data() + i * kMinuteImageSize);
    return out;
}

template <> std::vector<uint8_t> Image(const CSortVector<CDay>& bars)
{
    std::vector<uint8_t> out(static_cast<size_t>(bars.GetCount()) * kDayImageSize);
    for (int i = 0; i < bars.GetCount(); ++i)
        WriteDay(bars[i], out.data() + i * kDayImageSize);
    return out;
}

TEST(BarDecodersMutationTest, DamagedMinuteRepliesNeverMerge)
{
    // The seed is fixed, so a failure comes back with the same damage on the next run. A new rng()
    // call anywhere in the sequence shifts all the damage after it.
    std::mt19937 rng(20120315);
    const uint32_t goods[] = {600000, 1150001, 4000001, 3000001};
    int rejected = 0, total = 0;
    for (uint32_t id : goods) {
        for (int flags = 0; flags < 8; ++flags) {
            CMinuteReplyOptions o;
            // The three low bits select the options: flags 5 sets clear and flagC. Clear belongs
            // here because a rejected reply must not empty the held minutes either.
            o.clear = flags & 1;
            o.flagB = flags & 2;
            o.flagC = flags & 4;
            CBitWriter w;
            EncodeMinutes(w, id, MakeSampleMinutes(static_cast<uint32_t>(flags + 1), id, 20, o), o);
            CMinuteSortArray minutes;
            // Five minutes are held beforehand; with an empty container a reply that wrongly
            // cleared it would go unnoticed.
            for (const CMinute& m : MakeSampleMinutes(99, id, 5, CMinuteReplyOptions{}))
                minutes.AddOrReplace(m);
            const std::vector<uint8_t> before = Image(minutes);
            for (int k = 0; k < kMutationsPerReply / 8; ++k) {
                CBuffer buf;
                Load(buf, Damage(w.GetBytes(), rng));
                CBitStream s(&buf);
                // Each attempt starts from a fresh copy, as an accepted reply may change the
                // container and would spoil later comparisons with before.
                CMinuteSortArray copy = minutes;
                int r = DecodeMinutes(&s, id, &copy);
                ++total;
                if (r < 0) {
                    ++rejected;
                    // The arguments are valid, so -1 would be wrong here; what remains is an
                    // unreadable stream (-2) or a failed sum (-5).
                    ASSERT_TRUE(r == -2 || r == -5) << r;
                    ASSERT_EQ(Image(copy), before) << "goods " << id << " flags " << flags;
                }
            }
        }
    }
    // Nearly every damage is caught; the few that pass hit padding or chance.
    EXPECT_GT(rejected, total * 9 / 10);
}

TEST(BarDecodersMutationTest, DamagedBarRepliesNeverMerge)
{
    std::mt19937 rng(20120316);
    const uint32_t goods[] = {600000, 1150001, 4000001, 1399001};
    int rejected = 0, total = 0;
    for (uint32_t id : goods) {
        for (int16_t step = 1; step <= 4; ++step) {
            for (int variant = 0; variant < 2; ++variant) {
                CBarReplyOptions o;
                o.stepCode = step;
                // Variant 0 sends money flow without the amount bit, variant 1 the amount bit
                // without money flow. The sample seed step * 10 + variant differs for each of the
                // eight replies of a goods.
                o.amountBit = variant == 1;
                CBitWriter w;
                EncodeBars(
                    w, id, MakeSampleBars(static_cast<uint32_t>(step * 10 + variant), id, 20, o, variant == 0), o);
                CSortVector<CDay> bars;
                for (const CDay& d : MakeSampleBars(77, id, 5, o, false))
                    bars.Add(d);
                const std::vector<uint8_t> before = Image(bars);
                for (int k = 0; k < kMutationsPerReply / 8; ++k) {
                    CBuffer buf;
                    Load(buf, Damage(w.GetBytes(), rng));
                    CBitStream s(&buf);
                    CSortVector<CDay> copy = bars;
                    int r = DecodeBars(&s, id, &copy, step);
                    ++total;
                    if (r < 0) {
                        ++rejected;
                        ASSERT_TRUE(r == -2 || r == -5) << r;
                        ASSERT_EQ(Image(copy), before) << "goods " << id << " step " << step;
                    }
                }
            }
        }
    }
    // 4 goods * 4 steps * 2 variants * 50 copies make 1600 attempts, so more than 1440 must be
    // rejected.
    EXPECT_GT(rejected, total * 9 / 10);
}

TEST(BarDecodersMutationTest, RandomBytesIntoEveryReader)
{
    std::mt19937 rng(7);
    for (int k = 0; k < kMutationsPerReply; ++k) {
        // Lengths run from 0 to 63, so the empty stream is covered too. The same bytes go to three
        // readers, each with its own buffer and position.
        std::vector<uint8_t> bytes(rng() % 64);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        {
            CBuffer buf;
            Load(buf, bytes);
            CBitStream s(&buf);
            CMinuteSortArray minutes;
            int r = DecodeMinutes(&s, 600000, &minutes);
            // Random bytes may happen to form a valid reply, so a result of 0 or more is allowed;
            // the container must be empty only after a failure.
            EXPECT_TRUE(r >= -5);
            if (r < 0) {
                EXPECT_EQ(minutes.GetSize(), 0);
            }
        }
        {
            CBuffer buf;
            Load(buf, bytes);
            CBitStream s(&buf);
            CSortVector<CDay> bars;
            int r = DecodeBars(&s, 600000, &bars, static_cast<int16_t>(1 + rng() % 4));
            if (r < 0) {
                EXPECT_EQ(bars.GetCount(), 0);
            }
        }
        {
            CBuffer buf;
            Load(buf, bytes);
            CBitStream s(&buf);
            CMinute m;
            m.volume = MakePacked(rng());
            CMoneyFlow f;
            // These two readers report a bad stream by throwing an int instead of returning a
            // code. When DecodeBarDate throws, ReadMoneyFlow is skipped for that round. An
            // exception of another type leaves the test body and fails it.
            try {
                DecodeBarDate(&s);
                ReadMoneyFlow(&s, f, m, static_cast<int>(rng() % 2));
            } catch (int e) {
                EXPECT_TRUE(e == -1 || e == -2 || e == -3) << e;
            }
        }
    }
}

}  // namespace
