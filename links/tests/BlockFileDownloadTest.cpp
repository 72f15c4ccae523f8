// The sector-block download (file kind 5): the unpacked file read whole,
// then the three category folders replaced by member files; and the whole
// path over loopback, through to the block reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CCompress.h"
#include "foundation/CSmartLog.h"
#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/CGroup.h"
#include "marketdata/Globalvar.h"
#include "marketdata/TReadFileThread.h"
#include "platform/EventLoop.h"
#include "platform/TIniFile.h"
#include "platform/TextCodec.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/SeedBlocks.h"
#include "tools/quoteserver/QuoteServer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints and narrows them here, so callers can list shifted and masked values without casts.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Low byte first: 23 becomes 17 00.
Bytes Le16(uint16_t v) { return B({v & 0xFF, v >> 8}); }
// Low byte first: 600000 (0x000927C0) becomes C0 27 09 00.
Bytes Le32(uint32_t v) { return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }

// A file that cannot be opened reads as no bytes, just like an empty one; where the difference
// matters the tests ask the file system.
Bytes ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Worked by hand from the layout: concept blocks first, one named "AI" with
// the members 600000 and 1; no industry block; one region block "上海"
// (GBK C9 CF BA A3) without members.
const Bytes kTinyFile = {
    0x01, 0x00,                                                  // one concept block
    0x02, 0x00, 'A', 'I',                                        // name
    0x02, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x01, 0x00, 0x00, 0x00,  // 2 members
    0x00, 0x00,                                                  // no industry block
    0x01, 0x00,                                                  // one region block
    0x04, 0x00, 0xC9, 0xCF, 0xBA, 0xA3,                          // name
    0x00, 0x00,                                                  // no members
};

// Sections keep the file's order: index 0 holds concept, 1 industry and 2 region blocks.
TEST(BlockFileSections, TinyFileWorkedByHand)
{
    BlockFileSections s;
    ASSERT_TRUE(ReadBlockFileSections(kTinyFile.data(), kTinyFile.size(), &s));
    ASSERT_EQ(s[0].size(), 1u);
    EXPECT_EQ(s[0][0].name, "AI");
    EXPECT_EQ(s[0][0].ids, (std::vector<uint32_t>{600000u, 1u}));
    EXPECT_TRUE(s[1].empty());
    ASSERT_EQ(s[2].size(), 1u);
    EXPECT_EQ(s[2][0].name, "上海");
    EXPECT_TRUE(s[2][0].ids.empty());

    // Bytes after the third section are not part of it.
    Bytes longer = kTinyFile;
    Append(longer, B({0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(ReadBlockFileSections(longer.data(), longer.size(), &s));
    EXPECT_EQ(s[0][0].ids.size(), 2u);

    // The smallest file: three empty sections.
    const Bytes empty(6, 0);
    // Six zero bytes are three block counts of 0.
    EXPECT_TRUE(ReadBlockFileSections(empty.data(), empty.size(), &s));
}

// A file is accepted whole or not at all: each shorter prefix of the tiny file must fail, and so
// must a count that reaches past the end.
TEST(BlockFileSections, EveryCutAndOverlongCountIsRefusedWhole)
{
    BlockFileSections s;
    for (std::size_t n = 0; n < kTinyFile.size(); ++n) {
        // Planted so that a failing read has to clear what the caller passed in, not merely add
        // nothing to it.
        s[1].push_back({"stale", {1}});
        EXPECT_FALSE(ReadBlockFileSections(kTinyFile.data(), n, &s)) << n;
        for (const auto& section : s)
            EXPECT_TRUE(section.empty()) << n;
    }
    // Each case overwrites one 16-bit count at a byte offset of kTinyFile. A member count of 3 at
    // offset 6 swallows bytes 16 to 19 as a third id, so the region name's length 4 is taken for
    // the industry count and the name's first bytes for a length far beyond the end. A region name
    // of 5 bytes leaves a single byte where its member count needs two.
    struct Case {
        const char* what;
        std::size_t at;
        Bytes value;
    } cases[] = {
        {"block count beyond the bytes", 0, Le16(0xFFFF)},
        {"name beyond the bytes", 2, Le16(200)},
        {"member count beyond the bytes", 6, Le16(3)},
        {"region name beyond the bytes", 20, Le16(5)},
        {"region member count", 26, Le16(1)},
    };
    for (const Case& c : cases) {
        Bytes bad = kTinyFile;
        // Replaced in place, so the total stays 28 bytes and only the count is wrong.
        std::copy(c.value.begin(), c.value.end(), bad.begin() + static_cast<long>(c.at));
        EXPECT_FALSE(ReadBlockFileSections(bad.data(), bad.size(), &s)) << c.what;
    }
}

// The packed bytes are copied into a vector of their own, so the result does not depend on lz
// after the return. plain is only pointed to and has to outlive Compress.
Bytes Pack(const Bytes& plain)
{
    CCompress lz;
    lz.input = plain.data();
    lz.inputLength = static_cast<int32_t>(plain.size());
    lz.Compress();
    return Bytes(lz.output, lz.output + lz.outputLength);
}

// Bit 0 of flags puts total, date and time, 12 bytes, before the data. The data length is a 16-bit
// field, so one chunk can describe at most 65535 bytes.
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

// Makes frame look like a received kMsgFile reply. Clear comes first so that nothing from earlier
// use precedes the header; seq should be the request's own, as Download passes it.
void LoadFrame(CBuffer& frame, uint32_t seq, const Bytes& body)
{
    frame.Clear();
    frame.readMode = 1;
    FrameHeader h;
    h.type = kMsgFile;
    h.seq = seq;
    // Counts the body alone, without the 16 header bytes.
    h.length = static_cast<uint32_t>(body.size());
    uint8_t head[16];
    WriteFrameHeader(head, h);
    frame.Write(head, 16);
    frame.Write(body.data(), static_cast<int>(body.size()));
}

// One section's bytes.
Bytes Section(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& blocks)
{
    // The block count leads, so Section({}) is just 00 00.
    Bytes out = Le16(static_cast<uint16_t>(blocks.size()));
    for (const auto& [name, ids] : blocks) {
        // Lengths count bytes, not characters: "上海" in GBK has length 4.
        Append(out, Le16(static_cast<uint16_t>(name.size())));
        out.insert(out.end(), name.begin(), name.end());
        Append(out, Le16(static_cast<uint16_t>(ids.size())));
        for (uint32_t id : ids)
            Append(out, Le32(id));
    }
    return out;
}

// Drives the download request without a network: the link is built but not started, and replies
// are handed straight to ParseReply. What the request stores lands in a temporary folder, and its
// progress texts are collected through the post hook.
class BlockDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Program and working folder are the same, so conf.dat and Group are both found under
        // m_Folder.
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder.Path();
        setup.workingFolder = m_Folder.Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
        m_Link = std::make_unique<CTMSocket>(*m_Model);
        // Keeps progress posts only, as "wParam:text", for example "21401:" followed by the
        // message. The lock lets posting and Progress() happen on different threads.
        m_Link->SetPostHook([this](UINT msg, WPARAM wParam, const AnsiString& text) {
            std::lock_guard<std::mutex> lock(m_Guard);
            if (msg == WM_DS_PROGRESS)
                m_Progress.push_back(std::to_string(wParam) + ":" + text.str());
        });
    }
    // Where rel lies as the file system names it: block files with Chinese
    // names are UTF-8 on disk.
    std::string Path(const std::string& rel) const { return GbkToUtf8(m_Folder.Path() + rel); }
    // Returns a copy made under the lock, so the caller can look at it while further posts arrive.
    std::vector<std::string> Progress()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        return m_Progress;
    }
    // Feeds the whole packed file as one chunk.
    void Download(CDS_FHSPData& req, const Bytes& packed)
    {
        CBuffer frame;
        // Flags 3 include bit 0, so the chunk carries the total and the version 20240102 150000
        // that the tests later look for in conf.dat. The total is the packed size, not the
        // unpacked one.
        LoadFrame(frame, req.Seq(), FileChunk(3, static_cast<uint32_t>(packed.size()), 20240102, 150000, packed));
        req.ParseReply(frame);
    }

    // Members are destroyed in reverse order: the link goes before the model it was given, and the
    // folder goes last.
    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    std::unique_ptr<CTMSocket> m_Link;
    std::mutex m_Guard;
    std::vector<std::string> m_Progress;
};

TEST_F(BlockDownloadTest, ReplacesTheCategoryFoldersAndSkipsNamesThatWouldLeaveThem)
{
    // What an earlier download left, and a folder that is none of ours.
    ASSERT_EQ(CGroup::WriteBlockFile(m_Folder.Path(), "概念板块", "旧", {1}), 1);
    // Stands for a folder the user made; replacing the three categories must not touch it.
    fs::create_directories(Path("Group/其它"));
    std::ofstream(Path("Group/其它/keep.BLK")) << "x";

    // Good and refused names are mixed within a section, so a refused one must not stop the blocks
    // around it.
    Bytes plain = Section({{"芯片", {600000u, 600001u}}, {"../../escape", {1}}, {"a/b", {2}}});
    Append(plain, Section({{"银行", {600000u}}, {"..", {3}}}));
    Append(plain, Section({{"上海", {}}}));
    CDS_FHSPData req(m_Link.get(), *m_Model, CDS_FHSPData::kBlockFiles, 0, 0);
    Download(req, Pack(plain));

    EXPECT_EQ(req.state.load(), kReqAckDue);
    // Six names were sent and three are written: 芯片, 银行 and 上海. "../../escape", "a/b" and ".." are
    // passed over.
    EXPECT_EQ(req.applied, 3);
    // A member file is the bare ids, four bytes each with the low byte first and no count: 600000,
    // then 600001.
    EXPECT_EQ(ReadAll(Path("Group/概念板块/芯片.BLK")), B({0xC0, 0x27, 0x09, 0, 0xC1, 0x27, 0x09, 0}));
    EXPECT_EQ(ReadAll(Path("Group/行业板块/银行.BLK")), B({0xC0, 0x27, 0x09, 0}));
    EXPECT_TRUE(fs::exists(Path("Group/地区板块/上海.BLK")));
    // A block without members still gets its file. The size is checked separately because ReadAll
    // cannot tell an empty file from a missing one.
    EXPECT_EQ(fs::file_size(Path("Group/地区板块/上海.BLK")), 0u);
    // The category folder is replaced, not merged, so the block of the earlier download is gone.
    EXPECT_FALSE(fs::exists(Path("Group/概念板块/旧.BLK")));
    EXPECT_TRUE(fs::exists(Path("Group/其它/keep.BLK")));
    // Nothing was written anywhere but the three category folders.
    for (const auto& e : fs::recursive_directory_iterator(m_Folder.Path())) {
        if (!e.is_regular_file())
            continue;
        // Names on disk are UTF-8 and the literals here are GBK, so the path is converted back
        // before comparing.
        const std::string rel = Utf8ToGbk(fs::relative(e.path(), m_Folder.Path()).generic_string());
        // Files outside Group, such as conf.dat, pass this check; the search for "escape" below
        // covers them as well.
        EXPECT_TRUE(rel.rfind("Group/", 0) != 0 || rel.rfind("Group/其它/", 0) == 0 ||
            rel.rfind("Group/概念板块/", 0) == 0 || rel.rfind("Group/行业板块/", 0) == 0 ||
            rel.rfind("Group/地区板块/", 0) == 0)
            << rel;
        EXPECT_EQ(rel.find("escape"), std::string::npos) << rel;
    }
    TIniFile conf(Path("conf.dat"));
    EXPECT_EQ(conf.ReadInteger("Group", "Date", 0), 20240102);
    EXPECT_EQ(conf.ReadInteger("Group", "Time", 0), 150000);

    // The next download asks with that version.
    const std::unique_ptr<CDS_FHSPData> next = MakeBlockFileDownload(m_Link.get(), *m_Model);
    // The stored date and time come back as localDate and localTime, which closes the loop from
    // one download to the next.
    EXPECT_EQ(next->kind, 5);
    EXPECT_EQ(next->localDate, 20240102u);
    EXPECT_EQ(next->localTime, 150000u);
}

// Both ways of damage, a bad packing and a bad layout inside a good packing, must leave old files
// and version in place and report their own text.
TEST_F(BlockDownloadTest, ADamagedFileLeavesTheFoldersAndTheVersionAlone)
{
    // The old file holds id 7, which neither packed file contains, so any rewrite would show.
    ASSERT_EQ(CGroup::WriteBlockFile(m_Folder.Path(), "行业板块", "银行", {7}), 1);
    Bytes plain = Section({{"芯片", {600000u}}});
    Append(plain, Section({{"银行", {600000u, 600001u}}}));
    Append(plain, Le16(1));  // a region block that is not there
    struct Case {
        const char* what;
        Bytes packed;
        const char* text;
    } cases[] = {
        {"cut short", Pack(plain), "21401:下载系统板块文件失败: 记录长度不符"},
        {"not packed", B({0x10, 0, 0, 0, 0xFF, 0xFF}), "21401:下载系统板块文件失败: 数据解压失败"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh request, while the folder and the progress list carry over; hence
        // only the last text is compared.
        CDS_FHSPData req(m_Link.get(), *m_Model, CDS_FHSPData::kBlockFiles, 0, 0);
        Download(req, c.packed);
        // A damaged file still ends in kReqAckDue, the same state as a good one; the failure shows
        // in applied and in the text.
        EXPECT_EQ(req.state.load(), kReqAckDue) << c.what;
        EXPECT_EQ(req.applied, 0) << c.what;
        EXPECT_EQ(ReadAll(Path("Group/行业板块/银行.BLK")), B({7, 0, 0, 0})) << c.what;
        // In the cut file the concept section is intact, yet its folder must not appear: the
        // layout is checked to the end before anything is written.
        EXPECT_FALSE(fs::exists(Path("Group/概念板块"))) << c.what;
        EXPECT_EQ(TIniFile(Path("conf.dat")).ReadInteger("Group", "Date", 0), 0) << c.what;
        ASSERT_FALSE(Progress().empty()) << c.what;
        EXPECT_EQ(Progress().back(), c.text) << c.what;
    }
}

// The version may advance only when the files could be written; otherwise the next download would
// ask with a date whose blocks are not on disk.
TEST_F(BlockDownloadTest, FilesThatCannotBeWrittenKeepTheOldVersion)
{
    // A file where the Group folder should be: no member file can be made.
    std::ofstream(Path("Group")) << "x";
    Bytes plain = Section({{"芯片", {600000u}}});
    Append(plain, Section({}));
    Append(plain, Section({}));
    CDS_FHSPData req(m_Link.get(), *m_Model, CDS_FHSPData::kBlockFiles, 0, 0);
    Download(req, Pack(plain));
    EXPECT_EQ(req.state.load(), kReqAckDue);
    // The data itself is good here, so 0 comes from the failed writing and not from the reader.
    EXPECT_EQ(req.applied, 0);
    EXPECT_EQ(TIniFile(Path("conf.dat")).ReadInteger("Group", "Date", 0), 0);

    // Refused names alone do not hold the version back.
    fs::remove(Path("Group"));
    plain = Section({{"芯片", {600000u}}, {"../x", {1}}});
    Append(plain, Section({}));
    Append(plain, Section({}));
    CDS_FHSPData again(m_Link.get(), *m_Model, CDS_FHSPData::kBlockFiles, 0, 0);
    Download(again, Pack(plain));
    // Only 芯片 counts; "../x" is refused, and the date is stored all the same.
    EXPECT_EQ(again.applied, 1);
    EXPECT_EQ(TIniFile(Path("conf.dat")).ReadInteger("Group", "Date", 0), 20240102);
}

// ---- over loopback ----

class BlockLinkTest : public ClockedTest {
protected:
    // The link is stopped and destroyed while server and model still exist. The null checks cover
    // a test that ended before creating them.
    void TearDown() override
    {
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Server)
            m_Server->Stop();
        // The flag is shared by the whole process, so a 1 left here would reach the next test.
        CodeTableReady = 0;
    }

    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    std::unique_ptr<CQuoteServer> m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CTMSocket> m_Link;
};

// Runs the chain in the order the parts depend on each other: the code table arrives and is saved,
// the block file is downloaded into the folders, and the block reader then assigns blocks to the
// listed goods.
TEST_F(BlockLinkTest, CodeTableSavedThenBlockFilesDownloadedAndAssigned)
{
    InitEventLoop();
    // A 1 left by an earlier test would end the wait for the code table at once.
    CodeTableReady = 0;
    CGlobalVarSetup setup;
    setup.programFolder = setup.workingFolder = m_Folder.Path();
    // The file is read as soon as the table is ready: no other test program
    // may be holding the model's named mutex then.
    setup.edition = ProcessEdition();
    m_Model = std::make_unique<CGlobalVar>(setup);
    QuoteServerOptions options;
    options.seed = 11;
    options.codeTableGoods = 1500;
    options.fileRecords = 20;
    // Small enough that the block file needs several chunks, which the progress count further down
    // relies on.
    options.chunkSize = 1000;
    m_Server = std::make_unique<CQuoteServer>(options);
    ASSERT_TRUE(m_Server->Start());
    m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
    m_Link = std::make_unique<CTMSocket>(*m_Model);
    // Set before Start, so that the first posts of the link are recorded too.
    m_Link->SetPostHook(m_Posts->Hook());
    m_Link->SetUserInfo("demo", "secret", 3);
    m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(m_Posts->WaitFor([](const PostRecorder&) { return CodeTableReady.load() == 1; })) << m_Posts->Dump();

    // The applied table is on disk at once, listed goods only.
    const Bytes goodsFile = ReadAll(m_Folder.Path() + "L2Data/Goods5.dat");
    // Guards the six bytes indexed below.
    ASSERT_GE(goodsFile.size(), 6u);
    EXPECT_EQ(goodsFile[0] | goodsFile[1] << 8, 23);
    // Bytes 2 to 5 hold the number of goods, low byte first, and must agree with the model.
    EXPECT_EQ(static_cast<int>(goodsFile[2] | goodsFile[3] << 8 | goodsFile[4] << 16 | goodsFile[5] << 24),
        m_Model->GetGoodsCount());

    // The groups the model knows by name (from its group file).
    struct Known {
        uint32_t id;
        const char* name;
    } known[] = {{1001, "芯片"}, {2001, "银行"}, {2002, "钢铁"}, {3001, "上海"}};
    // Named before the reader runs, because the checks at the end look up groups 2001 and 3001 and
    // expect their members.
    for (const Known& k : known)
        m_Model->GetOrAddGroup(k.id)->m_strName = k.name;

    m_Link->AddRequest(MakeBlockFileDownload(m_Link.get(), *m_Model));
    // The date reads 0 until the download has been applied and its version stored, so a non-zero
    // value ends the wait.
    ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) {
        return TIniFile(m_Folder.Path() + "conf.dat").ReadInteger("Group", "Date", 0) != 0;
    })) << m_Posts->Dump();
    EXPECT_EQ(m_Server->Stats().fileKinds.back(), 5);
    // More than one progress text shows that the file really came in pieces.
    EXPECT_GT(m_Posts->CountPrefix("下载系统板块文件正在下载, "), 1);

    // What the server sent is what the folders hold.
    BlockFileSections sent;
    // The expected content is rebuilt from the server's seed and code table, which relies on both
    // calls giving the same bytes. The temporaries live until the end of the statement, long
    // enough for the reader to use the pointer.
    ASSERT_TRUE(ReadBlockFileSections(SeedBlockFile(options.seed, m_Server->CodeTableRecords()).data(),
        SeedBlockFile(options.seed, m_Server->CodeTableRecords()).size(), &sent));
    const char* const categories[] = {"概念板块", "行业板块", "地区板块"};
    std::size_t files = 0;
    for (int i = 0; i < 3; ++i) {
        for (const BlockFileEntry& e : sent[static_cast<std::size_t>(i)]) {
            std::vector<uint32_t> ids;
            // The path is built in GBK and converted for the disk. A missing file reads as no ids
            // and so fails for any block that has members.
            const Bytes bytes = ReadAll(GbkToUtf8(CGroup::BlockFilePath(m_Folder.Path(), categories[i], e.name)));
            CGroup::ParseMemberFile(bytes.data(), bytes.size(), &ids);
            EXPECT_EQ(ids, e.ids) << e.name;
            ++files;
        }
    }
    // Keeps the loop above from passing on an almost empty download.
    EXPECT_GT(files, 10u);

    // The block reader then gives every listed share its blocks.
    int assigned = 0;
    // Any message ends the loop, but only WM_BLOCKS_ASSIGNED with wParam 123 is counted, so a
    // different first message shows up as assigned 0.
    const HWND window = CreateMessageWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) {
        TakeStrCopy(lParam);
        if (msg == WM_BLOCKS_ASSIGNED && wParam == 123)
            ++assigned;
        QuitMessageLoop();
    });
    {
        // Lives in its own scope, so the thread is stopped and gone before the window it posts to
        // is destroyed.
        TReadFileThread reader(*m_Model, window);
        ASSERT_TRUE(reader.Start());
        RunMessageLoop();
        reader.StopAndWait();
    }
    // Delivers whatever is still queued, so that a second assignment message would be counted
    // before the check for exactly one.
    ProcessMessages();
    DestroyMessageWindow(window);
    EXPECT_EQ(assigned, 1);
    const std::vector<uint32_t>& banks = m_Model->FindGroup(2001)->m_MemberIds;
    // Without this an empty group would let the loop pass unchecked.
    ASSERT_FALSE(banks.empty());
    for (uint32_t id : banks) {
        const CGoods* g = m_Model->FindGoods(id);
        ASSERT_NE(g, nullptr) << id;
        // The texts are read under the goods' own lock, held for one item at a time.
        TCriticalSectionHolder hold(g->m_Lock);
        // The code is "BK" followed by the group id.
        EXPECT_EQ(g->GetBlockTexts().m_strIndustryCode.str(), "BK2001") << id;
        EXPECT_EQ(g->GetBlockTexts().m_strIndustryName.str(), "银行") << id;
    }
    // Equal sizes mean that no member id of 上海 was left without an entry in m_Members.
    EXPECT_EQ(m_Model->FindGroup(3001)->m_Members.size(), m_Model->FindGroup(3001)->m_MemberIds.size());
}

}  // namespace
