/*
 * Builds a reproducible list of goods and computes trading days for them from a seed, a goods id
 * and a day. BuildCore prices a fixed table; the CSeedUniverse constructor cuts it to the wanted
 * count or tops it up through DrawGoods, and keeps the result sorted by id for Find. CSeedDayModel
 * walks daily closes back from one goods' preClose and ties a minute path to each open and close;
 * Aggregate folds that path into bars. Goods beyond the core come from one mt19937 whose calls
 * must keep their order, while the other figures come from SeedHash and can be computed in any
 * order.
 */
#include "tools/encoders/SeedUniverse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "marketdata/GoodsId.h"
#include "platform/Clock.h"

// Each input has its own odd multiplier, so swapping two arguments normally gives another result.
// The shifts and multiplications then carry high bits down into the low ones, which matters
// because the callers reduce the hash with a remainder. The arithmetic is unsigned and wraps at 32
// bits; four zeros hash to 0.
uint32_t SeedHash(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du ^ d * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

namespace {

// The order is relied on in two ways: the enum below holds 1-based positions in it, and BuildCore
// gives entry i the block id 2002001 + i. Inserting a name in the middle would therefore move both
// industries and block ids.
const std::vector<std::string> kIndustries = {"银行", "证券", "保险", "食品饮料", "家用电器", "汽车", "电力设备",
    "房地产", "医药生物", "电子", "机械设备", "化工", "有色金属", "计算机"};

// Industry numbers (1-based) of kIndustries.
enum : int {
    // Starting at 1 leaves 0 for entries that are no shares, which BuildCore tests before it
    // indexes kIndustries with industry - 1.
    kBank = 1,
    kBroker,
    kInsurance,
    kFood,
    kAppliance,
    kCar,
    kPower,
    kProperty,
    kMedicine,
    kElectronics,
    kMachinery,
    kChemicals,
    kMetals,
    kComputers,
};

struct CoreEntry {
    uint32_t id;
    const char* name;
    int industry;    // 0: not a share
    double price;    // yuan or points
};

// Indexes first (the Shanghai composite, which the return curve is drawn
// against, among the first two), then shares of every industry, one goods of
// each other market kind, and the industry blocks.
const CoreEntry kCore[] = {
    {1, "上证指数", 0, 2960},
    {600000, "浦发银行", kBank, 7.2},
    {1399001, "深证成指", 0, 9520},
    {600036, "招商银行", kBank, 32.5},
    {600519, "贵州茅台", kFood, 1720},
    {601318, "中国平安", kInsurance, 45.8},
    {1000002, "万科A", kProperty, 9.8},
    {1000858, "五粮液", kFood, 138},
    {1000651, "格力电器", kAppliance, 33.6},
    {1002594, "比亚迪", kCar, 215},
    {1300750, "宁德时代", kPower, 165},
    {600030, "中信证券", kBroker, 20.5},
    {601398, "工商银行", kBank, 4.9},
    {600276, "恒瑞医药", kMedicine, 42},
    {1000333, "美的集团", kAppliance, 55},
    {600887, "伊利股份", kFood, 27},
    {1002415, "海康威视", kElectronics, 33},
    {600031, "三一重工", kMachinery, 15.6},
    {600309, "万华化学", kChemicals, 82},
    {601899, "紫金矿业", kMetals, 12.4},
    {600570, "恒生电子", kComputers, 26.5},
    {1399006, "创业板指", 0, 1880},
    {300, "沪深300", 0, 3420},
    {510050, "50ETF", 0, 2.65},
    {10107, "国债0107", 0, 100.5},
    {580026, "江铜CWB1", 0, 1.52},
    {3000700, "腾讯控股", 0, 302},
    {5000001, "恒生指数", 0, 16500},
    {4000001, "IF0001", 0, 3450},
};
constexpr int kCoreListed = static_cast<int>(std::size(kCore));
// 29 listed entries and 14 blocks make 43. Only the total is checked here: the place of the last
// share matters too, since kCoreSharesWithin promises all 19 shares within the first 21 entries.
static_assert(kCoreListed + 14 == CSeedUniverse::kCoreSize, "the core lists its goods and the industry blocks");

// Parts of the names of the goods beyond the core.
const char* const kFirst[] = {"华", "中", "东", "金", "海", "天", "长", "新", "国", "恒", "兴", "远", "宏", "泰",
    "信", "鑫", "嘉", "安", "盛", "永", "通", "广", "明", "瑞"};
const struct {
    const char* suffix;
    int industry;
} kSuffixes[] = {{"银行", kBank}, {"证券", kBroker}, {"保险", kInsurance}, {"食品", kFood}, {"酒业", kFood},
    {"电器", kAppliance}, {"汽车", kCar}, {"电气", kPower}, {"能源", kPower}, {"地产", kProperty},
    {"置业", kProperty}, {"医药", kMedicine}, {"药业", kMedicine}, {"生物", kMedicine}, {"电子", kElectronics},
    {"光电", kElectronics}, {"重工", kMachinery}, {"机械", kMachinery}, {"化工", kChemicals}, {"矿业", kMetals},
    {"有色", kMetals}, {"软件", kComputers}, {"信息", kComputers}, {"科技", kComputers}};

// The initial of the syllable of every character the names hold, as the
// names read them (行 of 银行 is hang, 长 of a name's start chang).
const struct {
    const char* character;  // GBK
    char initial;
} kInitials[] = {
    {"一", 'Y'}, {"万", 'W'}, {"三", 'S'}, {"上", 'S'}, {"业", 'Y'}, {"东", 'D'}, {"中", 'Z'}, {"五", 'W'}, {"亚", 'Y'},
    {"产", 'C'}, {"代", 'D'}, {"件", 'J'}, {"份", 'F'}, {"伊", 'Y'}, {"保", 'B'}, {"信", 'X'}, {"债", 'Z'}, {"光", 'G'},
    {"兴", 'X'}, {"创", 'C'}, {"利", 'L'}, {"券", 'Q'}, {"力", 'L'}, {"化", 'H'}, {"医", 'Y'}, {"华", 'H'}, {"发", 'F'},
    {"台", 'T'}, {"品", 'P'}, {"商", 'S'}, {"嘉", 'J'}, {"器", 'Q'}, {"团", 'T'}, {"国", 'G'}, {"地", 'D'}, {"备", 'B'},
    {"天", 'T'}, {"威", 'W'}, {"子", 'Z'}, {"学", 'X'}, {"宁", 'N'}, {"安", 'A'}, {"宏", 'H'}, {"家", 'J'}, {"属", 'S'},
    {"州", 'Z'}, {"工", 'G'}, {"平", 'P'}, {"广", 'G'}, {"康", 'K'}, {"德", 'D'}, {"恒", 'H'}, {"息", 'X'}, {"成", 'C'},
    {"房", 'F'}, {"技", 'J'}, {"招", 'Z'}, {"指", 'Z'}, {"控", 'K'}, {"数", 'S'}, {"料", 'L'}, {"新", 'X'}, {"时", 'S'},
    {"明", 'M'}, {"有", 'Y'}, {"机", 'J'}, {"板", 'B'}, {"格", 'G'}, {"械", 'X'}, {"比", 'B'}, {"气", 'Q'}, {"永", 'Y'},
    {"江", 'J'}, {"汽", 'Q'}, {"沪", 'H'}, {"泰", 'T'}, {"浦", 'P'}, {"海", 'H'}, {"液", 'Y'}, {"深", 'S'}, {"源", 'Y'},
    {"物", 'W'}, {"瑞", 'R'}, {"生", 'S'}, {"用", 'Y'}, {"电", 'D'}, {"的", 'D'}, {"盛", 'S'}, {"矿", 'K'}, {"科", 'K'}, {"算", 'S'},
    {"粮", 'L'}, {"紫", 'Z'}, {"置", 'Z'}, {"美", 'M'}, {"股", 'G'}, {"能", 'N'}, {"腾", 'T'}, {"色", 'S'}, {"茅", 'M'},
    {"药", 'Y'}, {"行", 'H'}, {"视", 'S'}, {"计", 'J'}, {"讯", 'X'}, {"设", 'S'}, {"证", 'Z'}, {"贵", 'G'}, {"车", 'C'},
    {"软", 'R'}, {"远", 'Y'}, {"迪", 'D'}, {"通", 'T'}, {"酒", 'J'}, {"重", 'Z'}, {"金", 'J'}, {"鑫", 'X'}, {"铜", 'T'},
    {"银", 'Y'}, {"长", 'C'}, {"险", 'X'}, {"集", 'J'}, {"食", 'S'}, {"饮", 'Y'}
};

// Walks GBK text by whole characters. A byte below 0x80 is kept in upper case; any other byte is
// taken together with the one after it and looked up in kInitials. So 江铜CWB1 gives JTCWB1. A
// character without an entry adds nothing to the result, so a new name needs its characters listed
// there.
std::string LatinName(const std::string& gbk)
{
    std::string out;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out += static_cast<char>(std::toupper(c));
            continue;
        }
        // A lead byte at the very end has no partner, so the name ends here.
        if (i + 1 >= gbk.size())
            break;
        // The increment here and the one in the loop step over both bytes. The second byte of a
        // GBK character can itself be below 0x80 and must not be read as a Latin letter.
        const std::string character = gbk.substr(i++, 2);
        for (const auto& e : kInitials)
            if (character == e.character) {
                out += e.initial;
                break;
            }
    }
    return out;
}

// Rounds to tens by dividing before llround and multiplying after it: 32.5 yuan becomes 3250 * 10
// = 32500, and 3450 points of a futures id become 3450 * 10 = 34500. The floor of 10 keeps a tiny
// price from becoming 0.
uint32_t Stored(double price, uint32_t id)
{
    const double unit = IsFuturesID(id) ? 10.0 : 1000.0;
    const auto v = static_cast<uint32_t>(std::llround(price * unit / 10.0)) * 10u;
    return std::max<uint32_t>(v, 10);
}

// The core's price moved by up to 4 % by the seed.
double Jitter(uint32_t seed, uint32_t id, double price)
{
    // The remainder runs from 0 to 800, so the factor runs from 0.96 to 1.04 in steps of 0.0001.
    // The third argument, 1, keeps this draw apart from the volume draw of CSeedDayModel, which
    // passes 2.
    return price * (1.0 + (static_cast<double>(SeedHash(seed, id, 1, 0) % 801) - 400.0) / 10000.0);
}

std::string Pick2(std::mt19937& rng)
{
    // Two characters take four GBK bytes, which leaves four of the eight bytes of a name for the
    // suffix the caller adds. The same character may be drawn twice.
    return std::string(kFirst[rng() % std::size(kFirst)]) + kFirst[rng() % std::size(kFirst)];
}

// One goods beyond the core, seeded; id 0 when the draw hit nothing new.
CSeedGoods DrawGoods(std::mt19937& rng)
{
    CSeedGoods g;
    // Out of 100: 70 shares, 8 funds, 8 bonds, 2 warrants, 8 Hong Kong goods, 2 Shenzhen indexes
    // and 2 index futures. The branches use different numbers of draws, so adding one anywhere
    // changes every later goods of the same seed. An id may repeat an earlier one; the
    // constructor's emplace then drops it.
    const uint32_t kind = rng() % 100;
    auto uniform = [&rng](double lo, double hi) { return lo + (hi - lo) * (rng() % 10001) / 10000.0; };
    if (kind < 70) {  // shares: Shanghai, Shenzhen main board, ChiNext
        const uint32_t board = rng() % 10;
        // The ranges are 600000 to 604999, 1000001 to 1003999 and 1300001 to 1300999, chosen with
        // weights 4, 4 and 2.
        g.id = board < 4 ? 600000 + rng() % 5000 : board < 8 ? 1000001 + rng() % 3999 : 1300001 + rng() % 999;
        const auto& s = kSuffixes[rng() % std::size(kSuffixes)];
        g.name = Pick2(rng) + s.suffix;
        g.industry = kIndustries[static_cast<std::size_t>(s.industry - 1)];
        // Uniform in the logarithm, so cheap shares are commoner than dear ones: the middle of the
        // draw is the square root of 5 * 90, about 21 yuan.
        g.preClose = Stored(std::exp(uniform(std::log(5.0), std::log(90.0))), g.id);
    } else if (kind < 78) {  // funds
        g.id = 510000 + rng() % 9999;
        g.name = Pick2(rng) + "ETF";
        g.preClose = Stored(uniform(0.8, 4.5), g.id);
    } else if (kind < 86) {  // bonds
        g.id = 10000 + rng() % 9000;
        // The 9000 possible ids are consecutive, so each one has its own remainder and its own
        // four-digit number: id 10107 leaves 1107 and is named 国债2107.
        g.name = "国债" + std::to_string(1000 + g.id % 9000);
        g.preClose = Stored(uniform(97, 104), g.id);
    } else if (kind < 88) {  // warrants
        g.id = 580000 + rng() % 9999;
        g.name = Pick2(rng) + "CWB" + std::to_string(rng() % 10);
        g.preClose = Stored(uniform(0.5, 6), g.id);
    } else if (kind < 96) {  // Hong Kong
        g.id = 3000001 + rng() % 9998;
        g.name = Pick2(rng) + "控股";
        g.preClose = Stored(uniform(2, 400), g.id);
    } else if (kind < 98) {  // Shenzhen indexes
        g.id = 1399002 + rng() % 997;
        g.name = Pick2(rng) + "指数";
        g.preClose = Stored(uniform(800, 12000), g.id);
    } else {  // index futures
        g.id = 4000002 + rng() % 98;
        g.name = "IF" + std::to_string(1000 + g.id % 1000);
        g.preClose = Stored(uniform(2500, 5000), g.id);
    }
    g.latin = LatinName(g.name);
    return g;
}

std::vector<CSeedGoods> BuildCore(uint32_t seed)
{
    // The table order must survive, because the constructor cuts the list from its end and
    // CoreShares hands out the shares in this order.
    std::vector<CSeedGoods> core;
    for (const CoreEntry& e : kCore) {
        CSeedGoods g;
        g.id = e.id;
        g.name = e.name;
        if (e.industry > 0)
            g.industry = kIndustries[static_cast<std::size_t>(e.industry - 1)];
        g.preClose = Stored(Jitter(seed, e.id, e.price), e.id);
        g.latin = LatinName(g.name);
        core.push_back(std::move(g));
    }
    // The industry blocks, named by their industry.
    for (std::size_t i = 0; i < kIndustries.size(); ++i) {
        CSeedGoods g;
        g.id = 2002001u + static_cast<uint32_t>(i);
        g.name = kIndustries[i];
        g.latin = LatinName(g.name);
        // Base prices rise by 150 from block to block, 900 for the first and 2850 for the last,
        // before the jitter. The industry field stays empty, which keeps blocks out of CoreShares.
        g.preClose = Stored(Jitter(seed, g.id, 900.0 + 150.0 * static_cast<double>(i)), g.id);
        core.push_back(std::move(g));
    }
    return core;
}

}  // namespace

uint32_t SeedMinuteTime(int k)
{
    // Counts in minutes since midnight and only then splits into hour and minute: k = 28 is minute
    // 599, or 959, and k = 29 is minute 600, or 1000.
    const int minute = k < 120 ? 9 * 60 + 31 + k : 13 * 60 + 1 + (k - 120);
    return static_cast<uint32_t>(minute / 60 * 100 + minute % 60);
}

uint32_t KSTradingDayBefore(uint32_t date, int back)
{
    int64_t days = DaysFromCivil(date / 10000, static_cast<int>(date / 100 % 100), static_cast<int>(date % 100));
    // 1970-01-01 was a Thursday: weekday 0 is Monday.
    auto weekday = [](int64_t d) { return static_cast<int>(((d % 7) + 7 + 3) % 7); };
    // A weekend start moves to Friday before any counting, so back = 1 from a Sunday gives
    // Thursday. Public holidays count as trading days, and a negative back acts like 0.
    while (weekday(days) >= 5)
        --days;
    for (int i = 0; i < back; ++i) {
        --days;
        while (weekday(days) >= 5)
            --days;
    }
    return CivilFromDays(days);
}

uint32_t SeedTodaysTradingDate()
{
    const TSystemTime now = GetLocalTime();
    return KSTradingDayBefore(static_cast<uint32_t>(now.wYear * 10000 + now.wMonth * 100 + now.wDay), 0);
}

int SeedSessionSecondsNow()
{
    const TSystemTime now = GetLocalTime();
    const int second = now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
    const int morning = 9 * 3600 + 30 * 60, noon = 11 * 3600 + 30 * 60, afternoon = 13 * 3600, close = 15 * 3600;
    if (second < morning || second > close)
        return -1;
    if (second <= noon)
        return second - morning;
    // The midday break stays at 7200 because the difference is held at 0 until 13:00. At 14:00 the
    // result is 7200 + 3600 = 10800, and at 15:00:00 exactly it is still 14400.
    return 7200 + std::max(0, second - afternoon);
}

int64_t SeedAmount(uint32_t id, int64_t volume, uint32_t stored)
{
    // Two contracts at 34500 tenths come to 69000 / 10 = 6900 units; 100 shares at 32500 come to
    // 3250000 thousandths. Stored prices are multiples of 10, so the division leaves no remainder.
    return IsFuturesID(id) ? volume * stored / 10 : volume * stored;
}

uint32_t SeedWireFactor(uint32_t id) { return static_cast<uint32_t>(GetWirePriceFactor(id)); }

CSeedUniverse::CSeedUniverse(uint32_t seed, int count)
{
    const std::size_t want = static_cast<std::size_t>(std::max(count, 0));
    std::vector<CSeedGoods> core = BuildCore(seed);
    // Core goods are dropped from the end, before sorting by id, so a small universe keeps the
    // first entries of the table. A negative count gives an empty universe.
    if (core.size() > want)
        core.resize(want);
    std::map<uint32_t, CSeedGoods> goods;
    for (auto& g : core)
        goods.emplace(g.id, std::move(g));
    // The generator starts afresh from the seed, so a larger count with the same seed contains
    // every goods of a smaller one.
    std::mt19937 rng(seed);
    // Bounded by the codes there are.
    for (std::size_t round = 0; goods.size() < want && round < want * 20 + 100; ++round) {
        CSeedGoods g = DrawGoods(rng);
        // emplace leaves an existing entry alone, so a core goods wins over a drawn one with its
        // id. The limit on rounds can end the loop early, and the universe then holds fewer goods
        // than asked for.
        goods.emplace(g.id, std::move(g));
    }
    m_Goods.reserve(goods.size());
    for (auto& [id, g] : goods)
        m_Goods.push_back(std::move(g));
}

const CSeedGoods* CSeedUniverse::Find(uint32_t id) const
{
    // Relies on the ascending order the constructor took over from the map. The pointer refers
    // into m_Goods and lives no longer than the universe.
    const auto it = std::lower_bound(
        m_Goods.begin(), m_Goods.end(), id, [](const CSeedGoods& g, uint32_t v) { return g.id < v; });
    return it != m_Goods.end() && it->id == id ? &*it : nullptr;
}

const std::vector<CSeedGoods>& CSeedUniverse::CoreShares(uint32_t seed)
{
    // One list per seed; the servers of a process share one seed or two.
    static std::mutex guard;
    // References stay valid after the lock is released: map nodes do not move when another seed is
    // added, and a list is filled once under the lock and not changed again.
    static std::map<uint32_t, std::vector<CSeedGoods>> lists;
    std::lock_guard<std::mutex> hold(guard);
    auto& list = lists[seed];
    if (list.empty())
        for (CSeedGoods& g : BuildCore(seed))
            if (!g.industry.empty())
                list.push_back(std::move(g));
    return list;
}

const CSeedGoods* CSeedUniverse::FindCoreShare(uint32_t seed, uint32_t id)
{
    for (const CSeedGoods& g : CoreShares(seed))
        if (g.id == id)
            return &g;
    return nullptr;
}

const std::vector<std::string>& CSeedUniverse::Industries() { return kIndustries; }

// ---- the trading day ----

CSeedDayModel::CSeedDayModel(uint32_t seed, const CSeedGoods& goods, uint32_t tradeDate)
    : m_Seed(seed), m_Goods(goods), m_TradeDate(tradeDate)
{
    const bool index = IsIndexID(goods.id) || GoodsMarket(goods.id) == 2;
    const bool bond = IsBondID(goods.id);
    m_DayMove = bond ? 0.002 : index ? 0.009 : 0.018;
    m_Volume =
        bond ? 2000 : index ? 20000000 : 20000 + static_cast<int64_t>(SeedHash(seed, goods.id, 2, 0) % 200) * 1000;
    // The closes before the trading date, walked back from the previous close.
    m_Closes.resize(kDays + 1);
    m_Closes[0] = goods.preClose;
    for (int b = 1; b <= kDays; ++b) {
        const double r = std::clamp(Noise(3, static_cast<uint32_t>(b), 0) * m_DayMove, -0.095, 0.095);
        // Division, because r is the move that leads from the older close to the newer one: with
        // 10000 known and r = 0.02 the day before closed at 9803.9, rounded to 9800. The clamp
        // keeps closes inside the ten per cent limits of Path; at the present day moves it does
        // not bite, as 3 * 0.018 is 0.054.
        m_Closes[static_cast<std::size_t>(b)] = Round(m_Closes[static_cast<std::size_t>(b - 1)] / (1.0 + r));
    }
    const double r = std::clamp(Noise(3, 0, 0) * m_DayMove, -0.095, 0.095);
    m_TodayClose = Round(goods.preClose * (1.0 + r));
}

double CSeedDayModel::Noise(uint32_t a, uint32_t b, uint32_t c) const
{
    // Roughly normal, unit spread: the sum of three uniforms.
    double sum = 0;
    // Each term lies between -1 and 1, so the result never leaves -3 to 3. Multiplying a by 7919
    // keeps the purposes apart as long as b stays below 7919, and c * 3 + i gives every c three
    // inputs of its own.
    for (uint32_t i = 0; i < 3; ++i)
        sum += static_cast<double>(SeedHash(m_Seed, m_Goods.id, a * 7919u + b, c * 3u + i) % 20001) / 10000.0 - 1.0;
    return sum;
}

uint32_t CSeedDayModel::Round(double stored) const
{
    return std::max<uint32_t>(10, static_cast<uint32_t>(std::llround(stored / 10.0)) * 10u);
}

uint32_t CSeedDayModel::Close(int back) const
{
    if (back <= 0)
        return m_TodayClose;
    // m_Closes starts with the previous close, hence back - 1. Days further back than the list
    // share its oldest close.
    return m_Closes[static_cast<std::size_t>(std::min(back - 1, kDays))];
}

uint32_t CSeedDayModel::Open(int back) const
{
    // At index back stands the close of the day before that day, preClose for back 0, so the open
    // is a gap of at most 3 % from it.
    const uint32_t before = m_Closes[static_cast<std::size_t>(std::clamp(back, 0, kDays))];
    const double gap = std::clamp(Noise(4, static_cast<uint32_t>(back), 0) * m_DayMove / 5.0, -0.03, 0.03);
    return Round(before * (1.0 + gap));
}

CSeedMinutePath CSeedDayModel::Path(int back) const
{
    // A walk from the open tied down at the close: each minute's move minus
    // its share of where the free walk ended, plus its share of the day's
    // move.
    const double open = Open(back);
    const double close = Close(back);
    const double before = m_Closes[static_cast<std::size_t>(std::clamp(back, 0, kDays))];
    // Spread over 240 independent minutes, this step gives the free walk a typical end distance of
    // m_DayMove times the open.
    const double step = m_DayMove / std::sqrt(static_cast<double>(kSeedDayMinutes)) * open;
    std::array<double, kSeedDayMinutes> walk{};
    double w = 0;
    for (int k = 0; k < kSeedDayMinutes; ++k) {
        w += Noise(5, static_cast<uint32_t>(back), static_cast<uint32_t>(k)) * step;
        walk[static_cast<std::size_t>(k)] = w;
    }
    CSeedMinutePath path{};
    for (int k = 0; k < kSeedDayMinutes; ++k) {
        const double t = (k + 1) / static_cast<double>(kSeedDayMinutes);
        double p = open + (close - open) * t + walk[static_cast<std::size_t>(k)] - walk.back() * t;
        // Within the day's limits.
        p = std::clamp(p, before * 0.9 + 10, before * 1.1 - 10);
        auto& m = path[static_cast<std::size_t>(k)];
        // The last minute takes the day's close itself, so rounding or the clamp cannot part the
        // path from the daily closes.
        m.close = k == kSeedDayMinutes - 1 ? static_cast<uint32_t>(close) : Round(p);
        // Busy at the open and the close, quiet at noon.
        const double shape = 0.6 + 1.6 * std::pow(2.0 * t - 1.0, 2.0);
        const double jiggle =
            0.5 + (SeedHash(m_Seed, m_Goods.id, 6, static_cast<uint32_t>(back * 1000 + k)) % 1001) / 1000.0;
        // shape is about 2.2 at both ends of the day and 0.6 in the middle, jiggle lies between
        // 0.5 and 1.5. The volume is cut down to whole hundreds and is never less than one
        // hundred.
        m.volume = std::max<int64_t>(100, static_cast<int64_t>(static_cast<double>(m_Volume) * shape * jiggle) / 100 * 100);
    }
    return path;
}

namespace {

CSeedBar Aggregate(uint32_t id, uint32_t date, uint32_t open, const CSeedMinutePath& path, int minutes)
{
    CSeedBar bar;
    bar.date = date;
    bar.open = bar.high = bar.low = bar.close = open;
    for (int k = 0; k < minutes; ++k) {
        const CSeedMinute& m = path[static_cast<std::size_t>(k)];
        bar.high = std::max(bar.high, m.close);
        bar.low = std::min(bar.low, m.close);
        // bar.close still holds the price of the minute before, or the open at first, so this must
        // come before the next line. From open 10000, a minute of 300 ending at 10010 adds 300 and
        // a level minute of 500 after it adds 250.
        bar.outerVolume += SeedOuterVolume(m.volume, bar.close, m.close);
        bar.close = m.close;
        bar.volume += m.volume;
        bar.amount += SeedAmount(id, m.volume, m.close);
    }
    return bar;
}

}  // namespace

int64_t SeedOuterVolume(int64_t volume, uint32_t before, uint32_t after)
{
    if (after > before)
        return volume;
    if (after < before)
        return 0;
    return volume / 2;
}

CSeedBar CSeedDayModel::Day(int back) const
{
    return Aggregate(m_Goods.id, KSTradingDayBefore(m_TradeDate, back), Open(back), Path(back), kSeedDayMinutes);
}

CSeedBar CSeedDayModel::DaySoFar(int minutes) const
{
    // Uses the same open and path as Day(0), so the bar grows into the full day's bar at 240
    // minutes. With 0 minutes it is flat at the open with no volume.
    return Aggregate(m_Goods.id, m_TradeDate, Open(0), Path(0), std::clamp(minutes, 0, kSeedDayMinutes));
}

std::vector<CSeedBar> CSeedDayModel::Days(int count, int minutesToday) const
{
    std::vector<CSeedBar> out;
    count = std::clamp(count, 0, kDays + 1);
    // With count 3 this adds the days 2 and 1 back, and today's partial bar follows. Each bar
    // computes its whole minute path anew, so long histories cost time.
    for (int back = count - 1; back >= 1; --back)
        out.push_back(Day(back));
    if (count > 0)
        out.push_back(DaySoFar(minutesToday));
    return out;
}
