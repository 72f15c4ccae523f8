#pragma once
// The data centre's side of the data-centre link: the records it sends and
// the bytes of every reply. All integers are big-endian; f64 and f32 are
// IEEE-754 with their bytes in network order; `s` texts carry a u16 length,
// `s4` texts a u32 length, no terminator. Texts are passed through as bytes
// (GBK in this tree).
//
// A reply frame is the 12-byte header {total, seq of the request, version,
// type}, then, when the version is above 100, one u32 the client skips,
// then u8 result (1 = success), `s` message and, on success only, the
// message's own fields (the login's trailing u32 is sent whatever the
// result: the client reads it in every case).
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using KSBytes = std::vector<uint8_t>;

// Appends big-endian fields to a byte vector.
class KSFieldWriter {
public:
    KSFieldWriter& U8(uint8_t v);
    KSFieldWriter& U16(uint16_t v);
    KSFieldWriter& U32(uint32_t v);
    KSFieldWriter& F32(float v);
    KSFieldWriter& F64(double v);
    // A text with a u16 length; texts longer than 65535 bytes are cut there.
    KSFieldWriter& S(const std::string& s);
    // A text (or any bytes) with a u32 length.
    KSFieldWriter& S4(const std::string& s);
    KSFieldWriter& S4(const KSBytes& b);
    KSFieldWriter& Raw(const KSBytes& b);
    const KSBytes& Bytes() const { return m_b; }
    KSBytes Take() { return std::move(m_b); }

private:
    KSBytes m_b;
};

// The word a reply of version 101 carries before its result byte.
constexpr uint32_t kKSReplySkipWord = 0;

// Header {12 + body, seq, version, type} followed by body.
KSBytes KSFrame(uint32_t seq, uint16_t version, uint16_t type, const KSBytes& body);
// A reply: the skipped word (version above 100), result, message, then
// fields (sent as given; callers pass none for a failed reply).
KSBytes KSReply(uint32_t seq, uint16_t version, uint16_t type, uint8_t result, const std::string& message,
    const KSBytes& fields = {});

// ---- records the data centre sends ----

struct KSNewsTitle {
    uint32_t id = 0;
    uint8_t flag = 0;
    std::string title;
    std::string date;  // "yyyy-mm-dd hh:mm:ss" or shorter
};

struct KSArchiveFile {
    std::string name;  // path inside the archive, '/'-separated
    std::string data;
};

struct KSNewsArticle {
    uint32_t id = 0;
    uint8_t flag = 0;
    uint32_t newsClass = 0;
    std::string title;
    std::string content;
    std::string date;
    KSBytes archive;  // a zip archive, or empty
};

struct KSStockNewsItem {
    uint32_t id = 0;
    std::string code;
    std::string title;
    std::string date;
};

struct KSStockNewsDetail {
    uint32_t id = 0;
    std::string code;
    std::string title;
    std::string date;
    std::string content;
};

struct KSDayRecommendation {
    uint16_t kind = 0;
    std::string code;
    double quantity = 0;
    float price = 0;
};

struct KSStockRecommendation {
    uint16_t kind = 0;
    uint32_t date = 0;
    double quantity = 0;
    float price = 0;
};

struct KSCurvePoint {
    uint32_t date = 0;
    double value = 0;
};

struct KSPosition {
    uint32_t number = 0;  // sent by the history reply only
    std::string code;
    std::string secondText;
    double quantity = 0;
    double costPrice = 0;
    double value3 = 0;
    double value4 = 0;
};

struct KSPortfolio {
    double initialCapital = 0;
    double cash = 0;
    std::vector<KSPosition> positions;
};

struct KSSearchResult {
    uint32_t id = 0;
    uint8_t flag = 0;
    uint32_t newsClass = 0;
    std::string keyword;
    std::string title;
    std::string content;
    std::string date;
    KSBytes archive;
};

// ---- the fields of each successful reply, after result and message ----

// 3001: the trailing u32 (sent after the message whatever the result).
KSBytes KSLoginFields(uint32_t value);
// 3101: u32 class version, u32 n, n × {u32 id, u8 flag, s title, s date}.
KSBytes KSNewsTitleFields(uint32_t classVersion, const std::vector<KSNewsTitle>& titles);
// 3102: u32 id, u8 flag, u32 class, s title, s4 content, s date, s4 archive.
KSBytes KSNewsArticleFields(const KSNewsArticle& a);
// 3103: u32 n, n × {u32 id, s code, s title, s date}.
KSBytes KSStockNewsListFields(const std::vector<KSStockNewsItem>& items);
// 3104: u32 id, s code, s title, s date, s4 content.
KSBytes KSStockNewsDetailFields(const KSStockNewsDetail& d);
// 3105: u32 n, n × {u16 kind, s code, f64 quantity, f32 price}.
KSBytes KSDayRecommendationFields(const std::vector<KSDayRecommendation>& recs);
// 3106: u32 n, n × {u32 date, f64 value}.
KSBytes KSReturnCurveFields(const std::vector<KSCurvePoint>& points);
// 3107: f64 initial capital, f64 cash, u32 n, n × {s code, s second text,
// f64 quantity, f64 cost price, f64 value3, f64 value4}. 3111
// (history): the same with a leading u32 number in each position.
KSBytes KSPortfolioFields(const KSPortfolio& p, bool history);
// 3108: u32 n, n × {u16 kind, u32 date, f64 quantity, f32 price}.
KSBytes KSStockRecommendationFields(const std::vector<KSStockRecommendation>& recs);
// 3109: u32 id, u8 flag, u32 class, s keyword, s title, s4 content, s date,
// s4 archive.
KSBytes KSSearchFields(const KSSearchResult& r);
// 3110: u32 n, n × u32 date.
KSBytes KSHistoryDateFields(const std::vector<uint32_t>& dates);

// 76 from the data centre: header {20, seq, version, 76}, u32, u32; no skipped
// word, no result.
KSBytes KSHeartbeatFrame(uint32_t seq, uint16_t version, uint32_t value1, uint32_t value2);

// A zip archive (PKZIP, deflated entries) holding files. Empty when libzip
// fails.
KSBytes KSZipArchive(const std::vector<KSArchiveFile>& files);
