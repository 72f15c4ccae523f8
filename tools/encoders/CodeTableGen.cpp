#include "tools/encoders/CodeTableGen.h"

#include <algorithm>
#include <random>
#include <set>

#include "foundation/CCompress.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A GBK name of two to four characters from the first level of GB2312
// (lead bytes B0..D7, trail bytes A1..FE), zero-filled to 8 bytes.
void PutName(std::vector<uint8_t>& out, std::mt19937& rng)
{
    const int chars = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < 4; ++i) {
        if (i < chars) {
            out.push_back(static_cast<uint8_t>(0xB0 + rng() % 0x28));
            out.push_back(static_cast<uint8_t>(0xA1 + rng() % 0x5E));
        } else {
            out.push_back(0);
            out.push_back(0);
        }
    }
}

}  // namespace

std::vector<uint8_t> SeedCodeTable(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    // Code ranges per market kind: market, first code, codes available.
    struct Range {
        uint32_t market, first, span;
    };
    static const Range kRanges[] = {
        {0, 600000, 5000},
        {0, 1, 999},
        {0, 10000, 9000},
        {0, 580000, 9999},
        {1, 1, 3999},
        {1, 300001, 999},
        {1, 399001, 998},
        {2, 1001, 8000},
        {3, 1, 9999},
        {5, 1, 9999},
        {4, 1, 99},
    };
    std::set<uint32_t> ids;
    const std::size_t want = static_cast<std::size_t>(std::max(count, 0));
    // Every kind first, then at random; bounded by the codes there are.
    for (std::size_t round = 0; ids.size() < want && round < want * 20 + 100; ++round) {
        const Range& r = kRanges[round < std::size(kRanges) ? round : rng() % std::size(kRanges)];
        const uint32_t code = r.first + rng() % r.span;
        // The first Shanghai index is the composite (id 1), which the
        // client's return curve and index figures are drawn against; the
        // draw is still made, so the other ids stay those of the seed.
        ids.insert(r.market * 1000000u + (round == 1 ? 1 : code));
    }
    std::vector<uint8_t> out;
    out.reserve(ids.size() * 12);
    for (uint32_t id : ids) {
        Put32(out, id);
        PutName(out, rng);
    }
    return out;
}

std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(static_cast<std::size_t>(std::max(count, 0)) * kFHSPBlockImageSize);
    for (int i = 0; i < count; ++i) {
        CFHSP e;
        e.goodsId = (i % 2 ? 1000001u : 600000u) + static_cast<uint32_t>(i / 2);
        e.date = 20200101u + 10000u * (rng() % 4) + 100u * (rng() % 12) + rng() % 28;
        e.cash = static_cast<int64_t>(rng() % 5000000);
        e.bonusShares = static_cast<int64_t>(rng() % 3) * 1000000;
        e.transferShares = static_cast<int64_t>(rng() % 2) * 2000000;
        WriteFHSPBlock(e, out.data() + static_cast<std::size_t>(i) * kFHSPBlockImageSize);
    }
    return out;
}

std::vector<uint8_t> SeedFundamentalsFile(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(static_cast<std::size_t>(std::max(count, 0)) * kGoodsJBMImageSize);
    for (int i = 0; i < count; ++i) {
        CGoodsJBM r;
        r.goodsId = (i % 2 ? 1000001u : 600000u) + static_cast<uint32_t>(i / 2);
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
