// The code-table download: chunk assembly, the request's fingerprint, and
// what a whole, an unchanged and a broken download do to the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/CCompress.h"
#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "marketdata/Globalvar.h"
#include "platform/tests/TestFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "浦发银行" in GBK: a full 8-byte name without a terminator.
const char kPufa[] = "\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0";

// Takes ints so one list can mix hex bytes, character literals and shifted values without
// narrowing errors; each entry is cut to its low 8 bits.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A frame in cursor mode: header with the given seq, then body.
void LoadFrame(CBuffer& frame, uint16_t type, uint32_t seq, const Bytes& body)
{
    // The tests reuse one buffer for several frames, so the old content has to go before the next
    // header is written.
    frame.Clear();
    frame.readMode = 1;
    FrameHeader h;
    h.type = type;
    h.seq = seq;
    // The length counts the body alone, not the 16 header bytes written before it.
    h.length = static_cast<uint32_t>(body.size());
    uint8_t head[16];
    WriteFrameHeader(head, h);
    frame.Write(head, 16);
    // An empty body leaves a frame of just the header, and data() of an empty vector, which may be
    // null, is never passed on.
    if (!body.empty())
        frame.Write(body.data(), static_cast<int>(body.size()));
}

// Low byte first, so 0x01020304 becomes 04 03 02 01. The last shift needs no mask because only 8
// bits are left.
Bytes Le32(uint32_t v) { return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
Bytes Le16(uint16_t v) { return B({v & 0xFF, v >> 8}); }

// One chunk body as the server writes it.
Bytes Chunk(uint8_t flags, uint32_t total, const Bytes& bytes)
{
    // The braces make a vector with one element holding flags, not a vector of flags elements.
    Bytes out{flags};
    // Only a first chunk (bit 0) carries the total, so for later chunks the argument is dropped
    // and callers pass 0.
    if (flags & 1)
        Append(out, Le32(total));
    // The length field has 16 bits, so bytes must stay under 65536 or the field would wrap. The
    // largest piece used here is 20000.
    Append(out, Le16(static_cast<uint16_t>(bytes.size())));
    Append(out, bytes);
    return out;
}

// Feeds body after a header into the assembler.
ChunkResult Feed(CChunkAssembler& a, const Bytes& body)
{
    CBuffer frame;
    LoadFrame(frame, kMsgCodeTable, 1, body);
    // The assembler starts reading at the flags byte, so the cursor must be moved past the header
    // first. ParseReply, in the tests further down, is given the frame with its header unread.
    frame.Skip(16);
    return a.Feed(frame);
}

TEST(DownloadChunks, ChunksWorkedByHand)
{
    CChunkAssembler a(false);
    // flags 1 (first), total 5, length 3, "abc".
    EXPECT_EQ(Feed(a, B({0x01, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 'a', 'b', 'c'})), ChunkResult::More);
    // Only payload bytes count: 3 of the announced 5, without the flags, total and length fields.
    EXPECT_EQ(a.received, 3u);
    // flags 2 (last), length 2, "de".
    EXPECT_EQ(Feed(a, B({0x02, 0x02, 0x00, 'd', 'e'})), ChunkResult::Complete);
    EXPECT_EQ(a.data, B({'a', 'b', 'c', 'd', 'e'}));

    // A file chunk: the version date and time after the total.
    CChunkAssembler f(true);
    // Flags 3 marks a chunk that is both first and last. Then come total 2, the date C4 46 35 01,
    // the time 48 6B 01 00, length 2 and the two bytes, with every number low byte first.
    const Bytes first =
        B({0x03, 0x02, 0x00, 0x00, 0x00, 0xC4, 0x46, 0x35, 0x01, 0x48, 0x6B, 0x01, 0x00, 0x02, 0x00, 'x', 'y'});
    EXPECT_EQ(Feed(f, first), ChunkResult::Complete);
    EXPECT_EQ(f.serverDate, 20268740u);  // 0x013546C4
    EXPECT_EQ(f.serverTime, 93000u);     // 0x00016B48
    EXPECT_EQ(f.data, B({'x', 'y'}));
}

TEST(DownloadChunks, BrokenDownloadsAbort)
{
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        const char* why;
    };
    // Each row breaks one rule. In the first, 3 + 2 bytes pass a total of 4; in the second, 2 + 2
    // bytes end short of 6. 0x2000000 is itself refused, so the limit is exclusive. The row with a
    // length beyond the frame claims 4 bytes but holds 2.
    const std::vector<Case> cases = {
        {"a chunk past the total", {Chunk(1, 4, B({1, 2, 3})), Chunk(0, 0, B({4, 5}))}, "数据超出总长"},
        {"a last chunk short of the total", {Chunk(1, 6, B({1, 2})), Chunk(2, 0, B({3, 4}))}, "数据长度与总长不符"},
        {"a single chunk short of the total", {Chunk(3, 6, B({1, 2}))}, "数据长度与总长不符"},
        {"no first chunk", {Chunk(0, 0, B({1}))}, "缺少首个数据包"},
        {"32 MiB announced", {Chunk(1, 0x2000000, B({1}))}, "m_dwBuffer>=0x2000000"},
        {"length beyond the frame", {B({0x01, 0x04, 0, 0, 0, 0x04, 0x00, 1, 2})}, "数据包不完整"},
        {"no length", {B({0x01, 0x04, 0, 0})}, "数据包不完整"},
        {"empty body", {Bytes{}}, "数据包不完整"},
    };
    for (const Case& c : cases) {
        CChunkAssembler a(false);
        ChunkResult r = ChunkResult::More;
        // Only the result of the last chunk is kept, so a row with two chunks has to abort by its
        // second one at the latest.
        for (const Bytes& chunk : c.chunks)
            r = Feed(a, chunk);
        EXPECT_EQ(r, ChunkResult::Aborted) << c.what;
        // The reason is compared word for word because it also ends up in the failure text that
        // the download posts, as the model tests below expect.
        EXPECT_EQ(a.why, c.why) << c.what;
        // Bytes accepted from earlier chunks must be dropped too, so a caller can't pick up a
        // partial download.
        EXPECT_TRUE(a.data.empty()) << c.what;
        // Nothing completes it afterwards.
        EXPECT_EQ(Feed(a, Chunk(3, 1, B({9}))), ChunkResult::Aborted) << c.what;
    }
}

TEST(DownloadChunks, ChunkSizesFromOneByteToOneChunk)
{
    // The generator has a fixed seed, so every run cuts the same 20000 bytes.
    Bytes content(20000);
    std::mt19937 rng(7);
    for (auto& b : content)
        b = static_cast<uint8_t>(rng());
    // The sizes give 20000, 2858, 3 and 1 chunks. With 8192 the last chunk holds the remaining
    // 3616 bytes.
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, content.size()}) {
        CChunkAssembler a(false);
        ChunkResult r = ChunkResult::More;
        int chunks = 0;
        for (std::size_t off = 0; off < content.size(); off += size) {
            const std::size_t n = std::min(size, content.size() - off);
            // When one piece covers everything both bits are set, giving flags 3; pieces in the
            // middle get 0.
            uint8_t flags = (off == 0 ? 1 : 0) | (off + n == content.size() ? 2 : 0);
            // Checked before each feed, so a download that completes or aborts before its last
            // chunk fails here.
            ASSERT_EQ(r, ChunkResult::More);
            r = Feed(a,
                Chunk(flags, static_cast<uint32_t>(content.size()),
                    Bytes(content.begin() + static_cast<long>(off), content.begin() + static_cast<long>(off + n))));
            ++chunks;
        }
        EXPECT_EQ(r, ChunkResult::Complete) << size;
        EXPECT_EQ(a.data, content) << size;
        // Rounds the division up, so a short last piece counts as a chunk: (20000 + 6) / 7 = 2858.
        EXPECT_EQ(chunks, static_cast<int>((content.size() + size - 1) / size));
    }
}

TEST(DownloadChunks, ProgressTexts)
{
    // A total of 0 gives the bare text without counts. It is the byte total that decides, not the
    // kilobytes: a table under 1 KiB still gets the long text, with 0K in it.
    EXPECT_EQ(DownloadProgressText(0, 0, 0), "正在下载...");
    // The kilobytes are rounded down: 150000 / 1024 is 146.
    EXPECT_EQ(DownloadProgressText(150000, 146, 8), "正在下载, 共 146K , 已下载了 8K ...");
}

TEST(CodeTableRecords, ReadRefusesWhatIsNotWholeRecords)
{
    // One record worked by hand: id 600000 (0x000927C0), "浦发银行".
    Bytes one = B({0xC0, 0x27, 0x09, 0x00});
    // Copies exactly 8 bytes, leaving out the literal's terminator. A record is thus 12 bytes: the
    // id in 4, low byte first, then the name in 8.
    one.insert(one.end(), kPufa, kPufa + 8);
    CodeTableRecord r;
    r.id = 600000;
    std::memcpy(r.name.data(), kPufa, 8);
    EXPECT_EQ(WriteCodeTable({r}), one);

    auto pack = [](const Bytes& plain) {
        CCompress lz;
        lz.input = plain.data();
        lz.inputLength = static_cast<int32_t>(plain.size());
        // A non-fatal check, because a fatal ASSERT returns without a value and can't be used in a
        // lambda that returns Bytes.
        EXPECT_EQ(lz.Compress(), 1);
        return Bytes(lz.output, lz.output + lz.outputLength);
    };
    std::vector<CodeTableRecord> got;
    const Bytes packed = pack(one);
    ASSERT_TRUE(ReadCodeTable(packed.data(), packed.size(), &got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 600000u);
    EXPECT_EQ(std::memcmp(got[0].name.data(), kPufa, 8), 0);

    // Eleven bytes pack without trouble, so this read gets past unpacking and has to fail on the
    // record length, as 11 is not a multiple of 12.
    Bytes eleven(one.begin(), one.end() - 1);
    const Bytes packedShort = pack(eleven);
    EXPECT_FALSE(ReadCodeTable(packedShort.data(), packedShort.size(), &got));
    // The vector still held the record from the successful read above, so a failed read has to
    // empty it rather than leave old records behind.
    EXPECT_TRUE(got.empty());
    // Here the packed block itself is cut by 3 bytes, unlike the case above, where the block was
    // whole and its content too short.
    const Bytes cut(packed.begin(), packed.end() - 3);
    EXPECT_FALSE(ReadCodeTable(cut.data(), cut.size(), &got));
    // No input at all is a failure, not a table with zero records.
    EXPECT_FALSE(ReadCodeTable(nullptr, 0, &got));
}

// Works on its own copy, so the caller's table keeps its order. The fixed seed gives the same
// shuffle on each run with a given standard library.
std::vector<CodeTableRecord> Shuffled(std::vector<CodeTableRecord> records)
{
    std::shuffle(records.begin(), records.end(), std::mt19937(5));
    return records;
}

// ---- the download against a model ----

class CodeTableDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag is global and outlives the fixture, so it is cleared before and after each
        // test; otherwise one test's finished download would make the next look ready.
        CodeTableReady = 0;
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder.Path();
        setup.workingFolder = m_Folder.Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
        m_Link = std::make_unique<CTMSocket>(*m_Model);
        // Keeps only progress messages, each as "wParam:text". For these downloads wParam equals
        // the message type of the request, 21301 for the code table and 21401 for files.
        m_Link->SetPostHook([this](UINT msg, WPARAM wParam, const AnsiString& text) {
            std::lock_guard<std::mutex> lock(m_Guard);
            if (msg == WM_DS_PROGRESS)
                m_Progress.push_back(std::to_string(wParam) + ":" + text.str());
        });
    }
    void TearDown() override { CodeTableReady = 0; }

    CGoods* AddNamed(uint32_t id, const char* name)
    {
        CGoods* g = m_Model->GetOrAddGoods(id);
        // Copies at most 8 bytes and no terminator. A shorter name leaves the remaining bytes as
        // they were, which matters when the goods already exists.
        std::memcpy(g->m_ShortName.data(), name, std::min<std::size_t>(8, std::strlen(name)));
        return g;
    }

    // Feeds the chunks of packed in pieces of size to a download.
    void Download(CDS_GoodsInfoData& req, const Bytes& packed, std::size_t size)
    {
        CBuffer frame;
        // The test for off == 0 lets an empty block through once. It then goes out as flags 3,
        // total 0, length 0, the same body as the reply for an unchanged table.
        for (std::size_t off = 0; off == 0 || off < packed.size(); off += size) {
            const std::size_t n = std::min(size, packed.size() - off);
            const uint8_t flags = (off == 0 ? 1 : 0) | (off + n == packed.size() ? 2 : 0);
            // Each frame carries the seq of the request under test, as a reply to it would.
            LoadFrame(frame, kMsgCodeTable, req.Seq(),
                Chunk(flags, static_cast<uint32_t>(packed.size()),
                    Bytes(packed.begin() + static_cast<long>(off), packed.begin() + static_cast<long>(off + n))));
            req.ParseReply(frame);
            if (packed.empty())
                break;
        }
    }

    static Bytes Pack(const std::vector<CodeTableRecord>& records)
    {
        const Bytes plain = WriteCodeTable(records);
        CCompress lz;
        lz.input = plain.data();
        lz.inputLength = static_cast<int32_t>(plain.size());
        // The result is not checked, because packing an empty table is expected to fail and then
        // yields an empty vector.
        lz.Compress();
        return Bytes(lz.output, lz.output + lz.outputLength);
    }

    std::vector<std::string> Progress()
    {
        // The hook appends under the same lock; handing out a copy lets tests inspect the posts
        // without holding it.
        std::lock_guard<std::mutex> lock(m_Guard);
        return m_Progress;
    }

    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    // Declared after the model it refers to, so it is destroyed before the model.
    std::unique_ptr<CTMSocket> m_Link;
    std::mutex m_Guard;
    std::vector<std::string> m_Progress;
};

TEST_F(CodeTableDownloadTest, RequestBytesWorkedByHand)
{
    // No goods: size 0, CRC 0.
    CDS_GoodsInfoData empty(m_Link.get(), *m_Model);
    CBuffer out;
    // 22 bytes are the 16-byte header plus 6 of body: a 4-byte size and a 2-byte CRC.
    ASSERT_EQ(empty.BuildRequest(out), 22);
    // The last two bytes are the message type, low byte first: 0x5335 is 21301.
    Bytes want = B({0x88, 0x99, 0x35, 0x53});
    Append(want, Le32(empty.Seq()));
    Append(want, B({0x06, 0, 0, 0, 0, 0, 0, 0, /* body */ 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(out.GetBuffer(), out.GetBuffer() + out.Used()), want);
    EXPECT_EQ(empty.state.load(), kReqWaiting);
    EXPECT_EQ(empty.noAck, 0);

    // Two goods: the fingerprint is the packed block of their records in id
    // order, which unpacks to the records written by hand.
    AddNamed(1000001, "\xC6\xBD\xB0\xB2\xD2\xF8\xD0\xD0");  // "平安银行"
    AddNamed(600000, kPufa);
    CDS_GoodsInfoData two(m_Link.get(), *m_Model);
    out.Clear();
    ASSERT_EQ(two.BuildRequest(out), 22);
    ASSERT_GT(two.localSize, 4u);
    const Bytes body(out.GetBuffer(16), out.GetBuffer(16) + 6);
    Bytes bodyWant = Le32(two.localSize);
    Append(bodyWant, Le16(two.localCrc));
    EXPECT_EQ(body, bodyWant);
    Bytes records = B({0xC0, 0x27, 0x09, 0x00});
    records.insert(records.end(), kPufa, kPufa + 8);
    // 41 42 0F 00 is 0x000F4241, which is 1000001.
    Append(records, B({0x41, 0x42, 0x0F, 0x00, 0xC6, 0xBD, 0xB0, 0xB2, 0xD2, 0xF8, 0xD0, 0xD0}));
    const Bytes packed = Pack({});  // nothing: packing an empty table fails
    EXPECT_TRUE(packed.empty());
    // The expected values come from the records written by hand, not from the model, so the order
    // and layout of the records are tested along with size and CRC.
    CodeTableFingerprint f = FingerprintCodeTable(records);
    EXPECT_EQ(two.localSize, f.size);
    EXPECT_EQ(two.localCrc, f.crc);
}

TEST_F(CodeTableDownloadTest, WholeTableIsAppliedThenReady)
{
    // This goods is in the model but not in the downloaded table, so it has to end up unlisted yet
    // still present.
    CGoods* delisted = AddNamed(600001, "OLD");
    std::vector<CodeTableRecord> table;
    CodeTableRecord r;
    r.id = 600000;
    std::memcpy(r.name.data(), kPufa, 8);
    table.push_back(r);
    r.id = 1000001;
    // Assigns all 8 bytes, since r is reused and would otherwise keep the tail of the previous
    // name.
    r.name = {'P', 'A', 'Y', 'H', 0, 0, 0, 0};
    table.push_back(r);
    r.id = 300000000;  // a market that does not fit a byte: skipped
    table.push_back(r);
    const Bytes packed = Pack(table);

    CDS_GoodsInfoData req(m_Link.get(), *m_Model);
    // One byte per chunk is the finest split, so every field of the packed block is spread over
    // several frames.
    Download(req, packed, 1);
    EXPECT_EQ(req.state.load(), kReqAckDue);
    EXPECT_EQ(CodeTableReady.load(), 1);
    // Counts the records that were applied: 2 of the 3, as the one with the unusable id is passed
    // over without failing the download.
    EXPECT_EQ(req.applied, 2);
    CGoods* pufa = m_Model->FindGoods(600000);
    ASSERT_NE(pufa, nullptr);
    EXPECT_EQ(pufa->GetNameText().str(), std::string(kPufa, 8));
    EXPECT_EQ(pufa->m_nListed, 1);
    EXPECT_EQ(m_Model->FindGoods(1000001)->GetNameText().str(), "PAYH");
    EXPECT_EQ(delisted->m_nListed, 0);
    EXPECT_EQ(m_Model->FindGoods(300000000), nullptr);
    // Under 1 KiB both counts stay 0K, so every 1-byte chunk posts.
    const std::vector<std::string> posts = Progress();
    // One post per chunk and one byte per chunk, so the number of posts equals the packed size.
    EXPECT_EQ(posts.size(), packed.size());
    for (const std::string& p : posts)
        EXPECT_EQ(p, "21301:正在下载, 共 0K , 已下载了 0K ...");
}

// The records may come in any order: every order leaves the same goods
// table, with the goods that were there before kept.
TEST_F(CodeTableDownloadTest, AnyOrderOfTheRecordsFillsTheSameTable)
{
    std::vector<CodeTableRecord> table;
    for (uint32_t i = 0; i < 400; ++i) {
        CodeTableRecord r;
        // Even i go to 600000 + i and odd i to 1000000 + i, so the ids are unique and lie in two
        // ranges. For example, i = 27 gives id 1000027 and the name "GBB".
        r.id = (i % 2 ? 1000000u : 600000u) + i;
        r.name = {'G', static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26), 0, 0, 0, 0, 0};
        table.push_back(r);
    }
    // Flattens a model into lines of text so that two models compare in one check. The lines
    // follow the order of ForEachGoods, so the order of the goods is compared as well as their
    // fields.
    const auto state = [](const CGlobalVar& model) {
        std::vector<std::string> out;
        model.ForEachGoods([&](CGoods& g) {
            out.push_back(std::to_string(g.GetGoodsID()) + " " + g.GetNameText().str() + " " +
                std::to_string(g.m_nListed) + " " + std::to_string(g.m_nClassFlags));
        });
        return out;
    };
    // 600002 is in the table (i = 2) and gets renamed. 600001 is not, because odd i land in the
    // other range, so it stays as an unlisted extra.
    CGoods* before = AddNamed(600002, "OLD");
    CGoods* delisted = AddNamed(600001, "GONE");
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(ApplyCodeTable(*m_Model, table), 400);
    const std::vector<std::string> ascending = state(*m_Model);
    // The 400 records include 600002, which already existed, so only 600001 comes on top: 401.
    ASSERT_EQ(ascending.size(), 401u);

    // The table was sorted ascending, so reversing it gives the descending order, the opposite
    // extreme; the shuffled copy is the second order tried.
    std::reverse(table.begin(), table.end());
    for (const std::vector<CodeTableRecord>& order : {table, Shuffled(table)}) {
        TestFolder folder;
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        // Each order gets a fresh model with its own folder and the same two goods beforehand, so
        // that only the order of the records differs from the first run.
        CGlobalVar other(setup);
        std::memcpy(other.GetOrAddGoods(600002)->m_ShortName.data(), "OLD", 3);
        std::memcpy(other.GetOrAddGoods(600001)->m_ShortName.data(), "GONE", 4);
        EXPECT_EQ(ApplyCodeTable(other, order), 400);
        EXPECT_EQ(state(other), ascending);
    }
    // The same pointer as before: an existing goods is updated in place, so pointers to it stay
    // good across a download.
    EXPECT_EQ(m_Model->FindGoods(600002), before);
    EXPECT_EQ(delisted->m_nListed, 0);
}

TEST_F(CodeTableDownloadTest, ProgressOnlyFromTheChunkThatFinishesTheKilobytes)
{
    std::vector<CodeTableRecord> table;
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < 30000; ++i) {
        CodeTableRecord r;
        r.id = 600000 + i * 3;
        // Random bytes from 0xB0 to 0xEF pack poorly, which keeps the block above three full
        // chunks, so that at least four are sent.
        for (auto& c : r.name)
            c = static_cast<char>(0xB0 + rng() % 0x40);
        table.push_back(r);
    }
    const Bytes packed = Pack(table);
    ASSERT_GT(packed.size(), 3u * 8192u);
    CDS_GoodsInfoData req(m_Link.get(), *m_Model);
    CBuffer frame;
    std::size_t postsBeforeLast = 0;
    for (std::size_t off = 0; off < packed.size(); off += 8192) {
        const std::size_t n = std::min<std::size_t>(8192, packed.size() - off);
        const bool last = off + n == packed.size();
        LoadFrame(frame, kMsgCodeTable, req.Seq(),
            Chunk((off == 0 ? 1 : 0) | (last ? 2 : 0), static_cast<uint32_t>(packed.size()),
                Bytes(packed.begin() + static_cast<long>(off), packed.begin() + static_cast<long>(off + n))));
        req.ParseReply(frame);
        if (!last)
            postsBeforeLast += Progress().size();
    }
    EXPECT_EQ(postsBeforeLast, 0u);
    // A single post needs a last chunk that raises the whole kilobytes. With a packed size of 3 *
    // 8192 + 500, the third chunk would already reach the final 24K and post early, so take care
    // when changing the seed or the record count.
    const int k = static_cast<int>(packed.size() / 1024);
    EXPECT_EQ(req.totalK, k);
    EXPECT_EQ(req.doneK, k);
    ASSERT_EQ(Progress().size(), 1u);
    EXPECT_EQ(m_Model->GetGoodsCount(), 30000);
    EXPECT_EQ(CodeTableReady.load(), 1);
}

TEST_F(CodeTableDownloadTest, UnchangedReplySetsReadyAndChangesNothing)
{
    CGoods* g = AddNamed(600000, kPufa);
    CDS_GoodsInfoData req(m_Link.get(), *m_Model);
    CBuffer frame;
    // flags 3, total 0, length 0.
    LoadFrame(frame, kMsgCodeTable, req.Seq(), B({0x03, 0, 0, 0, 0, 0, 0}));
    req.ParseReply(frame);
    EXPECT_EQ(CodeTableReady.load(), 1);
    EXPECT_EQ(req.state.load(), kReqAckDue);
    // Still listed, because this reply applies no table. Had it been taken as an empty table, the
    // goods would count as missing from it and be unlisted.
    EXPECT_EQ(g->m_nListed, 1);
    EXPECT_EQ(m_Model->GetGoodsCount(), 1);
    EXPECT_EQ(Progress(), std::vector<std::string>{"21301:正在下载..."});
}

TEST_F(CodeTableDownloadTest, BrokenDownloadsLeaveTheModelAndReadinessAlone)
{
    std::vector<CodeTableRecord> table(1);
    table[0].id = 600002;
    table[0].name = {'N', 'E', 'W', 0, 0, 0, 0, 0};
    const Bytes packed = Pack(table);
    // As long as the good block and sent with a correct total, so the chunks assemble and only the
    // unpacking can fail.
    Bytes garbage(packed.size(), 0x5A);
    garbage[0] = 12;  // says 12 bytes, holds no valid code
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        const char* text;
    };
    // In the first row the first chunk is one byte short of the total and the second brings two,
    // so it ends one byte over. The second row sends the whole block but announces 4 bytes more.
    const std::vector<Case> cases = {
        {"past the total",
            {Chunk(1, static_cast<uint32_t>(packed.size()), Bytes(packed.begin(), packed.end() - 1)),
                Chunk(2, 0, B({1, 2}))},
            "21301:下载股票代码失败: 数据超出总长"},
        {"last chunk short", {Chunk(3, static_cast<uint32_t>(packed.size()) + 4, packed)},
            "21301:下载股票代码失败: 数据长度与总长不符"},
        {"does not unpack", {Chunk(3, static_cast<uint32_t>(garbage.size()), garbage)},
            "21301:下载股票代码失败: 数据解压失败"},
    };
    for (const Case& c : cases) {
        // All rows share one model and one hook, so the flag and the recorded posts have to be
        // reset for each.
        CodeTableReady = 0;
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            m_Progress.clear();
        }
        CGoods* g = AddNamed(600000, kPufa);
        CDS_GoodsInfoData req(m_Link.get(), *m_Model);
        CBuffer frame;
        for (const Bytes& chunk : c.chunks) {
            LoadFrame(frame, kMsgCodeTable, req.Seq(), chunk);
            req.ParseReply(frame);
        }
        // A failed download ends in the same state as a good one; only the ready flag and the
        // posted text tell them apart.
        EXPECT_EQ(req.state.load(), kReqAckDue) << c.what;
        EXPECT_EQ(CodeTableReady.load(), 0) << c.what;
        EXPECT_EQ(g->m_nListed, 1) << c.what;
        EXPECT_EQ(m_Model->FindGoods(600002), nullptr) << c.what;
        ASSERT_FALSE(Progress().empty()) << c.what;
        // Only the last post is compared, since chunks before the failure may have posted
        // progress.
        EXPECT_EQ(Progress().back(), c.text) << c.what;
        const std::size_t posted = Progress().size();
        // A chunk after the end changes nothing.
        LoadFrame(frame, kMsgCodeTable, req.Seq(), Chunk(3, static_cast<uint32_t>(packed.size()), packed));
        req.ParseReply(frame);
        EXPECT_EQ(CodeTableReady.load(), 0) << c.what;
        EXPECT_EQ(m_Model->FindGoods(600002), nullptr) << c.what;
        EXPECT_EQ(Progress().size(), posted) << c.what;
    }
}

}  // namespace

namespace {

// ---- file downloads ----

using FileDownloadTest = CodeTableDownloadTest;

// Like Chunk, but a first chunk also carries the version date and time after the total. In later
// chunks total, date and time are all left out, whatever is passed.
Bytes FileChunk(uint8_t flags, uint32_t total, uint32_t date, uint32_t time, const Bytes& bytes)
{
    Bytes out{flags};
    if (flags & 1) {
        Append(out, Le32(total));
        Append(out, Le32(date));
        Append(out, Le32(time));
    }
    Append(out, Le16(static_cast<uint16_t>(bytes.size())));
    Append(out, bytes);
    return out;
}

// Packs raw bytes rather than records, so tests can also build blocks whose content is not a whole
// number of records.
Bytes PackBytes(const Bytes& plain)
{
    CCompress lz;
    lz.input = plain.data();
    lz.inputLength = static_cast<int32_t>(plain.size());
    lz.Compress();
    return Bytes(lz.output, lz.output + lz.outputLength);
}

TEST_F(FileDownloadTest, RequestBytesWorkedByHandAndTitles)
{
    CDS_FHSPData req(m_Link.get(), *m_Model, 1, 20240102, 150000);
    CBuffer out;
    // 25 bytes are the 16-byte header plus 9 of body: the kind in one byte, then date and time in
    // 4 each.
    ASSERT_EQ(req.BuildRequest(out), 25);
    Bytes want = B({0x88, 0x99, 0x99, 0x53});  // 21401 = 0x5399
    Append(want, Le32(req.Seq()));
    Append(want, B({0x09, 0, 0, 0, 0, 0, 0, 0}));
    // Low byte first, E6 D6 34 01 is 0x0134D6E6 = 20240102 and F0 49 02 00 is 0x000249F0 = 150000.
    Append(want, B({0x01, 0xE6, 0xD6, 0x34, 0x01, 0xF0, 0x49, 0x02, 0x00}));
    EXPECT_EQ(Bytes(out.GetBuffer(), out.GetBuffer() + out.Used()), want);
    EXPECT_EQ(req.noAck, 0);

    // 0 and 7 lie just outside the known kinds 1 to 6 and fall back to the general title.
    const std::vector<std::pair<int, std::string>> titles = {
        {1, "下载分红送配"},
        {2, "下载基本面"},
        {3, "下载道破天机"},
        {4, "下载升级文件"},
        {5, "下载系统板块文件"},
        {6, "下载滚动信息文件"},
        {0, "下载数据"},
        {7, "下载数据"},
    };
    for (const auto& [kind, title] : titles)
        EXPECT_EQ(CDS_FHSPData(m_Link.get(), *m_Model, static_cast<uint8_t>(kind), 0, 0).GetTitle().str(), title)
            << kind;
}

TEST_F(FileDownloadTest, DividendsAreAddedVersionedAndSaved)
{
    // Two events, 56 bytes each.
    Bytes plain(2 * kFHSPBlockImageSize);
    CFHSP a;
    a.goodsId = 600000;
    a.date = 20230615;
    a.cash = 1500000;
    CFHSP b = a;
    b.goodsId = 1000001;
    WriteFHSPBlock(a, plain.data());
    WriteFHSPBlock(b, plain.data() + kFHSPBlockImageSize);
    const Bytes packed = PackBytes(plain);
    CDS_FHSPData req(m_Link.get(), *m_Model, 1, 0, 0);
    CBuffer frame;
    // Split in two so that the check after the first chunk shows nothing is added until the block
    // is complete.
    const std::size_t half = packed.size() / 2;
    LoadFrame(frame, kMsgFile, req.Seq(),
        FileChunk(1, static_cast<uint32_t>(packed.size()), 20240102, 150000,
            Bytes(packed.begin(), packed.begin() + static_cast<long>(half))));
    req.ParseReply(frame);
    EXPECT_EQ(m_Model->GetFHSPAll().GetCount(), 0);
    LoadFrame(frame, kMsgFile, req.Seq(),
        FileChunk(2, 0, 0, 0, Bytes(packed.begin() + static_cast<long>(half), packed.end())));
    req.ParseReply(frame);
    EXPECT_EQ(req.state.load(), kReqAckDue);
    EXPECT_EQ(req.applied, 2);
    EXPECT_EQ(m_Model->GetFHSPAll().GetCount(), 2);
    // The version comes from the first chunk, so it has to be kept until the last one completes
    // the data.
    EXPECT_EQ(m_Model->GetFHSPAll().GetDate(), 20240102u);
    EXPECT_EQ(m_Model->GetFHSPAll().GetTime(), 150000u);
    // A separate object reading from the folder shows that the reply itself wrote the file, as the
    // test never asks for a save.
    CFHSPAll reloaded;
    reloaded.Load(m_Folder.Path());
    EXPECT_EQ(reloaded.GetCount(), 2);
    EXPECT_EQ(reloaded.GetDate(), 20240102u);
    // A post after every chunk: the title, then the progress.
    EXPECT_EQ(Progress(),
        (std::vector<std::string>{"21401:下载分红送配正在下载, 共 0K , 已下载了 0K ...",
            "21401:下载分红送配正在下载, 共 0K , 已下载了 0K ..."}));
}

TEST_F(FileDownloadTest, FilesThatAreNotWholeRecordsChangeNothing)
{
    struct Case {
        uint8_t kind;
        Bytes packed;
        const char* text;
    };
    // The first two blocks unpack but hold no whole number of records: 100 is not a multiple of
    // 56, and the other is one byte over a single record. The third fails earlier, at unpacking.
    const std::vector<Case> cases = {
        {1, PackBytes(Bytes(100, 1)), "21401:下载分红送配失败: 记录长度不符"},
        {2, PackBytes(Bytes(kGoodsJBMImageSize + 1, 1)), "21401:下载基本面失败: 记录长度不符"},
        {2, B({0x10, 0, 0, 0, 0xFF, 0xFF}), "21401:下载基本面失败: 数据解压失败"},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            m_Progress.clear();
        }
        CDS_FHSPData req(m_Link.get(), *m_Model, c.kind, 0, 0);
        CBuffer frame;
        LoadFrame(frame, kMsgFile, req.Seq(),
            FileChunk(3, static_cast<uint32_t>(c.packed.size()), 20240102, 150000, c.packed));
        req.ParseReply(frame);
        EXPECT_EQ(req.state.load(), kReqAckDue) << c.text;
        EXPECT_EQ(req.applied, 0) << c.text;
        EXPECT_EQ(m_Model->GetFHSPAll().GetCount(), 0) << c.text;
        // The chunk carried the date 20240102, yet it must not be stored: the version may change
        // only together with the data it belongs to.
        EXPECT_EQ(m_Model->GetFHSPAll().GetDate(), 0u) << c.text;
        EXPECT_EQ(m_Model->GetJBMAll().GetCount(), 0) << c.text;
        EXPECT_EQ(m_Model->GetJBMAll().GetDate(), 0u) << c.text;
        ASSERT_FALSE(Progress().empty());
        EXPECT_EQ(Progress().back(), c.text);
    }
}

}  // namespace
