#pragma once
// The news messages of the data-centre link: title lists by news class
// (3101), one article with its archive of page files (3102), stock-news
// lists and items (3103, 3104) and a keyword search (3109).
//
// Texts posted (WM_KS_MESSAGE):
//   3101  the request's class in decimal; "0" after a failed reply
//   3102  the reply's class in decimal; "0" after a failed reply
//   3103, 3104  "已收到 获取个股新闻详情 应答."
//   3109  the reply's class in decimal
//   7     "获取个股新闻详情-返回:%d%s" (failed 3103, 3104),
//         "ks中心端-获取搜索详情-返回:%d,%s" (failed 3109),
//         "ks中心端-应答<type>数据不完整." (any reply cut short, or with
//         more titles or items than KSRequest.h allows)
//
// An article's archive is written to L2Data/html/tmp/news<id>.zip beside the
// program, unpacked into L2Data/html/tmp/ and deleted.
//
// Threads: built on the main thread, parsed on the link's worker.

#include <cstdint>
#include <string>
#include <vector>

#include "links/KSRecords.h"
#include "links/KSRequest.h"

constexpr uint16_t kMsgNewsTitles = 3101;
constexpr uint16_t kMsgNews = 3102;
constexpr uint16_t kMsgStockNewsTitles = 3103;
constexpr uint16_t kMsgStockNews = 3104;
constexpr uint16_t kMsgSearchNews = 3109;

// 3101: body edition, class, first, count, selector (20 bytes).
// On success stores the class version (classes with a slot) and replaces
// the class's titles in reply order, under one write hold.
class CKS_SDDNewsTitleData : public CKSRequest {
public:
    explicit CKS_SDDNewsTitleData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgNewsTitles) { }
    std::vector<uint8_t> Body() const override;

    int32_t newsClass = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t selector = 0;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    uint32_t m_Version = 0;
    std::vector<CLSNewsTitlesData> m_Titles;
};

// 3102: body edition, class, id (12 bytes).
// On success writes and unpacks the archive (when there is one) and, when
// the reply's class and id are the request's, gives the stored title its
// article.
class CKS_SDDNewsData : public CKSRequest {
public:
    explicit CKS_SDDNewsData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgNews) { }
    std::vector<uint8_t> Body() const override;

    int32_t newsClass = 0;
    int32_t newsId = 0;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    uint32_t m_ReplyId = 0;
    int32_t m_Flag = 0;
    uint32_t m_ReplyClass = 0;
    AnsiString m_Content;
    AnsiString m_Date;
    AnsiString m_Archive;
};

// 3103 (mode 0): body edition, 3, n, then the n codes trimmed, each with a
// u16 length. 3104 (mode 1): body edition, id, code.
// List: each item replaces the held item of the same code and id. Item: when
// the reply's code (exactly) and id are the request's, the held item takes
// content and date.
class CKS_SDDStockNewsData : public CKSRequest {
public:
    CKS_SDDStockNewsData(CKSReplyOwner* owner, int32_t mode)
        : CKSRequest(owner, mode == 0 ? kMsgStockNewsTitles : kMsgStockNews), mode(mode)
    {
    }
    std::vector<uint8_t> Body() const override;

    int32_t mode = 0;
    std::vector<AnsiString> codes;
    int32_t newsId = 0;
    AnsiString code;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker): the list (mode 0) or the item.
    std::vector<CLSStockNewsData> m_Items;
    CLSStockNewsData m_Item;
};

// 3109: body edition, class, keyword.
// On success writes and unpacks the archive; stores nothing.
class CKS_SDDSearchNewsData : public CKSRequest {
public:
    explicit CKS_SDDSearchNewsData(CKSReplyOwner* owner) : CKSRequest(owner, kMsgSearchNews) { }
    std::vector<uint8_t> Body() const override;

    int32_t newsClass = 0;
    AnsiString keyword;

private:
    bool ReadFields(KSReplyReader& r) override;
    void Apply(const AnsiString& message) override;
    void Refused(uint8_t result, const AnsiString& message) override;

    // The reply being parsed (worker).
    uint32_t m_ReplyId = 0;
    uint32_t m_ReplyClass = 0;
    AnsiString m_ReplyKeyword;
    AnsiString m_Content;
    AnsiString m_Date;
    AnsiString m_Archive;
};

// The path of an article's archive: L2Data/html/tmp/news<id>.zip beside the
// program.
std::string NewsArchivePath(uint32_t id);
// Writes archive to NewsArchivePath(id) (making the folder when missing),
// unpacks it into L2Data/html/tmp/ and deletes it. Returns 1 once the file
// was written, whatever the unpacking gave (a refused or damaged archive
// is reported on the console through owner); 0 when it could not be
// written. Worker only: the folder is the worker's.
uint8_t StoreNewsArchive(uint32_t id, const AnsiString& archive, CKSReplyOwner* owner);
