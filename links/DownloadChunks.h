#pragma once
// Chunked downloads of the quote link, as pure functions over bytes shared by
// the download requests, the loopback quote server's tests and the fuzz
// harness.
//
// A reply chunk, after the 16-byte frame header (little-endian):
//   u8 flags (bit 0 first chunk, bit 1 last chunk)
//   u32 total                      first chunk only
//   u32 version date, u32 time     first chunk of a file download only
//   u16 length, then length bytes
//
// The assembler trusts none of it: a total of 32 MiB or more, a chunk before
// the first one, a chunk that runs past the total or past the frame, and a
// last chunk that leaves the block short all abort the download, so a
// completed download always holds exactly the announced bytes.
//
// Code table, once unpacked: records of 12 bytes, {u32 goods id, 8-byte
// short name}, in any order.
//
// Any thread; no shared state.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"

// Largest total a download may announce (exclusive).
constexpr uint32_t kMaxDownloadTotal = 0x2000000;

enum class ChunkResult { More, Complete, Aborted };

class CChunkAssembler {
public:
    // withVersion: the first chunk carries the version date and time.
    explicit CChunkAssembler(bool withVersion) : m_WithVersion(withVersion) { }

    // Reads one chunk from frame (cursor mode, at the first byte after the
    // header). More: wait for the next chunk. Complete: data holds exactly
    // total bytes. Aborted: why says what was wrong; data is emptied and
    // every later chunk is refused as well. Never throws.
    ChunkResult Feed(CBuffer& frame);

    bool Started() const { return m_Started; }
    bool Finished() const { return m_Finished; }
    uint8_t flags = 0;  // of the last chunk read
    uint32_t total = 0;
    uint32_t received = 0;
    uint32_t serverDate = 0;
    uint32_t serverTime = 0;
    std::vector<uint8_t> data;
    std::string why;

private:
    ChunkResult Abort(const char* text);

    const bool m_WithVersion;
    bool m_Started = false;
    bool m_Finished = false;
};

struct CodeTableRecord {
    uint32_t id = 0;
    std::array<char, 8> name{};
};

// The 12-byte records of a table, in the order given.
std::vector<uint8_t> WriteCodeTable(const std::vector<CodeTableRecord>& records);

// Unpacks an LZHUF block and splits it into records. False (records empty)
// when the block does not unpack, unpacks to nothing, or to a size that is
// not a whole number of records.
bool ReadCodeTable(const uint8_t* packed, std::size_t n, std::vector<CodeTableRecord>* records);

// The sector-block file (file kind 5), once unpacked, little-endian: three
// sections, the concept, industry and region blocks in this order; each is a
// u16 block count, then per block a u16 name length, the name's bytes (GBK),
// a u16 member count and that many u32 goods ids.
struct BlockFileEntry {
    std::string name;
    std::vector<uint32_t> ids;
};
using BlockFileSections = std::array<std::vector<BlockFileEntry>, 3>;

// Reads the whole content of bytes[0 .. n-1]. False (every section emptied)
// when any count or length runs past the bytes; bytes after the third
// section are ignored. Names are taken as they come; judging them is the
// writer's task.
bool ReadBlockFileSections(const uint8_t* bytes, std::size_t n, BlockFileSections* sections);

// The request's fingerprint of a table: the LZHUF block of its records
// (length prefix included) and the CRC-16 of that block; both 0 for an
// empty table or a failed packing.
struct CodeTableFingerprint {
    uint32_t size = 0;
    uint16_t crc = 0;
};
CodeTableFingerprint FingerprintCodeTable(const std::vector<uint8_t>& records);

// "共 %dK , 已下载了 %dK ..." after "正在下载, " when total is above 0, else
// "正在下载...".
std::string DownloadProgressText(uint32_t total, int totalK, int doneK);
