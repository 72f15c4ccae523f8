#pragma once
// Bulk downloads of the quote link: the code table (message 21301). The
// download asks for an acknowledgement when it is over, reports progress to
// the owner with WM_DS_PROGRESS (wParam: the message type) and never changes
// the model from a download that did not arrive whole and unpack cleanly.
//
// Threads: BuildRequest on the thread that queues the request, under the
// link's lock; ParseReply on the link's worker, under the link's lock.

#include <cstdint>
#include <string>
#include <vector>

#include "links/CMySocket.h"
#include "links/DownloadChunks.h"

class CTMSocket;
class CGlobalVar;

// A request whose replies come in chunks and whose progress is shown.
class CStatusData : public CSockData {
public:
    // owner: the link that posts the progress (not owned; it owns this
    // request through its pending list), or null for no posts.
    explicit CStatusData(CTMSocket* owner) : owner(owner) {}
    virtual AnsiString GetTitle() const { return ""; }
    virtual AnsiString GetProgressText() const { return ""; }

    CTMSocket* const owner;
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
    explicit CDS_GoodsInfoData(CTMSocket* owner);

    // Body: u32 localSize, u16 localCrc of the model's table (both 0 without
    // a model or goods). state := 2.
    int BuildRequest(CBuffer& out) override;
    // One chunk. On a whole table: unpacks and checks it, then applies it to
    // the model, then sets CodeTableReady and state 4. On an empty table the
    // same without changing the model. On a broken download: state 4 (the
    // acknowledgement drops it), the model unchanged, CodeTableReady left as
    // it was, the title and the reason posted.
    int ParseReply(CBuffer& frame) override;
    AnsiString GetTitle() const override { return "下载股票代码"; }
    AnsiString GetProgressText() const override;

    uint32_t localSize = 0;
    uint16_t localCrc = 0;
    // Records applied by the last completion.
    int applied = 0;

private:
    CChunkAssembler m_Chunks{false};
};

// The model's table as records in id order, under the goods table's read
// side and each goods' lock.
std::vector<CodeTableRecord> CollectCodeTable(const CGlobalVar& model);

// Applies a checked table: clears every goods' listed flag, then for each
// record gets or adds the goods and, under its lock, sets the short name and
// the listed flag, classifies it, makes its pinyin and links its
// fundamentals. A record whose id the model cannot hold is skipped. Returns
// the records applied.
int ApplyCodeTable(CGlobalVar& model, const std::vector<CodeTableRecord>& records);
