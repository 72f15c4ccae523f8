#pragma once
// Bulk downloads of the quote link: the code table (message 21301) and the
// versioned data files (message 21401). The
// download asks for an acknowledgement when it is over, reports progress to
// the owner with WM_DS_PROGRESS (wParam: the message type) and never changes
// the model from a download that did not arrive whole and unpack cleanly.
//
// Each download fills the model it was made for.
//
// Threads: BuildRequest on the thread that queues the request, under the
// link's lock; ParseReply on the link's worker with the link's lock released
// (CMySocket::Dispatch), so a download that applies a table or writes files
// never holds up a thread that queues a request.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "links/CMySocket.h"
#include "links/DownloadChunks.h"

class CGlobalVar;

// Set when a code-table download completes; while it is 1 no further
// code-table request is made; the shell clears it before it returns to the
// login page. Any thread.
extern std::atomic<int> CodeTableReady;

// What a download reports to: the link that sent it.
class CDownloadOwner {
public:
    // Posts a progress text (WM_DS_PROGRESS, wParam the message type). Any thread.
    virtual void PostProgress(WPARAM wParam, const AnsiString& text) = 0;
    // A line for the log console. Any thread.
    virtual void LogLine(const AnsiString& text) = 0;
    // The goods files of a code table could not be saved because another
    // thread or program holds the named mutex: the owner tries again later
    // on its worker, never waiting for the other holder. Worker only.
    virtual void RetryGoodsSave() = 0;

protected:
    ~CDownloadOwner() = default;
};

// A request whose replies come in chunks and whose progress is shown.
class CStatusData : public CSockData {
public:
    // owner: the link that posts the progress (not owned; it owns this
    // request through its pending list), or null for no posts.
    explicit CStatusData(CDownloadOwner* owner) : owner(owner) { }
    virtual AnsiString GetTitle() const { return ""; }
    virtual AnsiString GetProgressText() const { return ""; }

    CDownloadOwner* const owner;
    int totalK = 0;  // kilobytes announced, as a 16-bit signed number
    int doneK = 0;   // kilobytes received, likewise

protected:
    void PostProgress(uint16_t type, const AnsiString& text) const;
    void LogLine(const AnsiString& text) const;
    // Sets totalK and doneK from the assembler.
    void CountKilobytes(const CChunkAssembler& chunks);
};

// The code-table download. The request carries the fingerprint of the
// table in the model; the server answers with the whole table or, when the
// fingerprint matches, with one empty chunk (flags 3, total 0).
class CDS_GoodsInfoData : public CStatusData {
public:
    // model: the model the table fills (not owned; it outlives the request).
    CDS_GoodsInfoData(CDownloadOwner* owner, CGlobalVar& model);

    // Body: u32 localSize, u16 localCrc of the model's table (both 0 without
    // goods). state := 2.
    int BuildRequest(CBuffer& out) override;
    // One chunk. On a whole table: unpacks and checks it, then applies it to
    // the model and saves the model's goods files when the named mutex is
    // free (CGlobalVar::TrySaveGoodsFiles; else the owner retries, see
    // RetryGoodsSave), then sets CodeTableReady and state 4. On an empty
    // table the same without changing the model. On a broken download:
    // state 4 (the acknowledgement drops it), the model unchanged,
    // CodeTableReady left as it was, the title and the reason posted.
    int ParseReply(CBuffer& frame) override;
    AnsiString GetTitle() const override { return "下载股票代码"; }
    AnsiString GetProgressText() const override;

    uint32_t localSize = 0;
    uint16_t localCrc = 0;
    // Records applied by the last completion.
    int applied = 0;

private:
    CGlobalVar& m_Model;
    CChunkAssembler m_Chunks{false};
};

// A file download of one kind, stamped with a version date and time. Kinds
// 1 (dividends) and 2 (fundamentals) are applied to the model's tables,
// which then take the announced version and are saved; kind 5 (sector-block
// files) is read whole and checked before the category folders are
// replaced (WriteBlockFiles), and its version goes to conf.dat [Group]
// Date and Time once every file with a safe name is written; kind 6 is only unpacked; the others are received and
// dropped.
class CDS_FHSPData : public CStatusData {
public:
    static constexpr uint8_t kDividends = 1;
    static constexpr uint8_t kFundamentals = 2;
    static constexpr uint8_t kBlockFiles = 5;

    // model: the model whose tables and program folder the file fills (not
    // owned; it outlives the request).
    CDS_FHSPData(CDownloadOwner* owner, CGlobalVar& model, uint8_t kind, uint32_t localDate, uint32_t localTime);

    // Body: u8 kind, u32 localDate, u32 localTime. state := 2.
    int BuildRequest(CBuffer& out) override;
    // One chunk; posts the title and the progress after each chunk. A whole
    // file is unpacked; a file that does not unpack, or whose size is not a
    // whole number of records, leaves the tables and their version as they
    // were (and is posted). state 4 once the download is over either way.
    int ParseReply(CBuffer& frame) override;
    // By kind: "下载分红送配", "下载基本面", "下载道破天机", "下载升级文件",
    // "下载系统板块文件", "下载滚动信息文件", else "下载数据".
    AnsiString GetTitle() const override;
    AnsiString GetProgressText() const override;

    const uint8_t kind;
    const uint32_t localDate;
    const uint32_t localTime;
    // Records applied by the completion.
    int applied = 0;

private:
    // Applies the unpacked file; false when it is not whole records.
    bool Apply(const uint8_t* bytes, std::size_t n);

    CGlobalVar& m_Model;
    CChunkAssembler m_Chunks{true};
};

// Replaces the member files of the three categories below programFolder with
// the blocks of sections (concept, industry, region): each category folder
// is deleted, then every block whose name is safe (CGroup::IsSafeBlockName)
// is written. A refused name, a folder that cannot be deleted and a file that
// cannot be written each add a line to problems and the rest goes on. Returns
// the files written. The caller has read the sections whole.
int WriteBlockFiles(
    const std::string& programFolder, const BlockFileSections& sections, std::vector<std::string>* problems);

// A sector-block download carrying the version of the files in hand (conf.dat
// [Group] Date and Time, 0 when missing). The caller queues it.
std::unique_ptr<CDS_FHSPData> MakeBlockFileDownload(CDownloadOwner* owner, CGlobalVar& model);

// The model's table as records in id order, under the goods table's read
// side and each goods' lock.
std::vector<CodeTableRecord> CollectCodeTable(const CGlobalVar& model);

// Applies a checked table: clears every goods' listed flag, then for each
// record gets or adds the goods and, under its lock, sets the short name and
// the listed flag, classifies it, makes its pinyin and links its
// fundamentals. A record whose id the model cannot hold is skipped. Returns
// the records applied.
int ApplyCodeTable(CGlobalVar& model, const std::vector<CodeTableRecord>& records);
