/*
 * Requests the code table and the versioned data files, assembles the server's chunked replies and
 * brings the finished data into the model and onto disk. BuildRequest states what is held here
 * (size and CRC, or kind, date and time) and moves a request from kReqToSend to kReqWaiting.
 * ParseReply then feeds each frame to m_Chunks, and completion or abort moves the request to
 * kReqAckDue. A complete code table goes through ReadCodeTable and ApplyCodeTable; the other files
 * go through CCompress and Apply. Goods shared with other threads are read and changed here under
 * their own m_Lock.
 */
#include "links/CDS_Downloads.h"

#include "foundation/CCompress.h"
#include "foundation/ReadStatus.h"
#include "marketdata/CGroup.h"
#include "marketdata/Globalvar.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"

// Becomes 1 when a code table download completes, with its records applied or with no bytes sent
// at all; an abort or damaged data leaves it as it was.
std::atomic<int> CodeTableReady{0};

namespace {

// Drops the fraction and keeps 16 signed bits: 1023 bytes give 0, 1048576 give 1024, and 33554432
// (32768 K) give -32768.
int SignedKilobytes(uint32_t bytes) { return static_cast<int16_t>(static_cast<uint16_t>(bytes / 1024)); }

}  // namespace

// ---- CStatusData ----

void CStatusData::PostProgress(uint16_t type, const AnsiString& text) const
{
    // A download may have no owner: its texts are then dropped and parsing goes on the same.
    if (owner)
        owner->PostProgress(type, text);
}

void CStatusData::LogLine(const AnsiString& text) const
{
    if (owner)
        owner->LogLine(text);
}

void CStatusData::CountKilobytes(const CChunkAssembler& chunks)
{
    totalK = SignedKilobytes(chunks.total);
    doneK = SignedKilobytes(chunks.received);
}

// ---- CDS_GoodsInfoData ----

CDS_GoodsInfoData::CDS_GoodsInfoData(CDownloadOwner* owner, CGlobalVar& model) : CStatusData(owner), m_Model(model)
{
    noAck = 0;
    state = kReqToSend;
}

int CDS_GoodsInfoData::BuildRequest(CBuffer& out)
{
    // Computed from the model at each build, so a request built again describes the table as it is
    // then, not as it was at construction.
    const CodeTableFingerprint f = FingerprintCodeTable(WriteCodeTable(CollectCodeTable(m_Model)));
    localSize = f.size;
    localCrc = f.crc;
    WriteHeader(out, kMsgCodeTable);
    out.WriteDWord(localSize);
    out.WriteWord(localCrc);
    FinishFrame(out);
    state = kReqWaiting;
    return static_cast<int>(out.Used());
}

AnsiString CDS_GoodsInfoData::GetProgressText() const { return DownloadProgressText(m_Chunks.total, totalK, doneK); }

int CDS_GoodsInfoData::ParseReply(CBuffer& frame)
{
    int used = 0;
    // If the base part cannot be read whole, 0 is returned before the chunks or the request state
    // have changed.
    if (!ReadGuarded([&] { used = CSockData::ParseReply(frame); }).Whole())
        return 0;
    if (m_Chunks.Finished()) {
        // Chunks after the end (the acknowledgement is on its way) change nothing.
        return used;
    }
    const ChunkResult r = m_Chunks.Feed(frame);
    CountKilobytes(m_Chunks);
    if (r == ChunkResult::Aborted) {
        LogLine(m_Chunks.why);
        // An abort ends the request as completion does; left in kReqWaiting, it would go on
        // looking unanswered.
        state = kReqAckDue;
        PostProgress(kMsgCodeTable, GetTitle() + "失败: " + m_Chunks.why);
        return static_cast<int>(frame.Cursor());
    }
    if (r == ChunkResult::Complete) {
        bool good = true;
        // A complete reply of 0 bytes is a success without records: the model stays untouched and
        // CodeTableReady is still set below.
        if (m_Chunks.total > 0) {
            std::vector<CodeTableRecord> records;
            good = ReadCodeTable(m_Chunks.data.data(), m_Chunks.data.size(), &records);
            if (good) {
                applied = ApplyCodeTable(m_Model, records);
                // The table just applied is what the next start's fingerprint
                // should describe. A second copy of the program may hold the
                // files for as long as it likes; the worker does not wait for
                // it, it tries again on its later passes.
                if (!m_Model.TrySaveGoodsFiles() && owner)
                    owner->RetryGoodsSave();
            }
        }
        // clear alone keeps the capacity, so shrink_to_fit asks for the memory back. Only the
        // bytes go; total and received are still read for the progress text below.
        m_Chunks.data.clear();
        m_Chunks.data.shrink_to_fit();
        // Set before the result is checked, so that a table which could not be unpacked is
        // acknowledged too.
        state = kReqAckDue;
        if (!good) {
            LogLine("股票代码表解压失败");
            PostProgress(kMsgCodeTable, GetTitle() + "失败: 数据解压失败");
            return static_cast<int>(frame.Cursor());
        }
        CodeTableReady = 1;
    }
    // Lets a reply that has brought no bytes still post its text, when either of the two lowest
    // flag bits is set.
    const bool edge = m_Chunks.received == 0 && (m_Chunks.flags & 3) != 0;
    // The counts are whole kilobytes, so they can meet before the last byte: 9300 of 10000 bytes
    // already compare as 9 and 9. Chunks before that post nothing.
    if (totalK == doneK || edge)
        PostProgress(kMsgCodeTable, GetProgressText());
    return static_cast<int>(frame.Cursor());
}

// ---- CDS_FHSPData ----

CDS_FHSPData::CDS_FHSPData(
    CDownloadOwner* owner, CGlobalVar& model, uint8_t kind, uint32_t localDate, uint32_t localTime)
    : CStatusData(owner), kind(kind), localDate(localDate), localTime(localTime), m_Model(model)
{
    noAck = 0;
    state = kReqToSend;
}

int CDS_FHSPData::BuildRequest(CBuffer& out)
{
    WriteHeader(out, kMsgFile);
    out.WriteByte(kind);
    out.WriteDWord(localDate);
    out.WriteDWord(localTime);
    FinishFrame(out);
    state = kReqWaiting;
    return static_cast<int>(out.Used());
}

AnsiString CDS_FHSPData::GetTitle() const
{
    switch (kind) {
    case 1:
        return "下载分红送配";
    case 2:
        return "下载基本面";
    case 3:
        return "下载道破天机";
    case 4:
        return "下载升级文件";
    case 5:
        return "下载系统板块文件";
    case 6:
        return "下载滚动信息文件";
    default:
        return "下载数据";
    }
}

AnsiString CDS_FHSPData::GetProgressText() const { return DownloadProgressText(m_Chunks.total, totalK, doneK); }

int CDS_FHSPData::ParseReply(CBuffer& frame)
{
    int used = 0;
    if (!ReadGuarded([&] { used = CSockData::ParseReply(frame); }).Whole())
        return 0;
    if (m_Chunks.Finished())
        return used;
    const ChunkResult r = m_Chunks.Feed(frame);
    CountKilobytes(m_Chunks);
    if (r == ChunkResult::Aborted) {
        LogLine(m_Chunks.why);
        state = kReqAckDue;
        PostProgress(kMsgFile, GetTitle() + "失败: " + m_Chunks.why);
        return static_cast<int>(frame.Cursor());
    }
    // Unlike the code table, this posts along the way: 1000 of 3000 bytes compare as 0 and 2, and
    // the text goes out. It precedes unpacking, so a failure there is told by a second text.
    if (totalK >= doneK)
        PostProgress(kMsgFile, GetTitle() + GetProgressText());
    if (r == ChunkResult::Complete) {
        state = kReqAckDue;
        // Other kinds are received and acknowledged, but their bytes are dropped without being
        // unpacked.
        const bool wanted = kind == kDividends || kind == kFundamentals || kind == kBlockFiles || kind == 6;
        if (wanted && m_Chunks.total > 0) {
            CCompress lz;
            // Points into m_Chunks.data, which must therefore stay unchanged until the unpacking
            // is done; it is released only after this block.
            lz.input = m_Chunks.data.data();
            lz.inputLength = static_cast<int32_t>(m_Chunks.data.size());
            const bool unpacked = lz.UnCompress() && lz.outputLength > 0;
            // Apply runs only on unpacked, non-empty output, so unpacked alone tells the two
            // failure texts apart.
            if (!unpacked || !Apply(lz.output, static_cast<std::size_t>(lz.outputLength))) {
                LogLine(GetTitle() + (unpacked ? ": 记录长度不符" : ": 解压失败"));
                PostProgress(kMsgFile, GetTitle() + (unpacked ? "失败: 记录长度不符" : "失败: 数据解压失败"));
            }
        }
        m_Chunks.data.clear();
        m_Chunks.data.shrink_to_fit();
    }
    return static_cast<int>(frame.Cursor());
}

namespace {

// The tables' files live in L2Data below the working folder, which a first
// start does not have yet.
std::string TableFolder(const CGlobalVar& model)
{
    // The name is appended without a separator, so the working folder must end in one.
    CreateFolders(model.GetWorkingFolder() + "L2Data");
    return model.GetWorkingFolder();
}

}  // namespace

// Returns false when the bytes do not have the layout of their kind, which is checked before the
// model or any file is changed. A failed save or block file write is only logged and still returns
// true.
bool CDS_FHSPData::Apply(const uint8_t* bytes, std::size_t n)
{
    if (kind == kDividends) {
        if (n % kFHSPBlockImageSize != 0)
            return false;
        CFHSPAll& table = m_Model.GetFHSPAll();
        for (std::size_t off = 0; off < n; off += kFHSPBlockImageSize) {
            CFHSP e;
            ReadFHSPBlock(e, bytes + off);
            table.Add(e);
            ++applied;
        }
        table.SetVersion(m_Chunks.serverDate, m_Chunks.serverTime);
        if (!table.Save(TableFolder(m_Model)))
            LogLine(AnsiString(CFHSPAll::kFileName) + " 保存失败");
        return true;
    }
    if (kind == kFundamentals) {
        if (n % kGoodsJBMImageSize != 0)
            return false;
        CJBMAll& table = m_Model.GetJBMAll();
        for (std::size_t off = 0; off < n; off += kGoodsJBMImageSize) {
            CGoodsJBM rec;
            ReadGoodsJBM(rec, bytes + off);
            table.Add(rec);
            // A record whose goods is not in the model stays in the table alone; otherwise the
            // goods gets it as well.
            if (CGoods* g = m_Model.FindGoods(rec.goodsId)) {
                TCriticalSectionHolder hold(g->m_Lock);
                g->SetJBM(rec);
            }
            ++applied;
        }
        table.SetVersion(m_Chunks.serverDate, m_Chunks.serverTime);
        if (!table.Save(TableFolder(m_Model)))
            LogLine(AnsiString(CJBMAll::kFileName) + " 保存失败");
        return true;
    }
    if (kind == kBlockFiles) {
        BlockFileSections sections;
        if (!ReadBlockFileSections(bytes, n, &sections))
            return false;
        std::vector<std::string> problems;
        applied = WriteBlockFiles(m_Model.GetProgramFolder(), sections, &problems);
        for (const std::string& p : problems)
            LogLine(p);
        // Counts the entries WriteBlockFiles tried to write. With 10 entries and one rejected
        // name, 9 written files store the new version, while 8 keep the old one, which
        // MakeBlockFileDownload then sends again.
        int safe = 0;
        for (const auto& section : sections)
            for (const BlockFileEntry& e : section)
                safe += CGroup::IsSafeBlockName(e.name) ? 1 : 0;
        // A file that could not be written keeps the old version, so the
        // files are fetched again rather than taken as current.
        if (applied == safe) {
            m_Model.WriteConfInt("Group", "Date", static_cast<int>(m_Chunks.serverDate));
            m_Model.WriteConfInt("Group", "Time", static_cast<int>(m_Chunks.serverTime));
        }
        return true;
    }
    return true;
}

int WriteBlockFiles(
    const std::string& programFolder, const BlockFileSections& sections, std::vector<std::string>* problems)
{
    // Matched to sections by index, so the order must be that of BlockFileSections, which may hold
    // no more than three.
    static const char* const kSectionCategories[3] = {kConceptCategory, kIndustryCategory, kRegionCategory};
    int written = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const AnsiString category = kSectionCategories[i];
        // Emptying the folder first removes blocks the server no longer lists. If that fails, the
        // problem is noted and the new files are written all the same.
        if (!CGroup::DeleteCategoryFolder(programFolder, category))
            problems->push_back(category.str() + " 目录删除失败");
        for (std::size_t b = 0; b < sections[i].size(); ++b) {
            const BlockFileEntry& e = sections[i][b];
            if (!CGroup::IsSafeBlockName(e.name)) {
                // Names the entry by its position counted from 1, not by the rejected name.
                problems->push_back(
                    AnsiString::Format("%s 第%d个板块名称不合法, 已跳过", category.c_str(), static_cast<int>(b + 1))
                        .str());
                continue;
            }
            if (CGroup::WriteBlockFile(programFolder, category, e.name, e.ids))
                ++written;
            else
                problems->push_back(category.str() + "/" + e.name + ".BLK 写入失败");
        }
    }
    return written;
}

// Asks with the version Apply stored after the last full write; the fallback of 0 stands for no
// version yet.
std::unique_ptr<CDS_FHSPData> MakeBlockFileDownload(CDownloadOwner* owner, CGlobalVar& model)
{
    return std::make_unique<CDS_FHSPData>(owner, model, CDS_FHSPData::kBlockFiles,
        static_cast<uint32_t>(model.ReadConfInt("Group", "Date", 0)),
        static_cast<uint32_t>(model.ReadConfInt("Group", "Time", 0)));
}

std::vector<CodeTableRecord> CollectCodeTable(const CGlobalVar& model)
{
    std::vector<CodeTableRecord> out;
    out.reserve(static_cast<std::size_t>(model.GetGoodsCount()));
    model.ForEachGoods([&](CGoods& g) {
        CodeTableRecord r;
        // Held for one goods at a time: id and name belong together, but the list as a whole is no
        // snapshot.
        TCriticalSectionHolder hold(g.m_Lock);
        r.id = g.GetGoodsID();
        r.name = g.m_ShortName;
        out.push_back(r);
    });
    return out;
}

// Makes records the full list of what is listed. With A, B and C in the model and records for B
// and D, A and C stay but become unlisted, D is added, and the result is 2.
int ApplyCodeTable(CGlobalVar& model, const std::vector<CodeTableRecord>& records)
{
    model.ForEachGoods([](CGoods& g) {
        TCriticalSectionHolder hold(g.m_Lock);
        g.m_nListed = 0;
    });
    std::vector<uint32_t> ids;
    ids.reserve(records.size());
    for (const CodeTableRecord& r : records)
        ids.push_back(r.id);
    // goods[i] must belong to records[i], as the loop below pairs them by index; a null entry is
    // skipped and not counted.
    const std::vector<CGoods*> goods = model.GetOrAddGoods(ids);
    int applied = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CodeTableRecord& r = records[i];
        CGoods* g = goods[i];
        if (!g)
            continue;
        // One hold covers the name, the flag and the three calls, so a thread taking this lock
        // never meets a half-updated goods.
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_ShortName = r.name;
        g->m_nListed = 1;
        g->Classify();
        g->MakePinyin();
        g->LinkJBM();
        ++applied;
    }
    return applied;
}
