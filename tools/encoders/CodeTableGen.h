#pragma once
// The loopback quote server's code table and chunked downloads: a seeded
// table of every market kind with GBK short names, and the chunk bodies a
// download reply is cut into.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encoders/SeedUniverse.h"

// count 12-byte records {u32 goods id, 8-byte GBK short name}, in id order,
// no id twice: the goods of CSeedUniverse(seed, count) (SeedUniverse.h), so
// Shanghai and Shenzhen shares, indexes, funds, bonds and warrants, sector
// blocks, Hong Kong on both market numbers and index futures; from two goods
// on, the Shanghai composite (id 1) is one of them.
std::vector<uint8_t> SeedCodeTable(uint32_t seed, int count);

// count dividend events as 56-byte download images and count fundamentals
// records as 168-byte images, for ids of Shanghai and Shenzhen shares.
std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count);
std::vector<uint8_t> SeedFundamentalsFile(uint32_t seed, int count);
// The same for the given goods: dividends go to ids in turn (a goods listed
// again gets an earlier year's event), dated 2020 to 2023; fundamentals
// one record per goods, at most count, figures that fit its price and
// trading (share counts about a hundred days' volume, earnings for a
// price-earnings ratio of 8 to 40, book value for 1 to 6 times).
std::vector<uint8_t> SeedDividendFile(uint32_t seed, int count, const std::vector<uint32_t>& ids);
std::vector<uint8_t> SeedFundamentalsFile(
    uint32_t seed, int count, const std::vector<CSeedGoods>& goods, uint32_t tradeDate);

// The LZHUF block of bytes (empty for no bytes).
std::vector<uint8_t> PackBlock(const std::vector<uint8_t>& bytes);

// The reply chunk bodies of a download of packed, chunkSize bytes each
// (at least 1): flags (bit 0 first, bit 1 last), the total and, when
// withVersion, the version date and time in the first chunk, then u16
// length and the bytes. An empty download is one chunk with flags 3,
// total 0 and length 0.
std::vector<std::vector<uint8_t>> ChunkBodies(const std::vector<uint8_t>& packed, std::size_t chunkSize,
    bool withVersion = false, uint32_t date = 0, uint32_t time = 0);
