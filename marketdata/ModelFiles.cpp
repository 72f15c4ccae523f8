#include "marketdata/ModelFiles.h"

#include "foundation/CBuffer.h"
#include "marketdata/Globalvar.h"

namespace {

bool LoadWhole(CBuffer& buf, const std::string& path) {
    buf.readMode = 1;
    buf.LoadFromFile(path);
    return buf.GetDataSize() > 0;
}

}  // namespace

void WriteIndexBlock(CBuffer& buf, const CIndex& s) {
    buf.WriteDWord(0);
    buf.Write(s.m_Block1.data(), static_cast<int>(s.m_Block1.size()));
    buf.Write(s.m_Further1.data(), static_cast<int>(s.m_Further1.size()));
    buf.Write(s.m_Block2.data(), static_cast<int>(s.m_Block2.size()));
    for (const auto& series : s.m_Series32) for (uint32_t v : series) buf.WriteDWord(v);
    for (const auto& series : s.m_Series16) for (uint16_t v : series) buf.WriteWord(v);
    for (const auto& series : s.m_SeriesPacked) for (const CPackedInt& v : series) buf.WritePackedNumber(v);
    buf.Write(s.m_Further2.data(), static_cast<int>(s.m_Further2.size()));
    buf.WriteByte(s.m_cValueCount);
    for (uint32_t v : s.m_Values) buf.WriteDWord(v);
    buf.WriteWord(s.m_nRising);
    buf.WriteWord(s.m_nUnchanged);
    buf.WriteWord(s.m_nFalling);
    for (uint16_t v : s.m_Counts) buf.WriteWord(v);
}

void ReadIndexBlock(CBuffer& buf, CIndex& stat) {
    if (buf.GetDataSize() < kIndexBlockSize) throw -1;
    CIndex s;
    buf.Skip(4);
    buf.Read(s.m_Block1.data(), static_cast<uint32_t>(s.m_Block1.size()));
    buf.Read(s.m_Further1.data(), static_cast<uint32_t>(s.m_Further1.size()));
    buf.Read(s.m_Block2.data(), static_cast<uint32_t>(s.m_Block2.size()));
    for (auto& series : s.m_Series32) for (uint32_t& v : series) v = buf.ReadDWord();
    for (auto& series : s.m_Series16) for (uint16_t& v : series) v = buf.ReadWord();
    for (auto& series : s.m_SeriesPacked) for (CPackedInt& v : series) v = buf.ReadPackedNumber<CPackedInt>();
    buf.Read(s.m_Further2.data(), static_cast<uint32_t>(s.m_Further2.size()));
    s.m_cValueCount = buf.ReadByte();
    for (uint32_t& v : s.m_Values) v = buf.ReadDWord();
    s.m_nRising = buf.ReadWord();
    s.m_nUnchanged = buf.ReadWord();
    s.m_nFalling = buf.ReadWord();
    for (uint16_t& v : s.m_Counts) v = buf.ReadWord();
    stat = s;
}

void LoadIndexFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    if (!LoadWhole(buf, path)) return;
    try {
        buf.ReadWord();
        for (uint32_t id : kIndexStatIds) {
            CIndex block;
            ReadIndexBlock(buf, block);
            model.SetIndexStat(id, block);
        }
    } catch (int) {
    }
}

void SaveIndexFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    try {
        buf.WriteWord(1);
        for (uint32_t id : kIndexStatIds) WriteIndexBlock(buf, model.CopyIndexStat(id));
    } catch (...) {
        return;
    }
    buf.SaveToFile(path);
}

void LoadGoodsFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    if (!LoadWhole(buf, path)) return;
    try {
        const uint16_t version = buf.ReadWord();
        const uint32_t count = buf.ReadDWord();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = buf.ReadDWord();
            CGoods* g = model.GetOrAddGoods(id);
            if (!g) break;
            g->ReadRecord(buf, version);
        }
    } catch (int) {
    }
}

void SaveGoodsFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    try {
        buf.WriteWord(kGoodsFileVersion);
        buf.WriteDWord(0);  // the count, filled in below
        uint32_t count = 0;
        model.ForEachGoods([&](CGoods& g) {
            if (g.m_nCode == 0 || g.m_nListed != 1) return;
            buf.WriteDWord(g.GetGoodsID());
            g.WriteRecord(buf, kGoodsFileVersion);
            ++count;
        });
        uint8_t* p = buf.GetBuffer(2);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(count >> (8 * i));
    } catch (...) {
        return;
    }
    buf.SaveToFile(path);
}

void LoadGroupFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    if (!LoadWhole(buf, path)) return;
    try {
        const uint16_t version = buf.ReadWord();
        const uint32_t count = buf.ReadDWord();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = buf.ReadDWord();
            model.GetOrAddGroup(id)->Read(buf, static_cast<int16_t>(version));
        }
    } catch (int) {
    }
}

void SaveGroupFile(CGlobalVar& model, const std::string& path) {
    CBuffer buf;
    try {
        buf.WriteWord(kGroupFileVersion);
        buf.WriteDWord(0);  // the count, filled in below
        uint32_t count = 0;
        model.ForEachGroup([&](const CGroup& g) {
            buf.WriteDWord(g.m_nGroupId);
            g.Write(buf, kGroupFileVersion);
            ++count;
        });
        uint8_t* p = buf.GetBuffer(2);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(count >> (8 * i));
    } catch (...) {
        return;
    }
    buf.SaveToFile(path);
}
