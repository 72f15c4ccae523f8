/*
 * Collects chunked downloads into one checked block and reads what such blocks hold. Frames go to
 * one assembler until it answers Complete or Aborted. ReadCodeTable then unpacks and splits a code
 * table, while ReadBlockFileSections takes bytes that are already unpacked. WriteCodeTable and
 * FingerprintCodeTable go the other way, from records to the size and checksum of their packed
 * form.
 */
#include "links/DownloadChunks.h"

#include <cstring>
#include <new>

#include "foundation/CCompress.h"
#include "foundation/ReadStatus.h"
#include "links/QuoteFrame.h"
#include "platform/AnsiString.h"

// Setting m_Finished makes the refusal final, since Feed sends later chunks straight back here.
// clear alone would keep the capacity, so shrink_to_fit asks for that memory back.
ChunkResult CChunkAssembler::Abort(const char* text)
{
    m_Finished = true;
    why = text;
    data.clear();
    data.shrink_to_fit();
    return ChunkResult::Aborted;
}

ChunkResult CChunkAssembler::Feed(CBuffer& frame)
{
    // This holds after Complete too: one more chunk empties data, so the block has to be taken
    // before Feed is called again.
    if (m_Finished)
        return Abort("下载已结束后又收到数据");
    const char* refused = nullptr;
    const CReadStatus read = ReadGuarded([&] {
        flags = frame.ReadByte();
        // Bit 0 starts over even in mid-download: the count returns to 0 and the block is
        // allocated anew.
        if (flags & 1) {
            const uint32_t announced = frame.ReadDWord();
            if (m_WithVersion) {
                serverDate = frame.ReadDWord();
                serverTime = frame.ReadDWord();
            }
            total = announced;
            received = 0;
            data.clear();
            if (total >= kMaxDownloadTotal) {
                refused = "m_dwBuffer>=0x2000000";
                return;
            }
            try {
                data.assign(total, 0);
            } catch (const std::bad_alloc&) {
                refused = "内存不足";
                return;
            }
            m_Started = true;
        } else if (!m_Started) {
            refused = "缺少首个数据包";
            return;
        }
        const uint16_t length = frame.ReadWord();
        if (length > frame.GetDataSize()) {
            refused = "数据包不完整";
            return;
        }
        // received never exceeds total, so the subtraction cannot wrap. With total 10 and received
        // 8, a length of 3 is refused and 2 completes the block.
        if (length > total - received) {
            refused = "数据超出总长";
            return;
        }
        if (length > 0)
            frame.Read(data.data() + received, length);
        received += length;
    });
    // A return inside the lambda leaves only the lambda, so refused carries the reason out to
    // here.
    if (!read.Whole())
        return Abort("数据包不完整");
    if (refused)
        return Abort(refused);
    // The byte count decides completion, not bit 1; a total of 0 with an empty chunk completes at
    // once.
    if (received == total) {
        m_Finished = true;
        return ChunkResult::Complete;
    }
    if (flags & 2)
        return Abort("数据长度与总长不符");
    return ChunkResult::More;
}

std::vector<uint8_t> WriteCodeTable(const std::vector<CodeTableRecord>& records)
{
    std::vector<uint8_t> out;
    out.reserve(records.size() * 12);
    for (const CodeTableRecord& r : records) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(r.id >> (8 * i)));
        out.insert(out.end(), r.name.begin(), r.name.end());
    }
    return out;
}

bool ReadCodeTable(const uint8_t* packed, std::size_t n, std::vector<CodeTableRecord>* records)
{
    records->clear();
    // The upper bound also keeps the cast of n to int32_t below from turning negative.
    if (!packed || n == 0 || n > kMaxDownloadTotal)
        return false;
    CCompress lz;
    lz.input = packed;
    lz.inputLength = static_cast<int32_t>(n);
    if (!lz.UnCompress() || lz.outputLength <= 0 || lz.outputLength % 12 != 0)
        return false;
    const std::size_t count = static_cast<std::size_t>(lz.outputLength) / 12;
    records->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = lz.output + i * 12;
        CodeTableRecord& r = (*records)[i];
        r.id = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
        // The name is copied as 8 raw bytes and need not end in a zero.
        std::memcpy(r.name.data(), p + 4, 8);
    }
    return true;
}

bool ReadBlockFileSections(const uint8_t* bytes, std::size_t n, BlockFileSections* sections)
{
    for (auto& s : *sections)
        s.clear();
    if (!bytes && n > 0)
        return false;
    std::size_t at = 0;
    auto u16 = [&](uint16_t* v) {
        if (n - at < 2)
            return false;
        *v = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return true;
    };
    // Sections are built here and moved out only when all three are whole, so a failure halfway
    // leaves the caller's sections empty.
    BlockFileSections read;
    for (auto& section : read) {
        uint16_t blocks = 0;
        if (!u16(&blocks))
            return false;
        // Each block takes four bytes at least, so a count the bytes cannot
        // hold is refused before anything is reserved for it.
        if (blocks > (n - at) / 4)
            return false;
        section.reserve(blocks);
        for (uint16_t b = 0; b < blocks; ++b) {
            BlockFileEntry e;
            uint16_t length = 0;
            if (!u16(&length) || length > n - at)
                return false;
            e.name.assign(reinterpret_cast<const char*>(bytes + at), length);
            at += length;
            uint16_t members = 0;
            // Four bytes per id: with 10 bytes left, a count of 2 passes and 3 is refused before
            // the resize.
            if (!u16(&members) || members > (n - at) / 4)
                return false;
            e.ids.resize(members);
            for (uint16_t m = 0; m < members; ++m, at += 4) {
                e.ids[m] = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                    static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
            }
            section.push_back(std::move(e));
        }
    }
    *sections = std::move(read);
    return true;
}

CodeTableFingerprint FingerprintCodeTable(const std::vector<uint8_t>& records)
{
    CodeTableFingerprint f;
    if (records.empty())
        return f;
    // Size and checksum are taken over the packed bytes, so they depend on the packer's exact
    // output and not just on the records.
    CCompress lz;
    lz.input = records.data();
    lz.inputLength = static_cast<int32_t>(records.size());
    if (!lz.Compress() || lz.outputLength <= 0)
        return f;
    f.size = static_cast<uint32_t>(lz.outputLength);
    f.crc = Crc16(lz.output, static_cast<std::size_t>(lz.outputLength));
    return f;
}

// total only selects the wording; the caller scales totalK and doneK itself.
std::string DownloadProgressText(uint32_t total, int totalK, int doneK)
{
    if (total == 0)
        return "正在下载...";
    return "正在下载, " + AnsiString::Format("共 %dK , 已下载了 %dK ...", totalK, doneK).str();
}
