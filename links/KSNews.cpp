/*
 * Builds the data-centre news requests and handles their replies: title lists, single articles,
 * stock news and keyword searches. Body writes a request's fields, ReadFields parses the reply
 * into members, and Apply hands these to the store or the console and posts a message to the
 * pages; Refused reports a refusal instead. Apply uses what ReadFields filled in, so it needs a
 * successful ReadFields first. The request's own fields stay beside the reply's, so a single
 * article or search result can be matched with what was asked for. Articles and searches share
 * StoreNewsArchive for attachments.
 */
#include "links/KSNews.h"

#include <string_view>

#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"

namespace {

// The folder an article's archive is written to and unpacked into.
std::string ArchiveFolder() { return ProgramPath("L2Data\\html\\tmp\\"); }

}  // namespace

std::string NewsArchivePath(uint32_t id) { return ArchiveFolder() + "news" + std::to_string(id) + ".zip"; }

// Returns 1 once the archive was written and found on disk, else 0; callers use it as the
// article's attachment flag. owner must not be null, as failures are reported through it.
uint8_t StoreNewsArchive(uint32_t id, const AnsiString& archive, CKSReplyOwner* owner)
{
    const std::string folder = ArchiveFolder();
    const std::string path = NewsArchivePath(id);
    // The folder has to exist before the write; a failure of either step gives the same console
    // line.
    if (!CreateFolders(folder) || !WriteFileAtomically(path, archive.view())) {
        owner->ReplyConsoleLine(AnsiString("写入附件失败:") + AnsiString(path));
        return 0;
    }
    if (!FileExists(path))
        return 0;
    CZipHelper zip;
    if (zip.doUnZipFiles(path, nullptr, folder) != kZipOk)
        owner->ReplyConsoleLine(AnsiString("解压附件失败:") + AnsiString(zip.GetLastError()));
    // The archive goes whether or not it unpacked, so a failed one cannot be unpacked again from
    // disk.
    DeleteFile(path);
    // The pages look for the article's files once the archive was written,
    // whatever the unpacking gave.
    return 1;
}

// ---- 3101 ----

std::vector<uint8_t> CKS_SDDNewsTitleData::Body() const
{
    // The order of the writes is the wire format. Five u32 fields make 20 bytes, well within the
    // 117 an envelope carries.
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(static_cast<uint32_t>(newsClass));
    w.U32(first);
    w.U32(count);
    w.U32(selector);
    return w.Take();
}

bool CKS_SDDNewsTitleData::ReadFields(KSReplyReader& r)
{
    m_Version = r.U32();
    const uint32_t n = ReadCount(r);
    // Cleared first, so that a second parse does not add to the titles of an earlier one.
    m_Titles.clear();
    // Each entry takes at least 9 bytes; the count is believed only as far
    // as the entries are really there.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSNewsTitlesData t;
        t.id = r.U32();
        t.flag = static_cast<int8_t>(r.U8());
        t.title = r.Text(2);
        t.date = CutKSDate(r.Text(2));
        t.newsClass = newsClass;
        // A read past the end yields nothing, so an entry cut short would hold blank fields; it is
        // left out, and the loop then ends with r no longer ok.
        if (r.ok())
            m_Titles.push_back(std::move(t));
    }
    return r.ok();
}

void CKS_SDDNewsTitleData::Apply(const AnsiString&)
{
    // The dates have to be written out before m_Titles is moved into the store below.
    if (newsClass == 101)
        for (const CLSNewsTitlesData& t : m_Titles)
            socket->ReplyConsoleLine(AnsiString("收到推荐的日期=====") + t.date);
    CKSVar& store = socket->Store();
    store.SetNewsVersion(static_cast<uint32_t>(newsClass), m_Version);
    store.ReplaceNewsTitles(static_cast<uint32_t>(newsClass), std::move(m_Titles));
    socket->PostReply(kMsgNewsTitles, AnsiString::FromInt(newsClass));
}

void CKS_SDDNewsTitleData::Refused(uint8_t result, const AnsiString& message)
{
    // The result byte is appended as a character, not as a number: 49 shows as 1.
    socket->ReplyConsoleLine(AnsiString("ks中心端-获取新闻titles-返回:") + static_cast<char>(result) + message);
    socket->PostReply(kMsgNewsTitles, "0");
}

// ---- 3102 ----

std::vector<uint8_t> CKS_SDDNewsData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(static_cast<uint32_t>(newsClass));
    w.U32(static_cast<uint32_t>(newsId));
    return w.Take();
}

bool CKS_SDDNewsData::ReadFields(KSReplyReader& r)
{
    m_ReplyId = r.U32();
    m_Flag = static_cast<int8_t>(r.U8());
    m_ReplyClass = r.U32();
    // The text must be read even though it is dropped, since reading is what moves the reader on
    // to the content's length.
    r.Text(2);  // the title; the stored one stays
    m_Content = r.Text(4);
    m_Date = CutKSDate(r.Text(2));
    m_Archive = r.Text(4);
    return r.ok();
}

void CKS_SDDNewsData::Apply(const AnsiString&)
{
    // The archive is stored before the reply is matched, so its files are unpacked even when the
    // article is not the one asked for.
    const uint8_t hasArchive = m_Archive.IsEmpty() ? 0 : StoreNewsArchive(m_ReplyId, m_Archive, socket);
    if (m_ReplyClass == static_cast<uint32_t>(newsClass) && m_ReplyId == static_cast<uint32_t>(newsId))
        socket->Store().UpdateNewsDetail(m_ReplyClass, m_ReplyId, m_Content, "", m_Date, 0, m_Flag, hasArchive);
    // Posted whether or not the store was updated, with the class from the reply rather than from
    // the request.
    socket->PostReply(kMsgNews, AnsiString::FromInt(static_cast<int32_t>(m_ReplyClass)));
}

void CKS_SDDNewsData::Refused(uint8_t result, const AnsiString& message)
{
    socket->ReplyConsoleLine(AnsiString("ks中心端-获取新闻详情-返回:") + static_cast<char>(result) + message +
        AnsiString::Format("(class=%d,id=%d)", newsClass, newsId));
    socket->PostReply(kMsgNews, "0");
}

// ---- 3103, 3104 ----

std::vector<uint8_t> CKS_SDDStockNewsData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    // mode must be 0 or 1: here anything but 0 asks for a single item, while ReadFields and Apply
    // take anything but 1 as a list. With six-digit codes the list body is 12 bytes plus 8 per
    // code, so an envelope's 117 bytes hold 13 codes.
    if (mode == 0) {
        w.U32(3);
        w.U32(static_cast<uint32_t>(codes.size()));
        for (const AnsiString& c : codes)
            w.Text(c.Trim());
    } else {
        w.U32(static_cast<uint32_t>(newsId));
        w.Text(code);
    }
    return w.Take();
}

bool CKS_SDDStockNewsData::ReadFields(KSReplyReader& r)
{
    if (mode == 1) {
        m_Item.id = r.U32();
        m_Item.code = r.Text(2);
        r.Text(2);  // the title; the stored one stays
        m_Item.date = CutKSDate(r.Text(2));
        m_Item.content = r.Text(4);
        return r.ok();
    }
    const uint32_t n = ReadCount(r);
    m_Items.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSStockNewsData item;
        item.id = r.U32();
        item.code = r.Text(2);
        item.title = r.Text(2);
        item.date = CutKSDate(r.Text(2));
        if (r.ok())
            m_Items.push_back(std::move(item));
    }
    return r.ok();
}

void CKS_SDDStockNewsData::Apply(const AnsiString&)
{
    CKSVar& store = socket->Store();
    if (mode == 1) {
        // Only the item that was asked for may change the store; another one is dropped, but the
        // message below is still posted.
        if (m_Item.code == code && m_Item.id == static_cast<uint32_t>(newsId))
            store.UpdateStockNewsDetail(m_Item.code, m_Item.id, m_Item.content, m_Item.date);
    } else {
        store.MergeStockNews(std::move(m_Items));
    }
    socket->PostReply(Type(), "已收到 获取个股新闻详情 应答.");
}

void CKS_SDDStockNewsData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(7, AnsiString::Format("获取个股新闻详情-返回:%d%s", int{result}, message.c_str()));
}

// ---- 3109 ----

std::vector<uint8_t> CKS_SDDSearchNewsData::Body() const
{
    // Two u32 fields and the text's length take 10 bytes, which leaves 107 for the keyword in an
    // envelope.
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(static_cast<uint32_t>(newsClass));
    w.Text(keyword);
    return w.Take();
}

bool CKS_SDDSearchNewsData::ReadFields(KSReplyReader& r)
{
    // Same layout as the 3102 reply, with the keyword put in before the title.
    m_ReplyId = r.U32();
    r.U8();  // flag, not used
    m_ReplyClass = r.U32();
    m_ReplyKeyword = r.Text(2);
    r.Text(2);  // title, not used
    m_Content = r.Text(4);
    m_Date = CutKSDate(r.Text(2));
    m_Archive = r.Text(4);
    return r.ok();
}

void CKS_SDDSearchNewsData::Apply(const AnsiString&)
{
    const uint8_t hasArchive = m_Archive.IsEmpty() ? 0 : StoreNewsArchive(m_ReplyId, m_Archive, socket);
    // The request names no article id, so the reply is matched by class and keyword. The content
    // goes to the console and not into the store.
    if (m_ReplyClass == static_cast<uint32_t>(newsClass) && m_ReplyKeyword == keyword) {
        socket->ReplyConsoleLine(AnsiString::FromInt(static_cast<int32_t>(m_ReplyClass)) + ":" +
            AnsiString::FromInt(m_ReplyId) + ":" + m_Date + (hasArchive ? "有附件" : ""));
        socket->ReplyConsoleLine(m_Content);
    }
    socket->PostReply(kMsgSearchNews, AnsiString::FromInt(static_cast<int32_t>(m_ReplyClass)));
}

void CKS_SDDSearchNewsData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(7, AnsiString::Format("ks中心端-获取搜索详情-返回:%d,%s", int{result}, message.c_str()));
}
