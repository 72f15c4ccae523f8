#pragma once
// The loopback data centre's editorial content: a small seeded generator of
// news titles and articles (with zip archives holding an HTML page), stock
// news, day and stock recommendations, the return curve, the model
// portfolio and its history. Everything is a function of the seed and the
// arguments, so two runs, or a server and a test, see the same content.
// Texts are GBK.
//
// Immutable after construction; any thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/encoders/KSReplies.h"
#include "tools/encoders/SeedUniverse.h"

// The file name of an article's audio inside its archive folder "<id>/";
// the 今日视点 page plays the folder it is handed + this name.
inline constexpr const char* kKSArticleAudioName = "audio.mp3";
// The audio of an article: an MPEG-1 Layer III stream of 0.6 s (48 kHz, 128
// kbit/s, one channel) that plays silence.
std::string KSArticleAudio();

// Markup a server might send that would run script, load, navigate, post,
// send page commands or cover the page if a page took it as it came; each
// part would set the page's title to "PWNED" or show that word. Around it
// stands plain text a reader should still see ("本公司董事会..."). The
// title part is short enough for a news title.
std::string KSHostileArticle();
std::string KSHostileTitleMarkup();

class CKSContent {
public:
    // titlesPerClass: the number of titles of every news class (0: a
    // seeded number between 20 and 40 per class); lastDay: the last trading
    // day the content knows (yyyymmdd), the day every date counts back from.
    // hostileCode: a share's display code ("600000"); when given, the
    // newest company news title (class 102) of that share and its article
    // carry hostile markup (KSHostileArticle), so a client's pages can be
    // shown to keep it from running.
    explicit CKSContent(
        uint32_t seed, int titlesPerClass = 0, uint32_t lastDay = kLastDay, const std::string& hostileCode = "");

    // The news classes served: 100 to 107, 603 to 606.
    static const std::vector<uint32_t>& NewsClasses();
    // The last trading day the content knows unless told (yyyymmdd).
    static constexpr uint32_t kLastDay = 20240102;
    uint32_t LastDay() const { return m_LastDay; }

    // The count every title reply of a served class carries: its number of
    // titles (never 0); 0 for other classes.
    uint32_t ClassVersion(uint32_t newsClass) const;
    // Every title of the class, newest first; empty for other classes.
    const std::vector<KSNewsTitle>& Titles(uint32_t newsClass) const;
    // Titles [first, first + count) of those dated selector (yyyymmdd; 0:
    // all), in the order of Titles.
    std::vector<KSNewsTitle> TitlePage(uint32_t newsClass, uint32_t first, uint32_t count, uint32_t selector) const;
    // The article of a title of the class; false when there is no such
    // title. Every third id carries an archive with "<id>/index.html", and
    // in class 100 also its audio "<id>/" + kKSArticleAudioName.
    bool Article(uint32_t newsClass, uint32_t id, KSNewsArticle* out) const;

    // One to three items per code, codes as given, in the order given;
    // titles open with the stock's name.
    std::vector<KSStockNewsItem> StockNews(const std::vector<std::string>& codes) const;
    // The detail of any (id, code) pair: id and code echoed.
    KSStockNewsDetail StockNewsDetail(uint32_t id, const std::string& code) const;

    // Three to eight recommendations for the date, goods ids of Shares() at
    // prices within 3 % of their previous close: stocks the quote server
    // lists and prices.
    std::vector<KSDayRecommendation> DayRecommendations(uint32_t date) const;
    // Zero to five recommendations for one code.
    std::vector<KSStockRecommendation> StockRecommendations(const std::string& code) const;
    // Sixty trading days up to LastDay().
    std::vector<KSCurvePoint> ReturnCurve() const;
    // Four to seven positions of Shares() (code a goods id, second text its
    // name), bought within 12 % of the previous close, half to four fifths of
    // the capital invested and the rest cash; value3 the realised profit,
    // value4 the cost of the position.
    KSPortfolio Portfolio() const;
    // Ten dates, oldest first.
    std::vector<uint32_t> HistoryDates() const;
    // The portfolio at one of HistoryDates (positions numbered from 1);
    // false for any other date.
    bool HistoryPortfolio(uint32_t date, KSPortfolio* out) const;
    // A search hit for any keyword: class and keyword echoed, the keyword in
    // the title; an archive when the keyword's bytes sum to an even number.
    KSSearchResult Search(uint32_t newsClass, const std::string& keyword) const;

    // The shares every code above is taken from: the core shares of the
    // seed's universe (tools/encoders/SeedUniverse.h), which the quote
    // server of the same seed lists in its code table.
    const std::vector<CSeedGoods>& Shares() const;

private:
    // The share of a code (a goods id in decimal, or a six-digit code), or null.
    const CSeedGoods* Share(const std::string& code) const;
    uint32_t Mix(uint32_t a, uint32_t b = 0, uint32_t c = 0) const;
    std::string Sentence(uint32_t key, int parts) const;

    uint32_t m_Seed;
    uint32_t m_LastDay;
    uint32_t m_HostileId = 0;  // the company news item carrying hostile markup; 0: none
    std::map<uint32_t, uint32_t> m_Versions;
    std::map<uint32_t, std::vector<KSNewsTitle>> m_Titles;
};

