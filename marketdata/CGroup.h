#pragma once
// One sector block of the group table: its id, category and name, its row of
// statistics and its members. The global model creates groups by id; the
// group file fills name and statistics, the block reader (TReadFileThread)
// the members from the block's member file
// Group/<category>/<name>.BLK below the program folder.
//
// Locking: a group is guarded by the group table's guard of the global model
// (read side to read it, write side to change its members). A group's member
// goods are pointers into the goods table, valid until the model is
// destroyed.
//
// Member files hold the member ids as u32 little-endian values and nothing
// else. Their names come from the group file and from the server, so every
// path is built through BlockFilePath, which refuses a name that could leave
// the category folder.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/CPackedInt.h"
#include "platform/AnsiString.h"

class CBuffer;
class CGoods;

// The four categories: the three of the member files, and the system
// category whose members follow from the goods' class flags.
extern const char* const kIndustryCategory;  // "行业板块"
extern const char* const kRegionCategory;    // "地区板块"
extern const char* const kConceptCategory;   // "概念板块"
extern const char* const kSystemCategory;    // "系统板块类"

// Longest block name, in bytes (see IsSafeBlockName).
constexpr std::size_t kMaxBlockNameBytes = 244;
// Most ids a member file may hold (the download's u16 member count).
constexpr uint32_t kMaxBlockMembers = 65535;

// A per-goods value a group may sort by (sort field -9999).
struct CCalcExpValue {
    uint32_t goodsId = 0;
    int32_t valid = 0;
    double value = 0;
};

// The goods table as a group sees it: find gives the goods of an id (null
// when absent), forEach calls its argument for every goods in id order. The
// model fills both with its own look-ups, which take the goods table's
// read side.
struct CGroupGoodsTable {
    std::function<CGoods*(uint32_t id)> find;
    std::function<void(const std::function<void(CGoods&)>&)> forEach;
};

class CGroup {
public:
    // A group of that id in the category its id gives (GroupCategory).
    explicit CGroup(uint32_t id);
    virtual ~CGroup() = default;

    // The group record of the group file: the name (u16 length and bytes),
    // then 24 statistics for versions below 3, all 33 from version 3 on.
    // Read throws int -1 when buf ends inside the record.
    void Read(CBuffer& buf, int16_t version);
    void Write(CBuffer& buf, int16_t version) const;

    // Reads the member file below programFolder again and rebuilds the
    // members from the goods table. Empties the members; for a category other than the system
    // one also the member ids, which then receive the ids of the file in file
    // order when its size is a non-zero multiple of 4 and at most
    // kMaxBlockMembers ids. A file that cannot be opened (or whose name is
    // refused) prints "Error opening <path> for reading" on the standard
    // error stream; a damaged size leaves the ids empty silently. Ends with
    // BuildMembers. The caller holds the group table's write side.
    void ReadBlockFile(const std::string& programFolder, const CGroupGoodsTable& goods);
    // Empties the members, then adds: for the system category with a non-zero
    // class mask, every goods of the table sharing a class flag with it; else
    // the goods of each member id in id-list order, ids without a goods
    // skipped. The caller holds the group table's write side.
    void BuildMembers(const CGroupGoodsTable& goods);
    // Adds a goods to the members. For the system category or a non-zero sort
    // direction it goes to its sorted place (see Compare); with a limit
    // (m_nMaxMembers > 0) a goods that does not sort before the last member
    // of a full list is refused (-1), and the member pushed past the limit is
    // dropped. Otherwise the goods is appended unless it is there already
    // (-1). Returns the place it took. The caller holds the write side and
    // no goods' lock.
    int AddMember(CGoods* goods);
    // Whether id is one of the member ids (linear search).
    bool Contains(uint32_t goodsId) const;
    // The group's order of two goods: negative when a sorts first, positive
    // when b does, 0 when neither. Takes neither goods' lock.
    int Compare(const CGoods& a, const CGoods& b) const;

    // ---- member files below programFolder (with a trailing "/") ----
    // Whether name may be a member file's name: not empty, at most 244 bytes
    // in the UTF-8 form it has on disk (with ".BLK" and the 7-byte suffix of
    // the temporary file it is written through, still one path component of
    // 255 bytes), no byte below 0x20 or 0x7F, no "/" or "\" outside a GBK
    // double-byte character, no "..", and GBK text throughout.
    static bool IsSafeBlockName(const AnsiString& name);
    // Whether category is one of the three member-file categories.
    static bool IsFileCategory(const AnsiString& category);
    // programFolder + "Group/<category>/<name>.BLK"; "" when the category is
    // not a member-file category or the name is refused.
    static std::string BlockFilePath(
        const std::string& programFolder, const AnsiString& category, const AnsiString& name);
    // True for the system category; otherwise whether the folder Group lists
    // a sub-folder of that name (ASCII case ignored).
    static bool CategoryFolderExists(const std::string& programFolder, const AnsiString& category);
    // False for anything but the three member-file categories; otherwise
    // creates Group/<category> (and Group when missing) and returns whether
    // the folder exists afterwards.
    static bool CreateCategoryFolder(const std::string& programFolder, const AnsiString& category);
    // False for anything but the three member-file categories, so no other
    // folder is ever deleted; otherwise deletes Group/<category> with
    // everything in it and returns whether it is gone (true when it was not
    // there).
    static bool DeleteCategoryFolder(const std::string& programFolder, const AnsiString& category);
    // Replaces the member file of (category, name) with the ids (all of
    // them, as u32 little-endian), through a temporary file and a rename,
    // making the category folder when missing. 1 on success; 0 for the
    // system category, an unknown category, a refused name, more than
    // kMaxBlockMembers ids or a failed write.
    static int WriteBlockFile(const std::string& programFolder, const AnsiString& category, const AnsiString& name,
        const std::vector<uint32_t>& ids);
    // The ids of a member file's bytes, in order: false (ids empty) when n is
    // 0, not a multiple of 4 or more than kMaxBlockMembers ids.
    static bool ParseMemberFile(const uint8_t* bytes, std::size_t n, std::vector<uint32_t>* ids);

    uint32_t m_nGroupId = 0;
    std::array<CPackedInt, 33> m_Stats{};
    uint32_t m_nClassMask = 0;  // class flags of the system category's members
    AnsiString m_strCategory;
    AnsiString m_strName;
    std::vector<uint32_t> m_MemberIds;    // from the member file, in file order
    int16_t m_nSortField = -1;            // -9999: by m_Values
    uint8_t m_cSortDirection = 0;         // 0: members in list order
    int16_t m_nMaxMembers = 0;            // 0: no limit
    std::vector<CGoods*> m_Members;       // goods of the table, not owned
    std::vector<CCalcExpValue> m_Values;  // ordered by goods id
};

// Category of a group id: (id / 1000) taken as a signed 8-bit number,
// 3 "地区板块", 2 "行业板块", anything else "概念板块".
AnsiString GroupCategory(uint32_t id);
