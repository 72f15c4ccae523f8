/*
 * Keeps the member list of a sector block and the files that list comes from. ReadBlockFile builds
 * a checked path, has ParseMemberFile decode the bytes into m_MemberIds, and BuildMembers then
 * looks each id up and passes the goods to AddMember. In a sorted group AddMember finds the place
 * by binary search with Compare, so the sort field, direction, limit and values must be set before
 * the members are built, and a change to them calls for a rebuild. WriteBlockFile is the way back
 * from ids to a file and needs no group object.
 */
#include "marketdata/CGroup.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/CBuffer.h"
#include "libs/qcommon/CCommonHelper.h"
#include "marketdata/CGoods.h"
#include "platform/Console.h"
#include "platform/Files.h"

const char* const kIndustryCategory = "行业板块";
const char* const kRegionCategory = "地区板块";
const char* const kConceptCategory = "概念板块";
const char* const kSystemCategory = "系统板块类";

namespace {

// Read and Write share this count, so a record written and read with the same version has the same
// length. It must not exceed 33, the size of m_Stats.
int StatCount(int16_t version) { return version < 3 ? 24 : 33; }

bool IsGbkLead(uint8_t c) { return c >= 0x81 && c <= 0xFE; }
// Trail bytes overlap ASCII (0x5C is also the backslash), so a byte can be judged only by knowing
// whether a lead byte came before it.
bool IsGbkTrail(uint8_t c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

bool SameAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        // Plain arithmetic, 'A' 65 + 32 = 'a' 97, keeps the result independent of the locale.
        const unsigned char lx = (x >= 'A' && x <= 'Z') ? static_cast<unsigned char>(x + 32) : x;
        const unsigned char ly = (y >= 'A' && y <= 'Z') ? static_cast<unsigned char>(y + 32) : y;
        if (lx != ly)
            return false;
    }
    return true;
}

std::string GroupFolder(const std::string& programFolder) { return programFolder + "Group/"; }

}  // namespace

// GroupCategory never yields the system category; a group gets that one only by assigning
// m_strCategory afterwards.
CGroup::CGroup(uint32_t id) : m_nGroupId(id), m_strCategory(GroupCategory(id)) { }

AnsiString GroupCategory(uint32_t id)
{
    // The quotient is cut to its low 8 bits before the comparison: id 3005 gives 3, but so does id
    // 259000, since 259 - 256 = 3.
    const int8_t q = static_cast<int8_t>(static_cast<uint8_t>(id / 1000));
    if (q == 3)
        return kRegionCategory;
    if (q == 2)
        return kIndustryCategory;
    return kConceptCategory;
}

void CGroup::Read(CBuffer& buf, int16_t version)
{
    AnsiString name;
    buf.ReadString(name);
    m_strName = name;
    // Below version 3 the entries 24 to 32 are not touched and keep what they held.
    for (int i = 0; i < StatCount(version); ++i)
        m_Stats[static_cast<size_t>(i)] = buf.ReadPackedNumber<CPackedInt>();
}

void CGroup::Write(CBuffer& buf, int16_t version) const
{
    buf.WriteString(m_strName);
    for (int i = 0; i < StatCount(version); ++i)
        buf.WritePackedNumber(m_Stats[static_cast<size_t>(i)]);
}

// ---- members ----

void CGroup::ReadBlockFile(const std::string& programFolder, const CGroupGoodsTable& goods)
{
    m_Members.clear();
    // The system category has no file, so m_MemberIds is left as it is.
    if (m_strCategory == kSystemCategory) {
        BuildMembers(goods);
        return;
    }
    m_MemberIds.clear();
    const std::string path = BlockFilePath(programFolder, m_strCategory, m_strName);
    // A refused name takes size -1 and so ends in the same error branch as a file that cannot be
    // opened.
    const int64_t size = path.empty() ? -1 : CCommonHelper::FileSizeEx(path.c_str());
    std::string bytes;
    // A file over 65535 * 4 = 262140 bytes is not read at all. Its bytes stay empty, and
    // ParseMemberFile then leaves the ids empty without a message.
    if (size < 0 || (size <= static_cast<int64_t>(kMaxBlockMembers) * 4 && !ReadWholeFile(path, bytes, size))) {
        std::string shown = path;
        if (shown.empty()) {
            // A refused name may hold control bytes; they are not echoed to a terminal.
            shown = GroupFolder(programFolder) + m_strCategory.str() + "/" + m_strName.str() + ".BLK";
            for (char& c : shown)
                c = (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) ? '?' : c;
        }
        ConsoleWriteError("Error opening " + shown + " for reading\n");
    } else {
        ParseMemberFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m_MemberIds);
    }
    BuildMembers(goods);
}

void CGroup::BuildMembers(const CGroupGoodsTable& goods)
{
    m_Members.clear();
    if (m_strCategory == kSystemCategory && m_nClassMask != 0) {
        // Matches are collected first, so that AddMember with its comparisons does not run inside
        // the walk over the goods table. One shared bit is enough: mask 6 matches flags 2.
        std::vector<CGoods*> matching;
        goods.forEach([&](CGoods& g) {
            if (g.m_nClassFlags & m_nClassMask)
                matching.push_back(&g);
        });
        for (CGoods* g : matching)
            AddMember(g);
        return;
    }
    for (uint32_t id : m_MemberIds) {
        if (CGoods* g = goods.find(id))
            AddMember(g);
    }
}

int CGroup::Compare(const CGoods& a, const CGoods& b) const
{
    // Without a direction m_nSortField is ignored and the order is that of field -1.
    if (m_cSortDirection == 0)
        return a.CompareField(b, -1, 1);
    // The stored byte is unsigned, so a descending or ascending choice of -1 is held as 255 and
    // becomes -1 again here.
    const int8_t direction = static_cast<int8_t>(m_cSortDirection);
    if (m_nSortField != -9999)
        return a.CompareField(b, m_nSortField, direction);
    auto find = [this](uint32_t id) -> const CCalcExpValue* {
        // The binary search relies on m_Values being in ascending goods id order; an entry out of
        // order may not be found. An entry whose valid is 0 counts as having no value.
        auto it = std::lower_bound(
            m_Values.begin(), m_Values.end(), id, [](const CCalcExpValue& v, uint32_t key) { return v.goodsId < key; });
        return (it != m_Values.end() && it->goodsId == id && it->valid) ? &*it : nullptr;
    };
    const CCalcExpValue* va = find(a.GetGoodsID());
    const CCalcExpValue* vb = find(b.GetGoodsID());
    // A goods with a value sorts before one without, whichever the direction.
    if (va && !vb)
        return -1;
    if (!va && vb)
        return 1;
    if (va && vb && va->value != vb->value) {
        // A positive direction puts the larger value first: with 5 for a and 3 for b the result is
        // -1, and with a negative direction 1.
        const bool aFirst = direction > 0 ? va->value > vb->value : va->value < vb->value;
        return aFirst ? -1 : 1;
    }
    return a.CompareField(b, -1, 1);
}

int CGroup::AddMember(CGoods* goods)
{
    if (!goods)
        return -1;
    if (m_strCategory == kSystemCategory || m_cSortDirection != 0) {
        const std::size_t limit = m_nMaxMembers > 0 ? static_cast<std::size_t>(m_nMaxMembers) : 0;
        // Say the limit is 3 and the members hold the values 9, 7, 5, larger first. A goods with 6
        // passes, takes place 2 and pushes out 5; another goods that ties with the last member is
        // refused.
        if (limit > 0 && m_Members.size() >= limit && !(Compare(*goods, *m_Members.back()) < 0))
            return -1;
        // After the last member that does not sort after the new one, so equal
        // goods keep the order they came in.
        auto at = std::upper_bound(m_Members.begin(), m_Members.end(), goods,
            [this](const CGoods* g, const CGoods* m) { return Compare(*g, *m) < 0; });
        // The place is taken before the insert, which may move the storage and invalidate the
        // iterator.
        const int place = static_cast<int>(at - m_Members.begin());
        m_Members.insert(at, goods);
        if (limit > 0 && m_Members.size() > limit)
            m_Members.resize(limit);
        return place;
    }
    // An id listed twice in the file thus gives one member, at the place of its first occurrence,
    // while m_MemberIds keeps both.
    if (std::find(m_Members.begin(), m_Members.end(), goods) != m_Members.end())
        return -1;
    m_Members.push_back(goods);
    return static_cast<int>(m_Members.size()) - 1;
}

bool CGroup::Contains(uint32_t goodsId) const
{
    // This looks at the ids, not at m_Members: an id without a goods still counts, and members
    // found by class mask do not.
    return std::find(m_MemberIds.begin(), m_MemberIds.end(), goodsId) != m_MemberIds.end();
}

// ---- member files ----

bool CGroup::IsSafeBlockName(const AnsiString& name)
{
    const std::string& s = name.str();
    // Searching the raw bytes for ".." cannot hit inside a GBK character, because '.' is 0x2E and
    // trail bytes start at 0x40.
    if (s.empty() || s.size() > kMaxBlockNameBytes || s.find("..") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        if (IsGbkLead(c)) {
            // The trail byte may be 0x5C; inside a character it is no separator.
            if (i + 1 >= s.size() || !IsGbkTrail(static_cast<uint8_t>(s[i + 1])))
                return false;
            ++i;
            continue;
        }
        // 0x80 and 0xFF are neither ASCII nor lead bytes, and the test for 0x7F and above refuses
        // them too.
        if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\')
            return false;
    }
    // The file is named in UTF-8 on disk, where a GBK character takes three
    // bytes: the bound holds for that form.
    const std::optional<std::string> onDisk = PathToSystem(s);
    // A name of 100 GBK characters has 200 bytes here but 300 on disk, so it passes the first
    // length check and is refused by this one. A name that cannot be converted is refused as well.
    return onDisk && onDisk->size() <= kMaxBlockNameBytes;
}

bool CGroup::IsFileCategory(const AnsiString& category)
{
    return category == kIndustryCategory || category == kRegionCategory || category == kConceptCategory;
}

std::string CGroup::BlockFilePath(const std::string& programFolder, const AnsiString& category, const AnsiString& name)
{
    if (!IsFileCategory(category) || !IsSafeBlockName(name))
        return std::string();
    return GroupFolder(programFolder) + category.str() + "/" + name.str() + ".BLK";
}

bool CGroup::CategoryFolderExists(const std::string& programFolder, const AnsiString& category)
{
    if (category == kSystemCategory)
        return true;
    for (const AnsiString& f : CCommonHelper::FindFolder(GroupFolder(programFolder))) {
        if (SameAsciiCase(f.str(), category.str()))
            return true;
    }
    return false;
}

bool CGroup::CreateCategoryFolder(const std::string& programFolder, const AnsiString& category)
{
    if (!IsFileCategory(category))
        return false;
    return CreateFolders(GroupFolder(programFolder) + category.str());
}

bool CGroup::DeleteCategoryFolder(const std::string& programFolder, const AnsiString& category)
{
    // Without this check an empty category would name the Group folder itself, and the delete
    // would take all categories with it.
    if (!IsFileCategory(category))
        return false;
    const std::string folder = GroupFolder(programFolder) + category.str();
    if (!CCommonHelper::CheckFileExist(folder))
        return true;
    return CCommonHelper::DeleteDirectoryEx(folder);
}

int CGroup::WriteBlockFile(const std::string& programFolder, const AnsiString& category, const AnsiString& name,
    const std::vector<uint32_t>& ids)
{
    const std::string path = BlockFilePath(programFolder, category, name);
    // The limit matches the one in ParseMemberFile, so a longer list is refused instead of giving
    // a file that could not be read back.
    if (path.empty() || ids.size() > kMaxBlockMembers)
        return 0;
    if (!CategoryFolderExists(programFolder, category) && !CreateCategoryFolder(programFolder, category))
        return 0;
    std::string bytes;
    bytes.reserve(ids.size() * 4);
    for (uint32_t id : ids) {
        // The low byte goes first whatever the host's byte order: 1399001 is 0x001558D9 and is
        // written as D9 58 15 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(id >> (8 * i)));
    }
    return WriteFileAtomically(path, bytes) ? 1 : 0;
}

bool CGroup::ParseMemberFile(const uint8_t* bytes, std::size_t n, std::vector<uint32_t>* ids)
{
    // Clearing before the checks means a failed parse never leaves old ids behind.
    ids->clear();
    if (!bytes || n == 0 || n % 4 != 0 || n / 4 > kMaxBlockMembers)
        return false;
    ids->reserve(n / 4);
    for (std::size_t off = 0; off < n; off += 4) {
        // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of
        // 0x80 or more would be shifted into the sign bit.
        ids->push_back(static_cast<uint32_t>(bytes[off]) | static_cast<uint32_t>(bytes[off + 1]) << 8 |
            static_cast<uint32_t>(bytes[off + 2]) << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24);
    }
    return true;
}
