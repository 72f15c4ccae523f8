#include "tools/encoders/CodeTableGen.h"

#include <algorithm>
#include <random>

#include "foundation/CCompress.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"
#include "tools/encoders/SeedUniverse.h"

namespace {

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
    for (int i = 0; i < count; ++i)
        ids.push_back((i % 2 ? 1000001u : 600000u) + static_cast<uint32_t>(i / 2));
    return ids;
}

}  // namespace

std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count) { return SeedDividendFile(seed, count, AlternateShares(count)); }

std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count, const std::vector<uint32_t>& ids)
{
    std::mt19937 rng(seed);
    count = ids.empty() ? 0 : std::max(count, 0);
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * kFHSPBlockImageSize);
    for (int i = 0; i < count; ++i) {
        CFHSP e;
        e.goodsId = ids[static_cast<std::size_t>(i) % ids.size()];
        // A goods listed again has its earlier years' events.
        const uint32_t year = 2023u - static_cast<uint32_t>(i / static_cast<int>(ids.size())) % 4;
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
    return SeedFundamentalsFile(seed, count, AlternateShares(count));
}

std::vector<uint8_t> SeedFundamentalsFile(uint32_t seed, int count, const std::vector<uint32_t>& ids)
{
    std::mt19937 rng(seed);
    count = std::clamp(count, 0, static_cast<int>(ids.size()));
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * kGoodsJBMImageSize);
    for (int i = 0; i < count; ++i) {
        CGoodsJBM r;
        r.goodsId = ids[static_cast<std::size_t>(i)];
        r.reportDate = 20231231;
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
    lz.input = bytes.data();
    lz.inputLength = static_cast<int32_t>(bytes.size());
    if (!lz.Compress())
        return {};
    return std::vector<uint8_t>(lz.output, lz.output + lz.outputLength);
}

std::vector<std::vector<uint8_t>> ChunkBodies(
    const std::vector<uint8_t>& packed, std::size_t chunkSize, bool withVersion, uint32_t date, uint32_t time)
{
    chunkSize = std::clamp<std::size_t>(chunkSize, 1, 65535);
    std::vector<std::vector<uint8_t>> out;
    std::size_t off = 0;
    do {
        const std::size_t n = std::min(chunkSize, packed.size() - off);
        std::vector<uint8_t> body;
        const bool first = off == 0;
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
