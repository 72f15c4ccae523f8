/*
 * Builds the download files a quote server hands out, as byte images made from a seed. The Seed
 * functions fill fixed-size records one after another, PackBlock compresses such a file, and
 * ChunkBodies cuts the packed bytes into reply bodies. Within a file all random draws come from
 * one generator, so an added or moved draw changes the records after it.
 */
#include "tools/encoders/CodeTableGen.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "foundation/CCompress.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"
#include "tools/encoders/SeedUniverse.h"

namespace {

// Least significant byte first: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> SeedCodeTable(uint32_t seed, int count)
{
    const CSeedUniverse universe(seed, count);
    std::vector<uint8_t> out;
    out.reserve(universe.Goods().size() * 12);
    for (const CSeedGoods& g : universe.Goods()) {
        Put32(out, g.id);
        // Names are cut or zero-filled to exactly 8 bytes, so a name of full length has no
        // terminating zero.
        for (std::size_t i = 0; i < 8; ++i)
            out.push_back(i < g.name.size() ? static_cast<uint8_t>(g.name[i]) : 0);
    }
    return out;
}

namespace {

// Shanghai and Shenzhen shares by turns, for files made without a table.
std::vector<uint32_t> AlternateShares(int count)
{
    std::vector<uint32_t> ids;
    // The ids run 600000, 1000001, 600001, 1000002 and so on; a count of zero or less gives none.
    for (int i = 0; i < count; ++i)
        ids.push_back((i % 2 ? 1000001u : 600000u) + static_cast<uint32_t>(i / 2));
    return ids;
}

}  // namespace

// There are as many ids as events, so no id comes round again and all dates fall in 2023.
std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count) { return SeedDividendFile(seed, count, AlternateShares(count)); }

std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count, const std::vector<uint32_t>& ids)
{
    std::mt19937 rng(seed);
    // Without ids the count must drop to 0, because the loop divides by ids.size().
    count = ids.empty() ? 0 : std::max(count, 0);
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * kFHSPBlockImageSize);
    for (int i = 0; i < count; ++i) {
        CFHSP e;
        // With three ids, event 7 goes to ids[1] in round 2 and is dated 2021. After four rounds
        // the years start again at 2023.
        e.goodsId = ids[static_cast<std::size_t>(i) % ids.size()];
        // A goods listed again has its earlier years' events.
        const uint32_t year = 2023u - static_cast<uint32_t>(i / static_cast<int>(ids.size())) % 4;
        // Months 4 to 9 and days 1 to 28 make a valid calendar date in every combination.
        e.date = year * 10000u + 100u * (4 + rng() % 6) + 1 + rng() % 28;
        e.cash = static_cast<int64_t>(rng() % 3000000);  // up to 0.30 a share
        e.bonusShares = static_cast<int64_t>(rng() % 3) * 1000000;
        e.transferShares = static_cast<int64_t>(rng() % 2) * 2000000;
        WriteFHSPBlock(e, out.data() + static_cast<std::size_t>(i) * kFHSPBlockImageSize);
    }
    return out;
}

std::vector<uint8_t> SeedFundamentalsFile(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    const std::vector<uint32_t> ids = AlternateShares(count);
    count = std::clamp(count, 0, static_cast<int>(ids.size()));
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * kGoodsJBMImageSize);
    for (int i = 0; i < count; ++i) {
        CGoodsJBM r;
        r.goodsId = ids[static_cast<std::size_t>(i)];
        r.reportDate = 20231231;
        // These figures are independent draws and do not fit together; the overload that takes
        // goods derives them from a price instead.
        for (auto& v : r.values)
            v = CPackedInt::FromRawData(static_cast<uint32_t>(rng() % 100000000));  // exponent 0
        WriteGoodsJBM(r, out.data() + static_cast<std::size_t>(i) * kGoodsJBMImageSize);
    }
    return out;
}

std::vector<uint8_t> PackBlock(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return {};
    CCompress lz;
    // lz only points at the caller's bytes, and its output is copied into the returned vector
    // before lz is destroyed.
    lz.input = bytes.data();
    lz.inputLength = static_cast<int32_t>(bytes.size());
    // An empty result for non-empty bytes means that compression failed.
    if (!lz.Compress())
        return {};
    return std::vector<uint8_t>(lz.output, lz.output + lz.outputLength);
}

std::vector<std::vector<uint8_t>> ChunkBodies(
    const std::vector<uint8_t>& packed, std::size_t chunkSize, bool withVersion, uint32_t date, uint32_t time)
{
    // The length field has 16 bits, which sets the upper limit; the lower limit of 1 makes sure
    // the loop moves on.
    chunkSize = std::clamp<std::size_t>(chunkSize, 1, 65535);
    std::vector<std::vector<uint8_t>> out;
    std::size_t off = 0;
    // The body runs before the test so that an empty download still yields its one chunk.
    do {
        const std::size_t n = std::min(chunkSize, packed.size() - off);
        std::vector<uint8_t> body;
        const bool first = off == 0;
        // Ten bytes in chunks of 4 give pieces of 4, 4 and 2 with flags 1, 0 and 2; a download
        // that fits one chunk has flags 3. chunkSize counts payload only: the first body adds 7
        // bytes, or 15 with the version, and later ones add 3.
        body.push_back(static_cast<uint8_t>((first ? 1 : 0) | (off + n == packed.size() ? 2 : 0)));
        if (first) {
            Put32(body, static_cast<uint32_t>(packed.size()));
            if (withVersion) {
                Put32(body, date);
                Put32(body, time);
            }
        }
        body.push_back(static_cast<uint8_t>(n));
        body.push_back(static_cast<uint8_t>(n >> 8));
        body.insert(body.end(), packed.begin() + static_cast<long>(off), packed.begin() + static_cast<long>(off + n));
        out.push_back(std::move(body));
        off += n;
    } while (off < packed.size());
    return out;
}

std::vector<uint8_t> SeedFundamentalsFile(
    uint32_t seed, int count, const std::vector<CSeedGoods>& goods, uint32_t tradeDate)
{
    std::mt19937 rng(seed);
    count = std::clamp(count, 0, static_cast<int>(goods.size()));
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * kGoodsJBMImageSize);
    // Both ends can be drawn, in steps of a ten-thousandth of the span. Each call takes one number
    // from rng.
    auto between = [&rng](double lo, double hi) { return lo + (hi - lo) * (rng() % 10001) / 10000.0; };
    for (int i = 0; i < count; ++i) {
        const CSeedGoods& g = goods[static_cast<std::size_t>(i)];
        const CSeedDayModel day(seed, g, tradeDate);
        const double price = g.preClose / 1000.0;
        // Shares in shares, money in yuan, per-share figures in millionths
        // of a yuan, ratios in hundredths of a percent.
        const double circulating = std::round(static_cast<double>(day.TypicalDayVolume()) * between(50, 200) / 100) * 100;
        // The factor is at least 1 and circulating is already a multiple of 100, so total never
        // falls below it and the split of the remaining shares below cannot go negative.
        const double total = std::round(circulating * between(1.0, 1.6) / 100) * 100;
        const double eps = price / between(8, 40);
        const double book = price / between(1, 6);
        const double profit = eps * total;
        const double equity = book * total;
        const double assets = equity * between(1.8, 4);
        const double revenue = profit * between(5, 12);
        const double reserve = between(0.5, 3);
        const double retained = between(0.5, 5);
        const double holders = std::round(between(20000, 400000));
        // Values are matched to the record's fields by position alone, so the order here must
        // follow that of CGoodsJBM. A price of 20 at a ratio of 10 gives eps 2, stored as 2000000;
        // equity of 0.4 of assets is stored as 4000.
        const double values[kJBMFieldCount] = {total, (total - circulating) * 0.6, (total - circulating) * 0.4,
            circulating, 0, 0, 0, assets, assets * 0.4, assets * 0.25, assets * 0.05, assets * 0.1, assets * 0.3,
            assets * 0.15, reserve * total, reserve * 1e6, equity, revenue, revenue * 0.3, profit * 0.05,
            profit * 1.2, profit * 0.1, profit * 0.02, profit * 0.01, 0, profit * 1.25, profit, retained * total,
            retained * 1e6, eps * 1e6, book * 1e6, book * 1e6, equity / assets * 10000, eps / book * 10000, 0, 0,
            holders, circulating / holders};
        CGoodsJBM r;
        r.goodsId = g.id;
        r.reportDate = 20231231;
        for (int f = 0; f < kJBMFieldCount; ++f)
            r.values[f] = MakePacked(static_cast<int64_t>(std::llround(values[f])));
        WriteGoodsJBM(r, out.data() + static_cast<std::size_t>(i) * kGoodsJBMImageSize);
    }
    return out;
}
