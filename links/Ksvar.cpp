/*
 * Keeps the records that the reply parsers fill and other code reads: news titles, stock news,
 * recommendations, portfolios, the return curve and a list of goods ids. Each list has a guard of
 * its own, except that the history dates share the one of the history portfolios. Bulk writers
 * build their records first and take the write hold only to splice or swap them in. Readers copy
 * under a read hold, so nothing they get points into the store.
 */
#include "links/Ksvar.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

CKSVar KSVar;

namespace {

template <typename T> std::vector<std::unique_ptr<T>> Own(std::vector<T>&& records)
{
    std::vector<std::unique_ptr<T>> out;
    out.reserve(records.size());
    for (T& r : records)
        out.push_back(std::make_unique<T>(std::move(r)));
    return out;
}

template <typename T> std::vector<T> CopyAll(CWRGuard& guard, const std::vector<std::unique_ptr<T>>& list)
{
    CWRGuard::ReadHolder hold(guard);
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto& p : list)
        out.push_back(*p);
    return out;
}

// Replaces list with the already built records under one write hold; the
// old records are freed after the hold, so readers wait only for a swap.
template <typename T>
void SwapIn(CWRGuard& guard, std::vector<std::unique_ptr<T>>& list, std::vector<std::unique_ptr<T>> fresh)
{
    {
        CWRGuard::WriteHolder hold(guard);
        list.swap(fresh);
    }
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The stock-news match as a key: two items match exactly when the key of the
// given code equals the key of the held code trimmed (StockNewsCodeMatches).
// Four bytes of id, then the code with its ASCII letters folded.
std::string StockNewsKey(uint32_t id, std::string_view code)
{
    // The id takes a fixed four bytes, high byte first, so id and code cannot run together: id 258
    // with code sz000001 gives 0, 0, 1, 2 and then SZ000001, 12 bytes in all.
    std::string key(4 + code.size(), '\0');
    key[0] = static_cast<char>(id >> 24);
    key[1] = static_cast<char>(id >> 16);
    key[2] = static_cast<char>(id >> 8);
    key[3] = static_cast<char>(id);
    for (std::size_t i = 0; i < code.size(); ++i)
        key[4 + i] = FoldAscii(code[i]);
    return key;
}

// The key of a held item: its code trimmed as AnsiString::Trim trims.
std::string HeldStockNewsKey(const CLSStockNewsData& item)
{
    std::string_view code = item.code.view();
    // Without the cast a byte of 0x80 or more is negative where char is signed and would be
    // trimmed as a blank.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!code.empty() && blank(code.front()))
        code.remove_prefix(1);
    while (!code.empty() && blank(code.back()))
        code.remove_suffix(1);
    return StockNewsKey(item.id, code);
}

// The keys of a reply's items, each with the last item that gives it: an
// open-addressed table of item numbers, so a merge allocates two blocks for
// it instead of a node per item.
class GivenKeys {
public:
    explicit GivenKeys(const std::vector<CLSStockNewsData>& items)
    {
        m_Keys.reserve(items.size());
        for (const CLSStockNewsData& item : items)
            m_Keys.push_back(StockNewsKey(item.id, item.code.view()));
        // Doubling from 16 keeps the size a power of two, which the mask in Find needs, and leaves
        // at least half the slots empty, which ends its search: 100 items give 256 slots, since
        // 128 is below 200.
        std::size_t slots = 16;
        while (slots < 2 * items.size())
            slots *= 2;
        m_Slots.assign(slots, 0);
        // Going upwards, a repeated key finds the slot it already has and overwrites the number
        // there, so the last item wins.
        for (std::size_t i = 0; i < m_Keys.size(); ++i)
            m_Slots[Find(m_Keys[i])] = static_cast<uint32_t>(i + 1);
    }
    bool empty() const { return m_Keys.empty(); }
    // The number of the last item giving key; -1 when none does.
    long Last(const std::string& key) const { return static_cast<long>(m_Slots[Find(key)]) - 1; }

private:
    // The slot holding key, or the empty slot where it would go.
    std::size_t Find(const std::string& key) const
    {
        // With 256 slots the mask is 255 and the step wraps from 255 to 0. No key is ever removed,
        // so the first empty slot proves that key is absent.
        const std::size_t mask = m_Slots.size() - 1;
        std::size_t at = std::hash<std::string>()(key) & mask;
        while (m_Slots[at] != 0 && m_Keys[m_Slots[at] - 1] != key)
            at = (at + 1) & mask;
        return at;
    }

    std::vector<std::string> m_Keys;  // of item i
    std::vector<uint32_t> m_Slots;    // item number + 1; 0 for an empty slot
};

}  // namespace

CKSVar::CKSVar() = default;
CKSVar::~CKSVar() = default;

bool CKSVar::CodeEqualsIgnoreCase(const AnsiString& a, const AnsiString& b)
{
    const std::string& x = a.str();
    const std::string& y = b.str();
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (FoldAscii(x[i]) != FoldAscii(y[i]))
            return false;
    return true;
}

// Only the held code is trimmed; given is compared as it stands and must come without blanks at
// its ends to match. The stock-news keys follow the same rule and have to change together with
// this one.
bool CKSVar::StockNewsCodeMatches(const AnsiString& code, const AnsiString& given)
{
    return CodeEqualsIgnoreCase(code.Trim(), given);
}

// ---- held codes ----

bool CKSVar::HasCode(uint32_t goodsId) const
{
    CWRGuard::ReadHolder hold(m_CodesGuard);
    return std::find(m_Codes.begin(), m_Codes.end(), goodsId) != m_Codes.end();
}

std::vector<AnsiString> CKSVar::GetCodes() const
{
    CWRGuard::ReadHolder hold(m_CodesGuard);
    std::vector<AnsiString> out;
    out.reserve(m_Codes.size());
    for (uint32_t id : m_Codes)
        out.push_back(AnsiString::FromInt(id));
    return out;
}

void CKSVar::AddCode(uint32_t goodsId)
{
    if (HasCode(goodsId))
        return;
    CWRGuard::WriteHolder hold(m_CodesGuard);
    m_Codes.push_back(goodsId);
}

void CKSVar::RemoveCode(uint32_t goodsId)
{
    CWRGuard::WriteHolder hold(m_CodesGuard);
    std::erase(m_Codes, goodsId);
}

void CKSVar::ClearCodes()
{
    CWRGuard::WriteHolder hold(m_CodesGuard);
    m_Codes.clear();
}

int CKSVar::GetCodeCount() const
{
    CWRGuard::ReadHolder hold(m_CodesGuard);
    return static_cast<int>(m_Codes.size());
}

// ---- class versions ----

int CKSVar::NewsVersionSlot(uint32_t newsClass)
{
    // The position in kNewsClasses is also the index into m_nNewsVersion, so the two arrays must
    // keep the same order.
    for (int i = 0; i < kNewsClassSlots; ++i)
        if (kNewsClasses[i] == newsClass)
            return i;
    return -1;
}

uint32_t CKSVar::GetNewsVersion(uint32_t newsClass) const
{
    // A class without a slot reads as version 0, and SetNewsVersion ignores it without a sign to
    // the caller.
    const int slot = NewsVersionSlot(newsClass);
    return slot < 0 ? 0 : m_nNewsVersion[slot].load();
}

void CKSVar::SetNewsVersion(uint32_t newsClass, uint32_t version)
{
    const int slot = NewsVersionSlot(newsClass);
    if (slot >= 0)
        m_nNewsVersion[slot] = version;
}

// ---- news titles ----

void CKSVar::ReplaceNewsTitles(uint32_t newsClass, std::vector<CLSNewsTitlesData> titles)
{
    auto fresh = Own(std::move(titles));
    // The class given here overrides the one in each record. Lookups and the next replacement go
    // by it, so a record left with another class would be missed by both.
    for (auto& t : fresh)
        t->newsClass = static_cast<int32_t>(newsClass);
    // Declared outside the hold so that the old titles are freed after the guard is released.
    std::vector<std::unique_ptr<CLSNewsTitlesData>> removed;
    {
        CWRGuard::WriteHolder hold(m_NewsGuard);
        // Other classes move to the front in their old order, this class's titles behind them.
        // Held classes 1, 2, 1, 3 with class 1 replaced become 2, 3 and then the new titles; an
        // empty list just removes the class.
        auto keep = std::stable_partition(m_NewsTitles.begin(), m_NewsTitles.end(),
            [newsClass](const auto& p) { return p->newsClass != static_cast<int32_t>(newsClass); });
        removed.insert(removed.end(), std::make_move_iterator(keep), std::make_move_iterator(m_NewsTitles.end()));
        m_NewsTitles.erase(keep, m_NewsTitles.end());
        for (auto& t : fresh)
            m_NewsTitles.push_back(std::move(t));
    }
}

int CKSVar::UpdateNewsDetail(uint32_t newsClass, uint32_t id, const AnsiString& content, const AnsiString& secondText,
    const AnsiString& date, uint32_t number, int32_t flag, uint8_t hasArchive)
{
    // The index returned is that of the first match and holds only until the list next changes; -1
    // means the title is not held, for instance because a newer list replaced it.
    CWRGuard::WriteHolder hold(m_NewsGuard);
    for (std::size_t i = 0; i < m_NewsTitles.size(); ++i) {
        CLSNewsTitlesData& t = *m_NewsTitles[i];
        if (t.newsClass != static_cast<int32_t>(newsClass) || t.id != id)
            continue;
        t.flag = flag;
        t.content = content;
        t.secondText = secondText;
        t.date = date;
        t.number = number;
        t.hasArchive = hasArchive;
        return static_cast<int>(i);
    }
    return -1;
}

std::optional<CLSNewsTitlesData> CKSVar::FindNewsTitle(uint32_t newsClass, uint32_t id) const
{
    CWRGuard::ReadHolder hold(m_NewsGuard);
    for (const auto& t : m_NewsTitles)
        if (t->newsClass == static_cast<int32_t>(newsClass) && t->id == id)
            return *t;
    return std::nullopt;
}

std::vector<CLSNewsTitlesData> CKSVar::GetNewsTitles(uint32_t newsClass, bool firstOnly) const
{
    CWRGuard::ReadHolder hold(m_NewsGuard);
    std::vector<CLSNewsTitlesData> out;
    for (const auto& t : m_NewsTitles) {
        if (t->newsClass != static_cast<int32_t>(newsClass))
            continue;
        out.push_back(*t);
        if (firstOnly)
            break;
    }
    return out;
}

int CKSVar::GetNewsTitleCount() const
{
    CWRGuard::ReadHolder hold(m_NewsGuard);
    return static_cast<int>(m_NewsTitles.size());
}

// ---- stock news ----

void CKSVar::MergeStockNews(std::vector<CLSStockNewsData> items)
{
    // Item by item, each removes the held items it matches and is appended.
    // So a held item goes when any new item matches it, and a new item goes
    // when a later one of the same reply matches it; the rest keep their
    // order, held items first. Both are decided by key, in one pass each.
    const GivenKeys given(items);
    std::vector<std::unique_ptr<CLSStockNewsData>> fresh;
    fresh.reserve(items.size());
    // An item stays unless a later one matches it, that is, unless Last is above its own number:
    // with items 0 and 2 alike, Last is 2, so item 0 is dropped and item 2 kept. The keys in given
    // are copies, so moving the records out does not disturb them.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (given.Last(HeldStockNewsKey(items[i])) <= static_cast<long>(i))
            fresh.push_back(std::make_unique<CLSStockNewsData>(std::move(items[i])));

    std::vector<std::unique_ptr<CLSStockNewsData>> removed;
    {
        CWRGuard::WriteHolder hold(m_StockNewsGuard);
        if (!given.empty()) {
            std::size_t kept = 0;
            // Closes the gaps in place, kept being the next free place. With four held items and
            // the second one matched, the first stays, the third and fourth move to places 1 and
            // 2, and kept ends at 3.
            for (std::size_t i = 0; i < m_StockNews.size(); ++i) {
                if (given.Last(HeldStockNewsKey(*m_StockNews[i])) >= 0)
                    removed.push_back(std::move(m_StockNews[i]));
                else if (kept++ != i)
                    m_StockNews[kept - 1] = std::move(m_StockNews[i]);
            }
            // Places past kept hold only null pointers after the moves; left in, they would be
            // dereferenced by the next reader.
            m_StockNews.resize(kept);
        }
        m_StockNews.reserve(m_StockNews.size() + fresh.size());
        for (auto& item : fresh)
            m_StockNews.push_back(std::move(item));
    }
}

void CKSVar::RemoveStockNews(const AnsiString& code, uint32_t id)
{
    CWRGuard::WriteHolder hold(m_StockNewsGuard);
    std::erase_if(m_StockNews, [&](const auto& p) { return p->id == id && StockNewsCodeMatches(p->code, code); });
}

int CKSVar::UpdateStockNewsDetail(
    const AnsiString& code, uint32_t id, const AnsiString& content, const AnsiString& date)
{
    CWRGuard::WriteHolder hold(m_StockNewsGuard);
    for (std::size_t i = 0; i < m_StockNews.size(); ++i) {
        CLSStockNewsData& s = *m_StockNews[i];
        if (s.id == id && StockNewsCodeMatches(s.code, code)) {
            s.content = content;
            s.date = date;
            return static_cast<int>(i);
        }
    }
    return -1;
}

AnsiString CKSVar::GetStockNewsTitles(const AnsiString& code) const
{
    CWRGuard::ReadHolder hold(m_StockNewsGuard);
    // The titles are joined in list order with nothing between them; no match gives an empty text.
    AnsiString out;
    for (const auto& s : m_StockNews)
        if (StockNewsCodeMatches(s->code, code))
            out += s->title;
    return out;
}

std::vector<CLSStockNewsData> CKSVar::GetStockNews() const { return CopyAll(m_StockNewsGuard, m_StockNews); }

// ---- the other lists ----

void CKSVar::ReplaceDayRecommended(std::vector<CLSRecommendedData> records)
{
    // Own finishes before SwapIn is entered, so the allocations happen outside the hold; the other
    // functions here that call SwapIn do the same.
    SwapIn(m_DayRecommendedGuard, m_DayRecommended, Own(std::move(records)));
}

void CKSVar::ReplaceStockRecommended(std::vector<CLSRecommendedData> records)
{
    SwapIn(m_StockRecommendedGuard, m_StockRecommended, Own(std::move(records)));
}

void CKSVar::ReplacePortfolios(std::vector<CLSTzzhData> records)
{
    SwapIn(m_PortfoliosGuard, m_Portfolios, Own(std::move(records)));
}

void CKSVar::ReplaceReturnCurve(std::vector<CLSSYChartData> records)
{
    SwapIn(m_ReturnCurveGuard, m_ReturnCurve, Own(std::move(records)));
}

void CKSVar::ReplaceHisPortfolios(std::vector<CLSTzzhData> records)
{
    SwapIn(m_HisPortfoliosGuard, m_HisPortfolios, Own(std::move(records)));
}

void CKSVar::SetHisDates(std::vector<uint32_t> dates)
{
    // This guard also covers the history portfolios. The old dates end up in the parameter, which
    // is destroyed after hold, so they are freed with the guard released.
    CWRGuard::WriteHolder hold(m_HisPortfoliosGuard);
    m_HisDates.swap(dates);
}

std::vector<CLSRecommendedData> CKSVar::GetDayRecommended() const
{
    return CopyAll(m_DayRecommendedGuard, m_DayRecommended);
}

std::vector<CLSRecommendedData> CKSVar::GetStockRecommended() const
{
    return CopyAll(m_StockRecommendedGuard, m_StockRecommended);
}

std::vector<CLSTzzhData> CKSVar::GetPortfolios() const { return CopyAll(m_PortfoliosGuard, m_Portfolios); }

std::vector<CLSSYChartData> CKSVar::GetReturnCurve() const { return CopyAll(m_ReturnCurveGuard, m_ReturnCurve); }

std::vector<CLSTzzhData> CKSVar::GetHisPortfolios() const { return CopyAll(m_HisPortfoliosGuard, m_HisPortfolios); }

std::vector<uint32_t> CKSVar::GetHisDates() const
{
    CWRGuard::ReadHolder hold(m_HisPortfoliosGuard);
    return m_HisDates;
}

std::vector<AnsiString> CKSVar::GetRecommendedCodes() const
{
    std::vector<AnsiString> codes;
    {
        CWRGuard::ReadHolder hold(m_DayRecommendedGuard);
        for (const auto& r : m_DayRecommended)
            codes.push_back(r->code);
    }
    // Only copies are touched from here on, so no hold is needed. unique drops equal neighbours
    // only and therefore relies on the sort; the empty code that 3105 stores for the whole market
    // stays in as one entry.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

void CKSVar::GetRecommendedCodes(std::vector<AnsiString>& codes) const
{
    // Appended without a check against what codes already holds, so the same code can then appear
    // twice.
    const std::vector<AnsiString> mine = GetRecommendedCodes();
    codes.insert(codes.end(), mine.begin(), mine.end());
}
