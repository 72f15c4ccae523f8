/*
 * Turns the data centre's records into reply bytes. A field writer appends big-endian values to
 * one buffer, the record functions chain its calls in wire order, and the reply function sets
 * result and message before those fields and has the frame function add the header. Nothing in the
 * bytes marks where a field starts, so the order of the chained calls is the format. The zip
 * builder at the end makes archive bytes in memory with libzip.
 */
#include "tools/encoders/KSReplies.h"

#include <zip.h>

#include <bit>
#include <cstring>
#include <memory>

KSFieldWriter& KSFieldWriter::U8(uint8_t v)
{
    m_b.push_back(v);
    return *this;
}

KSFieldWriter& KSFieldWriter::U16(uint16_t v)
{
    m_b.push_back(static_cast<uint8_t>(v >> 8));
    m_b.push_back(static_cast<uint8_t>(v));
    return *this;
}

KSFieldWriter& KSFieldWriter::U32(uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        m_b.push_back(static_cast<uint8_t>(v >> s));
    return *this;
}

KSFieldWriter& KSFieldWriter::F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }

KSFieldWriter& KSFieldWriter::F64(double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // High word first, so the eight bytes come out in network order: 1.0 is sent as 3F F0 and six
    // zero bytes.
    U32(static_cast<uint32_t>(bits >> 32));
    return U32(static_cast<uint32_t>(bits));
}

KSFieldWriter& KSFieldWriter::S(const std::string& s)
{
    // The length and the copied bytes both come from n, so they agree after a cut: a text of 70000
    // bytes is sent as length 65535 and its first 65535 bytes.
    const std::size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    U16(static_cast<uint16_t>(n));
    m_b.insert(m_b.end(), s.begin(), s.begin() + static_cast<long>(n));
    return *this;
}

KSFieldWriter& KSFieldWriter::S4(const std::string& s)
{
    U32(static_cast<uint32_t>(s.size()));
    m_b.insert(m_b.end(), s.begin(), s.end());
    return *this;
}

KSFieldWriter& KSFieldWriter::S4(const KSBytes& b)
{
    U32(static_cast<uint32_t>(b.size()));
    return Raw(b);
}

KSFieldWriter& KSFieldWriter::Raw(const KSBytes& b)
{
    m_b.insert(m_b.end(), b.begin(), b.end());
    return *this;
}

KSBytes KSFrame(uint32_t seq, uint16_t version, uint16_t type, const KSBytes& body)
{
    KSFieldWriter w;
    // The total counts the header too: a body of 8 bytes gives 20.
    w.U32(static_cast<uint32_t>(12 + body.size())).U32(seq).U16(version).U16(type).Raw(body);
    return w.Take();
}

KSBytes KSReply(
    uint32_t seq, uint16_t version, uint16_t type, uint8_t result, const std::string& message, const KSBytes& fields)
{
    KSFieldWriter w;
    // Version 100 goes straight to the result byte; version 101 has four more bytes before it.
    if (version > 100)
        w.U32(kKSReplySkipWord);
    w.U8(result).S(message).Raw(fields);
    return KSFrame(seq, version, type, w.Bytes());
}

KSBytes KSLoginFields(uint32_t value) { return KSFieldWriter().U32(value).Take(); }

KSBytes KSNewsTitleFields(uint32_t classVersion, const std::vector<KSNewsTitle>& titles)
{
    KSFieldWriter w;
    w.U32(classVersion).U32(static_cast<uint32_t>(titles.size()));
    for (const auto& t : titles)
        w.U32(t.id).U8(t.flag).S(t.title).S(t.date);
    return w.Take();
}

KSBytes KSNewsArticleFields(const KSNewsArticle& a)
{
    KSFieldWriter w;
    // The content goes through S4 because S would cut it at 65535 bytes.
    w.U32(a.id).U8(a.flag).U32(a.newsClass).S(a.title).S4(a.content).S(a.date).S4(a.archive);
    return w.Take();
}

KSBytes KSStockNewsListFields(const std::vector<KSStockNewsItem>& items)
{
    KSFieldWriter w;
    w.U32(static_cast<uint32_t>(items.size()));
    for (const auto& i : items)
        w.U32(i.id).S(i.code).S(i.title).S(i.date);
    return w.Take();
}

KSBytes KSStockNewsDetailFields(const KSStockNewsDetail& d)
{
    KSFieldWriter w;
    w.U32(d.id).S(d.code).S(d.title).S(d.date).S4(d.content);
    return w.Take();
}

KSBytes KSDayRecommendationFields(const std::vector<KSDayRecommendation>& recs)
{
    KSFieldWriter w;
    w.U32(static_cast<uint32_t>(recs.size()));
    for (const auto& r : recs)
        w.U16(r.kind).S(r.code).F64(r.quantity).F32(r.price);
    return w.Take();
}

KSBytes KSReturnCurveFields(const std::vector<KSCurvePoint>& points)
{
    KSFieldWriter w;
    w.U32(static_cast<uint32_t>(points.size()));
    for (const auto& p : points)
        w.U32(p.date).F64(p.value);
    return w.Take();
}

KSBytes KSPortfolioFields(const KSPortfolio& p, bool history)
{
    KSFieldWriter w;
    w.F64(p.initialCapital).F64(p.cash).U32(static_cast<uint32_t>(p.positions.size()));
    for (const auto& z : p.positions) {
        // The flag must match the reply type: the number shifts the rest of each position by four
        // bytes.
        if (history)
            w.U32(z.number);
        w.S(z.code).S(z.secondText).F64(z.quantity).F64(z.costPrice).F64(z.value3).F64(z.value4);
    }
    return w.Take();
}

KSBytes KSStockRecommendationFields(const std::vector<KSStockRecommendation>& recs)
{
    KSFieldWriter w;
    w.U32(static_cast<uint32_t>(recs.size()));
    for (const auto& r : recs)
        w.U16(r.kind).U32(r.date).F64(r.quantity).F32(r.price);
    return w.Take();
}

KSBytes KSSearchFields(const KSSearchResult& r)
{
    KSFieldWriter w;
    w.U32(r.id).U8(r.flag).U32(r.newsClass).S(r.keyword).S(r.title).S4(r.content).S(r.date).S4(r.archive);
    return w.Take();
}

KSBytes KSHistoryDateFields(const std::vector<uint32_t>& dates)
{
    KSFieldWriter w;
    w.U32(static_cast<uint32_t>(dates.size()));
    for (uint32_t d : dates)
        w.U32(d);
    return w.Take();
}

KSBytes KSHeartbeatFrame(uint32_t seq, uint16_t version, uint32_t value1, uint32_t value2)
{
    return KSFrame(seq, version, 76, KSFieldWriter().U32(value1).U32(value2).Take());
}

KSBytes KSZipArchive(const std::vector<KSArchiveFile>& files)
{
    // The archive is built in a memory source that outlives zip_close, then
    // read back whole.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!mem)
        return {};
    // A second reference: a successful open takes over one and closing the archive releases it,
    // while this one keeps the bytes readable afterwards.
    zip_source_keep(mem);
    zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, nullptr);
    if (!za) {
        // A failed open takes no reference, so both are released here.
        zip_source_free(mem);
        zip_source_free(mem);
        return {};
    }
    bool ok = true;
    for (const auto& f : files) {
        // The last argument 0 means libzip borrows the data instead of freeing it; files must stay
        // unchanged until zip_close has read it.
        zip_source_t* src = zip_source_buffer(za, f.data.data(), f.data.size(), 0);
        // A successful add hands src to the archive; after a failed one it is still ours to free.
        // With ZIP_FL_OVERWRITE a later file of the same name replaces the earlier one.
        if (!src || zip_file_add(za, f.name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(za);
        zip_source_free(mem);
        return {};
    }
    // The entries are compressed and written here. When this fails the archive is still open, so
    // it has to be discarded.
    if (zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(mem);
        return {};
    }
    KSBytes out;
    zip_stat_t st;
    if (zip_source_stat(mem, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(mem) == 0) {
        out.resize(static_cast<std::size_t>(st.size));
        const zip_int64_t n = zip_source_read(mem, out.data(), out.size());
        zip_source_close(mem);
        // A short read gives an empty result instead of a truncated archive.
        if (n != static_cast<zip_int64_t>(out.size()))
            out.clear();
    }
    zip_source_free(mem);
    return out;
}
