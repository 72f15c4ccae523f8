#pragma once
// A quote push written byte by byte from the format's description, shared by
// the push test (which checks what it sets) and the push fuzz harness's seeds.
//
//   02 00                  two goods
//   C0 27 09 00            goods 600000
//   12                     flags: snapshot (0x02), prefix and status (0x10)
//   53 54 00 00  02        prefix "ST", trading status 2
//   <section>              the snapshot below, padded to whole 4-byte words
//   00                     no index statistics
//   01 00 00 00            goods 1
//   02                     flags: snapshot only
//   <section>              the same snapshot
//   01  02                 index statistics: two values
//   44 33 22 11  88 77 66 55        0x11223344, 0x55667788
//   0A 00 14 00 1E 00 28 00 32 00 3C 00   rising 10, unchanged 20, falling 30, 40, 50, 60
//
// The snapshot is an ordinary goods' full form with five levels a side
// against a previous close of 1000 (scale 1); each field's code is
// "prefix|value bits" from the quote code tables, and the check is summed by
// hand over the fields the check counts.

#include <cstdint>
#include <string>
#include <vector>

namespace golden_push {

inline const char* const kSnapshotBits[] = {
    "0",                    // no money flow: five levels
    "0",                    // full form
    "0",                    // scale 1
    "010110101101001101",   // time 93005 in 18 bits
    "0|0010",               // open 1002: '0' I4, +2 from the previous close 1000
    "0|0011",               // high 1005: '0' D4, open + 3
    "0|0010",               // low 1000: '0' D4, open - 2
    "0|0011",               // last 1003: '0' D4, low + 3
    "0",                    // not plain: a book section may follow
    "110|011111010000",     // volume 2000: '110' D12
    "00|0000011111010000",  // amount 2006000: '00' I16, +2000 from 2000 x (1005 + 1000) / 2
    "10|00011001",          // trades 25: '10' D8
    "1",                    // a book section
    "0",                    // not a call auction
    "0",                    // both sides full: five bids, five asks
    "01",                   // ladder mode 1: one distance other than one unit
    "10|1111",              // bid 1 1002: '10' I4, -1 from the last price
    "0000",                 // the distance between ladder index 0 and 1 (bid 5 and bid 4)
    "0",                    // bid 5 997: '0' C2 below bid 4 999
    "10|0101",              // bid 5 volume 500: '10' H4, 5 hundreds
    "10|0100",              // bid 4 volume 400
    "10|0011",              // bid 3 volume 300
    "10|0010",              // bid 2 volume 200
    "10|0001",              // bid 1 volume 100
    "10|0001",              // ask 1 volume 100
    "10|0010",              // ask 2 volume 200
    "10|0011",              // ask 3 volume 300
    "10|0100",              // ask 4 volume 400
    "10|0101",              // ask 5 volume 500
    "1",                    // averages and totals follow
    "0|0101",               // average bid 995: '0' I4, 5 below the low 1000
    "110|010111011100",     // total bid volume 1500: '110' D12
    "0|0101",               // average ask 1010: +5 from the high 1005
    "110|010111011100",     // total ask volume 1500
    "110|010010110000",     // outer volume 1200: '110' D12
    "10|0001",              // current volume 100: '10' H4
    "10",                   // phase 2 - 1 = 1
    "0|1110",               // rise-speed reference 1001: -2 from the last price
    "00|00000101",          // field 13 = 5: '00' I8
    // Check: head (time 185, open 237, high 240, low 235, last 238, volume
    // 0x7D0 215, amount 0x1E9BF0 425, trades 25) 1800; prices 997..1007
    // without 998: 2374; volumes 2 x (245 + 145 + 45 + 200 + 100) 1470;
    // totals (995 230, 1500 225, 1010 245, 1500 225, 1200 180, 100 100)
    // 1205; phase 1; rise speed 236; field 13 5. 7091 mod 256 = 179.
    "10110011",  // check 179
};

// The section's bits, most significant first, padded with zeros to whole
// 4-byte words.
inline std::vector<uint8_t> Section()
{
    std::string bits;
    for (const char* field : kSnapshotBits)
        for (const char* c = field; *c; ++c)
            if (*c == '0' || *c == '1')
                bits += *c;
    while (bits.size() % 32 != 0)
        bits += '0';
    std::vector<uint8_t> bytes(bits.size() / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    return bytes;
}

inline std::vector<uint8_t> Body()
{
    const std::vector<uint8_t> section = Section();
    std::vector<uint8_t> b = {0x02, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x12, 0x53, 0x54, 0x00, 0x00, 0x02};
    b.insert(b.end(), section.begin(), section.end());
    const std::vector<uint8_t> second = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02};
    b.insert(b.end(), second.begin(), second.end());
    b.insert(b.end(), section.begin(), section.end());
    const std::vector<uint8_t> stats = {0x01, 0x02, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x0A, 0x00, 0x14,
        0x00, 0x1E, 0x00, 0x28, 0x00, 0x32, 0x00, 0x3C, 0x00};
    b.insert(b.end(), stats.begin(), stats.end());
    return b;
}

}  // namespace golden_push
