#pragma once
// A PKZIP archive laid out field by field from the format's description,
// with every entry stored (method 0), for tests and fuzz seeds of the
// archive unpacker: a local header and the data per entry, then the central
// directory and its end record. No compression library is involved, so the
// unpacker is checked against bytes it did not make itself.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace storedzip {

// CRC-32 as PKZIP defines it (reflected, polynomial 0xEDB88320).
inline uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void Le16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Le32(std::vector<uint8_t>& b, uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}

struct Entry {
    std::string name;
    std::string data;
    // What the headers claim; by default the truth.
    long long sizeClaim = -1;
    long long crcClaim = -1;
};

// The whole archive. Times are fixed (1980-01-01 00:00) so the bytes depend
// only on the entries.
inline std::vector<uint8_t> Build(const std::vector<Entry>& entries)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    for (const Entry& e : entries) {
        const uint32_t crc = e.crcClaim >= 0 ? static_cast<uint32_t>(e.crcClaim) : Crc32(e.data);
        const uint32_t size =
            e.sizeClaim >= 0 ? static_cast<uint32_t>(e.sizeClaim) : static_cast<uint32_t>(e.data.size());
        const uint32_t offset = static_cast<uint32_t>(out.size());
        Le32(out, 0x04034B50);  // local file header
        Le16(out, 10);          // version needed: 1.0
        Le16(out, 0);           // flags
        Le16(out, 0);           // method: stored
        Le16(out, 0);           // time
        Le16(out, 0x21);        // date: 1980-01-01
        Le32(out, crc);
        Le32(out, size);  // compressed
        Le32(out, size);  // uncompressed
        Le16(out, static_cast<uint32_t>(e.name.size()));
        Le16(out, 0);  // extra
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        Le32(central, 0x02014B50);  // central directory header
        Le16(central, 20);          // made by: 2.0, MS-DOS
        Le16(central, 10);
        Le16(central, 0);
        Le16(central, 0);
        Le16(central, 0);
        Le16(central, 0x21);
        Le32(central, crc);
        Le32(central, size);
        Le32(central, size);
        Le16(central, static_cast<uint32_t>(e.name.size()));
        Le16(central, 0);  // extra
        Le16(central, 0);  // comment
        Le16(central, 0);  // disk
        Le16(central, 0);  // internal attributes
        Le32(central, 0);  // external attributes
        Le32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Le32(out, 0x06054B50);  // end of central directory
    Le16(out, 0);           // this disk
    Le16(out, 0);           // disk of the directory
    Le16(out, static_cast<uint32_t>(entries.size()));
    Le16(out, static_cast<uint32_t>(entries.size()));
    Le32(out, static_cast<uint32_t>(central.size()));
    Le32(out, centralOffset);
    Le16(out, 0);  // comment
    return out;
}

inline std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace storedzip
