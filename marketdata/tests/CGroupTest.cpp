/*
 * Checks how a block group gets its category, reads and writes its member file, and orders its
 * members. Pure checks on ids, bytes and names come first; the GroupFiles tests then work in a
 * scratch folder that serves as both program and working folder. There a file is written under
 * Group/category/name.BLK, read back through ReadBlockFile, and its ids are matched against the
 * goods of a model. Names go into CGroup as GBK but lie on disk as UTF-8, so direct file access in
 * the tests goes through Path().
 */
#include "marketdata/CGroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "marketdata/Globalvar.h"
#include "marketdata/tests/TestFiles.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Both callbacks hold the model by reference, so the table must not outlive it. The first resolves
// one id, the second walks the model's goods.
CGroupGoodsTable Table(const CGlobalVar& m)
{
    return {[&m](uint32_t id) { return m.FindGoods(id); },
        [&m](const std::function<void(CGoods&)>& f) { m.ForEachGoods(f); }};
}

class GroupFiles : public ::testing::Test {
protected:
    CGlobalVarSetup Setup() const
    {
        CGlobalVarSetup s;
        s.programFolder = s.workingFolder = m_Dir.Path();
        return s;
    }
    // Where rel lies as the file system names it: block files with Chinese
    // names are UTF-8 on disk.
    std::string Path(const std::string& rel) const { return GbkToUtf8(m_Dir.Path() + rel); }

    // Path() puts rel straight behind this folder's path without adding a separator, so the folder
    // path has to end in one.
    L2DataFolder m_Dir;
};

TEST(GroupCategory, FollowsTheSignedByteOfIdOver1000)
{
    // The id divided by 1000 picks the category: 3005 gives 3 and 2010 gives 2, which have
    // categories of their own, while 4001 gives 4 and 1 gives 0, and both fall to 概念板块.
    struct Case {
        uint32_t id;
        const char* category;
    } cases[] = {
        {3005, "地区板块"}, {2010, "行业板块"}, {4001, "概念板块"}, {1, "概念板块"},
        {258001, "行业板块"},  // 258 cut to a byte is 2
        {131000, "概念板块"},  // 131 is -125 as a signed byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupCategory(c.id).str(), std::string(c.category)) << c.id;
}

TEST(GroupMemberFile, SizeDecidesWhetherIdsAreRead)
{
    // 0x0A, 0x0D and 0x1A inside ids: the file is raw bytes, never text.
    const Bytes twelve = {0x0A, 0x0D, 0x1A, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x01, 0x00, 0x00, 0x00};
    // A size is accepted when it is a nonzero multiple of 4 and at most kMaxBlockMembers * 4. Ids
    // are little-endian: C0 27 09 00 is 0x000927C0, which is 600000.
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"twelve bytes", twelve, true, {0x001A0D0Au, 600000u, 1u}},
        {"thirteen bytes", Bytes(13, 1), false, {}},
        {"empty", Bytes(), false, {}},
        {"most ids", Bytes(kMaxBlockMembers * 4, 0), true, std::vector<uint32_t>(kMaxBlockMembers, 0)},
        {"one id too many", Bytes((kMaxBlockMembers + 1) * 4, 0), false, {}},
    };
    for (const Case& c : cases) {
        // The 99 is a leftover from earlier use: a refused file must clear the list too, not just
        // return false.
        std::vector<uint32_t> ids = {99};
        EXPECT_EQ(CGroup::ParseMemberFile(c.bytes.data(), c.bytes.size(), &ids), c.ok) << c.what;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

// Repeats a whole string, since the std::string fill constructor repeats a single byte and a GBK
// character takes two.
std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(GroupMemberFile, NamesThatCouldLeaveTheFolderAreRefused)
{
    struct Case {
        const char* what;
        std::string name;
        bool safe;
    } cases[] = {
        {"GBK name", "银行", true},
        {"ASCII name", "ST-Group 1", true},
        {"leading dot", ".hidden", true},
        {"GBK character whose trail byte is 0x5C", "\x81\x5C\xB0\xA1", true},
        {"longest", std::string(244, 'a'), true},
        {"empty", "", false},
        {"parent folder", "..", false},
        {"climbs", "../../etc/passwd", false},
        {"dots inside", "a..b", false},
        {"slash", "a/b", false},
        {"backslash", "a\\b", false},
        {"NUL inside", std::string("a\0b", 3), false},
        {"control byte", "a\x01", false},
        {"line end", "a\n", false},
        {"DEL", "a\x7F", false},
        {"lone lead byte at the end", "a\xB0", false},
        {"lead byte before a slash", "\xB0/", false},
        {"too long", std::string(245, 'a'), false},
        // On disk the name is UTF-8: a GBK character there takes three bytes.
        {"81 characters, 243 bytes on disk", Repeated("银", 81), true},
        {"82 characters, 246 bytes on disk", Repeated("银", 82), false},
        {"a pair GBK leaves unassigned", "\xA2\xA0", false},
    };
    // Each name goes through the check and through the path builder, which must agree: a refused
    // name yields an empty path instead of a cleaned-up one. The length limit counts UTF-8 bytes,
    // so 81 three-byte characters (243) fit under 244 and 82 (246) do not, although their GBK form
    // is only 164 bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(CGroup::IsSafeBlockName(c.name), c.safe) << c.what;
        const std::string path = CGroup::BlockFilePath("/p/", "行业板块", c.name);
        if (c.safe)
            EXPECT_EQ(path, "/p/Group/行业板块/" + c.name + ".BLK") << c.what;
        else
            EXPECT_EQ(path, "") << c.what;
    }
    // Only the three member-file categories make paths.
    EXPECT_EQ(CGroup::BlockFilePath("/p/", "系统板块类", "x"), "");
    // The category is matched against known names as well, so a harmless block name does not help
    // a category that would climb.
    EXPECT_EQ(CGroup::BlockFilePath("/p/", "..", "x"), "");
    EXPECT_EQ(CGroup::BlockFilePath("/p/", "地区板块", "x"), "/p/Group/地区板块/x.BLK");
    EXPECT_EQ(CGroup::BlockFilePath("/p/", "概念板块", "x"), "/p/Group/概念板块/x.BLK");
}

TEST_F(GroupFiles, WrittenFileHoldsTheIdsAsRawLittleEndianWords)
{
    // No Group folder yet: the first write makes it and the category folder.
    ASSERT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "概念板块", "芯片", {0x1A0D0A01u, 600000u}), 1);
    // 0x1A0D0A01 is stored low byte first. Its bytes include 0x0A, 0x0D and 0x1A, which a
    // text-mode stream on Windows could translate or take for the end of the file.
    const Bytes expected = {0x01, 0x0A, 0x0D, 0x1A, 0xC0, 0x27, 0x09, 0x00};
    EXPECT_EQ(ReadAll(Path("Group/概念板块/芯片.BLK")), expected);

    // The longest name is written, temporary file and all.
    EXPECT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "概念板块", std::string(kMaxBlockNameBytes, 'n'), {1}), 1);

    // More than 32767 ids are all kept.
    std::vector<uint32_t> many(40000);
    // Distinct ids, 40000 * 4 = 160000 bytes. A signed 16-bit count would turn 40000 into -25536.
    for (uint32_t i = 0; i < many.size(); ++i)
        many[i] = 600000 + i;
    ASSERT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "行业板块", "大", many), 1);
    EXPECT_EQ(ReadAll(Path("Group/行业板块/大.BLK")).size(), 160000u);

    struct Refused {
        const char* what;
        const char* category;
        const char* name;
    } refused[] = {
        {"system category", "系统板块类", "x"},
        {"unknown category", "其它", "x"},
        {"climbing name", "概念板块", "../x"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), r.category, r.name, {1}), 0) << r.what;
    // From the category folder, "../x" would land exactly here, so the missing file shows that the
    // refusal came before anything was written.
    EXPECT_FALSE(fs::exists(Path("Group/x.BLK")));
    // One id over the limit refuses the whole list rather than cutting it short; the parser puts
    // the same ceiling on a file it reads.
    EXPECT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "概念板块", "x", std::vector<uint32_t>(kMaxBlockMembers + 1)), 0);
}

TEST_F(GroupFiles, OnlyTheThreeCategoryFoldersAreEverDeleted)
{
    fs::create_directories(Path("Group/概念板块"));
    fs::create_directories(Path("Group/其它"));
    // Leaves a file in the folder, so the deletion below has to cope with one that is not empty.
    ASSERT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "概念板块", "a", {1}), 1);
    EXPECT_TRUE(CGroup::CategoryFolderExists(m_Dir.Path(), "概念板块"));
    // The system category counts as existing although this test makes no folder for it; its
    // members come from class flags and not from a block file.
    EXPECT_TRUE(CGroup::CategoryFolderExists(m_Dir.Path(), "系统板块类"));
    EXPECT_FALSE(CGroup::CategoryFolderExists(m_Dir.Path(), "行业板块"));

    // Seen from Group, ".." is the program folder and "" is Group itself. The two folders checked
    // after these calls would vanish if either were deleted.
    EXPECT_FALSE(CGroup::DeleteCategoryFolder(m_Dir.Path(), "其它"));
    EXPECT_FALSE(CGroup::DeleteCategoryFolder(m_Dir.Path(), ".."));
    EXPECT_FALSE(CGroup::DeleteCategoryFolder(m_Dir.Path(), ""));
    EXPECT_FALSE(CGroup::DeleteCategoryFolder(m_Dir.Path(), "系统板块类"));
    EXPECT_TRUE(fs::exists(Path("Group/其它")));
    EXPECT_TRUE(fs::exists(Path("L2Data")));

    EXPECT_TRUE(CGroup::DeleteCategoryFolder(m_Dir.Path(), "概念板块"));
    EXPECT_FALSE(fs::exists(Path("Group/概念板块")));
    // A folder that is already gone counts as deleted, so the call can be repeated.
    EXPECT_TRUE(CGroup::DeleteCategoryFolder(m_Dir.Path(), "行业板块"));  // was not there
}

TEST_F(GroupFiles, ReadBackKeepsFileOrderAndSkipsIdsWithoutGoods)
{
    CGlobalVar m(Setup());
    // 600002 is left out on purpose: it stands in the file below but has no goods in the model.
    for (uint32_t id : {600000u, 600004u, 1000001u})
        m.GetOrAddGoods(id);
    // 2001 / 1000 = 2 puts the group in 行业板块, the folder the file is written to below.
    CGroup* g = m.GetOrAddGroup(2001);
    g->m_strName = "银行";
    ASSERT_EQ(CGroup::WriteBlockFile(m_Dir.Path(), "行业板块", "银行", {1000001u, 600002u, 600000u, 600004u}), 1);

    g->ReadBlockFile(m_Dir.Path(), Table(m));
    // The group keeps two lists: m_MemberIds has the four ids as the file gives them, m_Members
    // just the goods that were found, in the same order. The sizes may therefore differ, and an
    // index into one does not fit the other.
    EXPECT_EQ(g->m_MemberIds, (std::vector<uint32_t>{1000001u, 600002u, 600000u, 600004u}));
    ASSERT_EQ(g->m_Members.size(), 3u);
    EXPECT_EQ(g->m_Members[0]->GetGoodsID(), 1000001u);
    EXPECT_EQ(g->m_Members[1]->GetGoodsID(), 600000u);
    EXPECT_EQ(g->m_Members[2]->GetGoodsID(), 600004u);
    // Contains goes by the id list, so 600002 is a member even without goods.
    EXPECT_TRUE(g->Contains(600002u));
    EXPECT_FALSE(g->Contains(600001u));

    // A damaged size empties the group silently.
    WriteAll(Path("Group/行业板块/银行.BLK"), Bytes(13, 0));
    testing::internal::CaptureStderr();
    g->ReadBlockFile(m_Dir.Path(), Table(m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(g->m_MemberIds.empty());
    EXPECT_TRUE(g->m_Members.empty());

    // A missing file says so on the error stream.
    fs::remove(Path("Group/行业板块/银行.BLK"));
    // The damaged file has already emptied the list, so a stale id is put in; otherwise the check
    // for an empty list would prove nothing.
    g->m_MemberIds = {1};
    testing::internal::CaptureStderr();
    g->ReadBlockFile(m_Dir.Path(), Table(m));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error opening "), std::string::npos) << err;
    EXPECT_NE(err.find(" for reading"), std::string::npos) << err;
    EXPECT_TRUE(g->m_MemberIds.empty());

    // A name from the group file that would climb out is never opened.
    fs::create_directories(Path("Group/x"));
    // A well-formed file holding id 1 waits where the climbing name leads. Had it been opened,
    // m_MemberIds would not stay empty.
    WriteAll(Path("Group/x/y.BLK"), {1, 0, 0, 0});
    g->m_strName = "../x/y";
    testing::internal::CaptureStderr();
    g->ReadBlockFile(m_Dir.Path(), Table(m));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening "), std::string::npos);
    EXPECT_TRUE(g->m_MemberIds.empty());
}

TEST_F(GroupFiles, MembersInListOrderOrSortedWithinALimit)
{
    CGlobalVar m(Setup());
    // The goods are created out of code order, so list order, value order and code order all give
    // different results below.
    CGoods* a = m.GetOrAddGoods(600003);
    CGoods* b = m.GetOrAddGoods(600001);
    CGoods* c = m.GetOrAddGoods(600002);

    // AddMember returns the position the goods took, or -1 when it was not added. With no sort
    // set, members are appended.
    CGroup listed(1001);
    EXPECT_EQ(listed.AddMember(a), 0);
    EXPECT_EQ(listed.AddMember(b), 1);
    EXPECT_EQ(listed.AddMember(a), -1);  // once only
    EXPECT_EQ(listed.m_Members, (std::vector<CGoods*>{a, b}));

    // By value, higher first, at most two: the lowest is refused or dropped.
    CGroup top(1002);
    top.m_cSortDirection = 1;
    top.m_nSortField = -9999;
    top.m_nMaxMembers = 2;
    // Trace with room for two: b (5.0) goes to 0, a (1.0) behind it to 1, then c (9.0) to 0, which
    // pushes a out. Adding a again gives -1, as 1.0 is below both members.
    top.m_Values = {{600001, 1, 5.0}, {600002, 1, 9.0}, {600003, 1, 1.0}};
    EXPECT_EQ(top.AddMember(b), 0);
    EXPECT_EQ(top.AddMember(a), 1);
    EXPECT_EQ(top.AddMember(c), 0);
    EXPECT_EQ(top.m_Members, (std::vector<CGoods*>{c, b}));
    EXPECT_EQ(top.AddMember(a), -1);
    // A goods without a valid value sorts after every one with a value.
    top.m_Values[0].valid = 0;
    // A positive result places the first goods after the second. b had 5.0 against 1.0 for a, yet
    // loses once its value is marked invalid.
    EXPECT_GT(top.Compare(*b, *a), 0);

    // The system category sorts by market, board and code and fills from
    // the class flags.
    CGroup system(9001);
    system.m_strCategory = "系统板块类";
    // The mask and the flags of a and b share a bit, so those two are taken; c has no flag and
    // stays out. Then code decides: 600001 (b) comes before 600003 (a).
    system.m_nClassMask = 0x80000000u;
    a->m_nClassFlags = b->m_nClassFlags = 0x80000000u;
    c->m_nClassFlags = 0;
    system.BuildMembers(Table(m));
    EXPECT_EQ(system.m_Members, (std::vector<CGoods*>{b, a}));
}

}  // namespace
