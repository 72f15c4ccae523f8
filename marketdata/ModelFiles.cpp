#include "marketdata/ModelFiles.h"

#include <algorithm>
#include <functional>

#include "foundation/CBuffer.h"
#include "foundation/CSmartLog.h"
#include "foundation/ReadStatus.h"
#include "marketdata/CGoods.h"
#include "marketdata/CGroup.h"
#include "marketdata/CIndex.h"
#include "platform/Files.h"

namespace {

bool LoadWhole(CBuffer& buf, const std::string& path)
{
    buf.readMode = 1;
    buf.LoadFromFile(path);
    return buf.GetDataSize() > 0;
}

// The goods and group files share one frame: u16 version, u32 count, then
// count records, each led by its u32 id and read according to the version.
// readRecord returns false to stop early.
void LoadIdRecords(
    const std::string& path, const std::function<bool(CBuffer& buf, uint16_t version, uint32_t id)>& readRecord)
{
    CBuffer buf;
    if (!LoadWhole(buf, path))
        return;
    // A short file keeps what was read before its end.
    ReadGuarded([&] {
        const uint16_t version = buf.ReadWord();
        const uint32_t count = buf.ReadDWord();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = buf.ReadDWord();
            if (!readRecord(buf, version, id))
                break;
        }
    });
}

// A file that could not be written stays as it was; the log says so.
bool SaveImage(const CBuffer& buf, const std::string& path)
{
    // A first start may not have the L2Data folder yet.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        CreateFolders(path.substr(0, slash));
    if (buf.SaveToFile(path))
        return true;
    PostLogText(AnsiString(path) + " 保存失败", 12, 0);
    return false;
}

// writeRecords appends the records, ids first, and returns how many; the
// count is known only afterwards, so its place is filled in then.
bool SaveIdRecords(const std::string& path, uint16_t version, const std::function<uint32_t(CBuffer& buf)>& writeRecords)
{
    CBuffer buf;
    try {
        buf.WriteWord(version);
        buf.WriteDWord(0);
        const uint32_t count = writeRecords(buf);
        uint8_t* p = buf.GetBuffer(2);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(count >> (8 * i));
    } catch (...) {
        PostLogText(AnsiString(path) + " 保存失败", 12, 0);
        return false;
    }
    return SaveImage(buf, path);
}

}  // namespace

void WriteIndexBlock(CBuffer& buf, const CIndex& s)
{
    buf.WriteDWord(0);
    buf.Write(s.m_Block1.data(), static_cast<int>(s.m_Block1.size()));
    buf.Write(s.m_Further1.data(), static_cast<int>(s.m_Further1.size()));
    buf.Write(s.m_Block2.data(), static_cast<int>(s.m_Block2.size()));
    for (const auto& series : s.m_Series32)
        for (uint32_t v : series)
            buf.WriteDWord(v);
    for (const auto& series : s.m_Series16)
        for (uint16_t v : series)
            buf.WriteWord(v);
    for (const auto& series : s.m_SeriesPacked)
        for (const CPackedInt& v : series)
            buf.WritePackedNumber(v);
    buf.Write(s.m_Further2.data(), static_cast<int>(s.m_Further2.size()));
    buf.WriteByte(s.m_cValueCount);
    for (uint32_t v : s.m_Values)
        buf.WriteDWord(v);
    buf.WriteWord(s.m_nRising);
    buf.WriteWord(s.m_nUnchanged);
    buf.WriteWord(s.m_nFalling);
    for (uint16_t v : s.m_Counts)
        buf.WriteWord(v);
}

bool ReadIndexBlock(CBuffer& buf, CIndex& stat)
{
    // The whole block is checked at once, so none of the reads below can
    // run short.
    if (buf.GetDataSize() < kIndexBlockSize)
        return false;
    CIndex s;
    buf.Skip(4);
    buf.Read(s.m_Block1.data(), static_cast<uint32_t>(s.m_Block1.size()));
    buf.Read(s.m_Further1.data(), static_cast<uint32_t>(s.m_Further1.size()));
    buf.Read(s.m_Block2.data(), static_cast<uint32_t>(s.m_Block2.size()));
    for (auto& series : s.m_Series32)
        for (uint32_t& v : series)
            v = buf.ReadDWord();
    for (auto& series : s.m_Series16)
        for (uint16_t& v : series)
            v = buf.ReadWord();
    for (auto& series : s.m_SeriesPacked)
        for (CPackedInt& v : series)
            v = buf.ReadPackedNumber<CPackedInt>();
    buf.Read(s.m_Further2.data(), static_cast<uint32_t>(s.m_Further2.size()));
    // The count says how many of the ten slots hold values; a larger one
    // would send readers past them.
    s.m_cValueCount = std::min<uint8_t>(buf.ReadByte(), static_cast<uint8_t>(s.m_Values.size()));
    for (uint32_t& v : s.m_Values)
        v = buf.ReadDWord();
    s.m_nRising = buf.ReadWord();
    s.m_nUnchanged = buf.ReadWord();
    s.m_nFalling = buf.ReadWord();
    for (uint16_t& v : s.m_Counts)
        v = buf.ReadWord();
    stat = s;
    return true;
}

void LoadIndexFile(const std::string& path, const std::function<void(uint32_t id, const CIndex& block)>& store)
{
    CBuffer buf;
    if (!LoadWhole(buf, path))
        return;
    if (buf.GetDataSize() < 2)
        return;
    buf.ReadWord();
    for (uint32_t id : kIndexStatIds) {
        CIndex block;
        if (!ReadIndexBlock(buf, block))
            return;
        store(id, block);
    }
}

bool SaveIndexFile(const std::string& path, const std::function<CIndex(uint32_t id)>& copy)
{
    CBuffer buf;
    try {
        buf.WriteWord(1);
        for (uint32_t id : kIndexStatIds)
            WriteIndexBlock(buf, copy(id));
    } catch (...) {
        PostLogText(AnsiString(path) + " 保存失败", 12, 0);
        return false;
    }
    return SaveImage(buf, path);
}

void LoadGoodsFile(const std::string& path, const std::function<CGoods*(uint32_t id)>& getOrAdd)
{
    LoadIdRecords(path, [&](CBuffer& buf, uint16_t version, uint32_t id) {
        CGoods* g = getOrAdd(id);
        if (!g) {
            // An id the table cannot hold (its market does not fit a byte):
            // the record is stepped over so the ones after it still load.
            CGoods scratch;
            scratch.ReadRecord(buf, version);
            return true;
        }
        g->ReadRecord(buf, version);
        return true;
    });
}

bool SaveGoodsFile(
    const std::string& path, const std::function<void(const std::function<void(const CGoods&)>&)>& forEach)
{
    return SaveIdRecords(path, kGoodsFileVersion, [&](CBuffer& buf) {
        uint32_t count = 0;
        forEach([&](const CGoods& g) {
            if (g.m_nCode == 0 || g.m_nListed != 1)
                return;
            buf.WriteDWord(g.GetGoodsID());
            g.WriteRecord(buf, kGoodsFileVersion);
            ++count;
        });
        return count;
    });
}

void LoadGroupFile(const std::string& path, const std::function<CGroup*(uint32_t id)>& getOrAdd)
{
    LoadIdRecords(path, [&](CBuffer& buf, uint16_t version, uint32_t id) {
        CGroup* g = getOrAdd(id);
        if (!g)
            return false;
        g->Read(buf, static_cast<int16_t>(version));
        return true;
    });
}

bool SaveGroupFile(
    const std::string& path, const std::function<void(const std::function<void(const CGroup&)>&)>& forEach)
{
    return SaveIdRecords(path, kGroupFileVersion, [&](CBuffer& buf) {
        uint32_t count = 0;
        forEach([&](const CGroup& g) {
            buf.WriteDWord(g.m_nGroupId);
            g.Write(buf, kGroupFileVersion);
            ++count;
        });
        return count;
    });
}
