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

uint8_t StoreNewsArchive(uint32_t id, const AnsiString& archive, CKSReplyOwner* owner)
{
    const std::string folder = ArchiveFolder();
    const std::string path = NewsArchivePath(id);
    if (!CreateFolders(folder) || !WriteFileAtomically(path, archive.view())) {
        owner->ReplyConsoleLine(AnsiString("写入附件失败:") + AnsiString(path));
        return 0;
    }
    if (!FileExists(path))
        return 0;
    CZipHelper zip;
    if (zip.doUnZipFiles(path, nullptr, folder) != kZipOk)
        owner->ReplyConsoleLine(AnsiString("解压附件失败:") + AnsiString(zip.GetLastError()));
    DeleteFile(path);
    // The pages look for the article's files once the archive was written,
    // whatever the unpacking gave.
    return 1;
}

// ---- 3101 ----

std::vector<uint8_t> CKS_SDDNewsTitleData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(static_cast<uint32_t>(newsClass));
    w.U32(first);
    w.U32(count);
    w.U32(selector);
    return w.Take();
}

int CKS_SDDNewsTitleData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->ReplyConsoleLine(AnsiString("ks中心端-获取新闻titles-返回:") + static_cast<char>(result) + message);
        socket->PostReply(kMsgNewsTitles, "0");
        return Finish(size, r);
    }
    const uint32_t version = r.U32();
    const uint32_t n = r.U32();
    std::vector<CLSNewsTitlesData> titles;
    // Each entry takes at least 9 bytes; the count is believed only as far
    // as the entries are really there.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSNewsTitlesData t;
        t.id = r.U32();
        t.flag = static_cast<int8_t>(r.U8());
        t.title = r.Text(2);
        t.date = CutKSDate(r.Text(2));
        t.newsClass = newsClass;
        if (r.ok())
            titles.push_back(std::move(t));
    }
    if (!r.ok())
        return DropShort(size);
    if (newsClass == 101)
        for (const CLSNewsTitlesData& t : titles)
            socket->ReplyConsoleLine(AnsiString("收到推荐的日期=====") + t.date);
    CKSVar& store = socket->Store();
    store.SetNewsVersion(static_cast<uint32_t>(newsClass), version);
    store.ReplaceNewsTitles(static_cast<uint32_t>(newsClass), std::move(titles));
    socket->PostReply(kMsgNewsTitles, AnsiString::FromInt(newsClass));
    return Finish(size, r);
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

int CKS_SDDNewsData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->ReplyConsoleLine(AnsiString("ks中心端-获取新闻详情-返回:") + static_cast<char>(result) + message +
            AnsiString::Format("(class=%d,id=%d)", newsClass, newsId));
        socket->PostReply(kMsgNews, "0");
        return Finish(size, r);
    }
    const uint32_t id = r.U32();
    const int32_t flag = static_cast<int8_t>(r.U8());
    const uint32_t replyClass = r.U32();
    r.Text(2);  // the title; the stored one stays
    const AnsiString content = r.Text(4);
    const AnsiString date = CutKSDate(r.Text(2));
    const AnsiString archive = r.Text(4);
    if (!r.ok())
        return DropShort(size);
    const uint8_t hasArchive = archive.IsEmpty() ? 0 : StoreNewsArchive(id, archive, socket);
    if (replyClass == static_cast<uint32_t>(newsClass) && id == static_cast<uint32_t>(newsId))
        socket->Store().UpdateNewsDetail(replyClass, id, content, "", date, 0, flag, hasArchive);
    socket->PostReply(kMsgNews, AnsiString::FromInt(static_cast<int32_t>(replyClass)));
    return Finish(size, r);
}

// ---- 3103, 3104 ----

std::vector<uint8_t> CKS_SDDStockNewsData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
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

int CKS_SDDStockNewsData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(7, AnsiString::Format("获取个股新闻详情-返回:%d%s", int{result}, message.c_str()));
        return Finish(size, r);
    }
    CKSVar& store = socket->Store();
    if (mode == 1) {
        const uint32_t id = r.U32();
        const AnsiString replyCode = r.Text(2);
        r.Text(2);  // the title; the stored one stays
        const AnsiString date = CutKSDate(r.Text(2));
        const AnsiString content = r.Text(4);
        if (!r.ok())
            return DropShort(size);
        if (replyCode == code && id == static_cast<uint32_t>(newsId))
            store.UpdateStockNewsDetail(replyCode, id, content, date);
    } else {
        const uint32_t n = r.U32();
        std::vector<CLSStockNewsData> items;
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            CLSStockNewsData item;
            item.id = r.U32();
            item.code = r.Text(2);
            item.title = r.Text(2);
            item.date = CutKSDate(r.Text(2));
            if (r.ok())
                items.push_back(std::move(item));
        }
        if (!r.ok())
            return DropShort(size);
        store.MergeStockNews(std::move(items));
    }
    socket->PostReply(Type(), "已收到 获取个股新闻详情 应答.");
    return Finish(size, r);
}

// ---- 3109 ----

std::vector<uint8_t> CKS_SDDSearchNewsData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(static_cast<uint32_t>(newsClass));
    w.Text(keyword);
    return w.Take();
}

int CKS_SDDSearchNewsData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(7, AnsiString::Format("ks中心端-获取搜索详情-返回:%d,%s", int{result}, message.c_str()));
        return Finish(size, r);
    }
    const uint32_t id = r.U32();
    r.U8();  // flag, not used
    const uint32_t replyClass = r.U32();
    const AnsiString replyKeyword = r.Text(2);
    r.Text(2);  // title, not used
    const AnsiString content = r.Text(4);
    const AnsiString date = CutKSDate(r.Text(2));
    const AnsiString archive = r.Text(4);
    if (!r.ok())
        return DropShort(size);
    const uint8_t hasArchive = archive.IsEmpty() ? 0 : StoreNewsArchive(id, archive, socket);
    if (replyClass == static_cast<uint32_t>(newsClass) && replyKeyword == keyword) {
        socket->ReplyConsoleLine(AnsiString::FromInt(static_cast<int32_t>(replyClass)) + ":" + AnsiString::FromInt(id) +
            ":" + date + (hasArchive ? "有附件" : ""));
        socket->ReplyConsoleLine(content);
    }
    socket->PostReply(kMsgSearchNews, AnsiString::FromInt(static_cast<int32_t>(replyClass)));
    return Finish(size, r);
}
