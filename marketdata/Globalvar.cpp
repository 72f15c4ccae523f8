#include "marketdata/Globalvar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

#include "marketdata/CData.h"
#include "marketdata/CMyThreadStatDay.h"
#include "marketdata/GoodsFieldText.h"
#include "marketdata/GoodsId.h"
#include "marketdata/HoldingCarry.h"
#include "marketdata/ModelFiles.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"

namespace {

std::atomic<CGlobalVar*> g_pGlobalVar{nullptr};

using ReadSide = CWRGuard::ReadHolder;
using WriteSide = CWRGuard::WriteHolder;

// The working folders, in the order they are made.
constexpr const char* kWorkingFolders[] = {
    "log",
    "data",
    "skin",
    "tmp",
    "data/day",
    "data/week",
    "data/month",
    "data/quarter",
    "data/half",
    "data/year",
    "data/minute",
    "data/min1",
    "data/min5",
    "data/min15",
    "data/min30",
    "data/min60",
};

// The character list is a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxHanziListBytes = 4u << 20;

const char* IntradayName(int16_t period)
{
    switch (period) {
    case 5:
        return "min5";
    case 15:
        return "min15";
    case 30:
        return "min30";
    case 60:
        return "min60";
    default:
        return "min1";
    }
}

const char* DayName(int16_t period)
{
    switch (period) {
    case 2:
        return "week";
    case 3:
        return "month";
    case 4:
        return "quarter";
    case 5:
        return "half";
    case 6:
        return "year";
    default:
        return "day";
    }
}

}  // namespace

// ---- MulitDayData ----

MulitDayData::~MulitDayData() { ReleaseData(); }

void MulitDayData::ReleaseData()
{
    CData* obj = m_pData;
    m_pData = nullptr;
    if (obj)
        obj->Release();
}

// ---- construction ----

CGlobalVar::CGlobalVar(CGlobalVarSetup setup)
    : m_Setup(std::move(setup)),
      m_pStatDay(std::make_unique<CMyThreadStatDay>([this](uint32_t id) { return FindGoods(id); }))
{
    // The first model built is the program's from the start, as loading goods
    // asks it for the pinyin sources.
    CGlobalVar* none = nullptr;
    const bool installed = g_pGlobalVar.compare_exchange_strong(none, this);
    try {
        m_pMutex = TNamedMutex::Create("ls" + std::to_string(m_Setup.edition));
        CreateFolders();
        LoadHanziList();
        LoadPinyinTable();
        // Goods link their fundamentals as they are loaded, so the tables come first.
        m_FHSPAll.Load(m_Setup.workingFolder);
        m_JBMAll.Load(m_Setup.workingFolder);
        LoadGoodsFiles();
        LoadGroups();
        m_CurChart.ReleaseData();
        m_CurChart.m_nType = 2;
        m_CurChart.m_nPeriod = 0;
        m_CurChart.m_nGoodsID = 0;
    } catch (...) {
        ClearGoods();
        if (installed)
            g_pGlobalVar.store(nullptr);
        throw;
    }
}

CGlobalVar::~CGlobalVar()
{
    m_pStatDay->StopAndWait();
    m_pStatDay->Clear();
    ClearMulitDayData();
    m_CurChart.ReleaseData();
    SaveOnExit();
    ClearGoods();
    if (m_ExitClaim == TExitClaim::kHeld)
        m_pMutex->Release();
    m_pMutex.reset();
    CGlobalVar* self = this;
    g_pGlobalVar.compare_exchange_strong(self, nullptr);
}

CGlobalVar* GetGlobalVar() { return g_pGlobalVar.load(std::memory_order_acquire); }

namespace {
std::unique_ptr<CGlobalVar> g_pProgramModel;  // main thread only
}

CGlobalVar* StartGlobalVar(CGlobalVarSetup setup)
{
    g_pProgramModel = std::make_unique<CGlobalVar>(std::move(setup));
    return g_pProgramModel.get();
}

void StopGlobalVar() { g_pProgramModel.reset(); }

void CGlobalVar::CreateFolders()
{
    for (const char* name : kWorkingFolders) {
        const std::string p = MapSystemPath(m_Setup.workingFolder, name);
        if (::CreateFolders(p) || ::CreateFolders(p))
            continue;
        throw CModelStartupError(std::string("./") + name + "目录创建失败.");
    }
}

void CGlobalVar::LoadHanziList()
{
    std::vector<AnsiString> lines;
    std::string text;
    // A missing or unreadable list leaves the list empty.
    if (!ReadWholeFile(m_Setup.programFolder + "HZNew.txt", text, kMaxHanziListBytes))
        text.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::size_t cut = end;
        if (cut > at && text[cut - 1] == '\r')
            --cut;
        lines.emplace_back(text.substr(at, cut - at));
        at = end + 1;
    }
    std::lock_guard<std::mutex> hold(m_PinyinLock);
    m_Pinyin = std::make_shared<const CPinyinSources>(CPinyinSources{std::move(lines), m_Pinyin->pinyinTable});
}

namespace {

// The number n of a key written "PY%d" (letters in any case, as the settings
// files compare keys), or 0 for any other key: "PY01", "PY+1" and "PY" are
// other keys.
int PinyinKeyNumber(std::string_view key)
{
    if (key.size() < 3 || key.size() > 12 || (key[0] != 'P' && key[0] != 'p') || (key[1] != 'Y' && key[1] != 'y') ||
        key[2] == '0')
        return 0;
    int64_t n = 0;
    for (const char c : key.substr(2)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n <= INT32_MAX ? static_cast<int>(n) : 0;
}

}  // namespace

void CGlobalVar::LoadPinyinTable()
{
    TIniFile ini(m_Setup.programFolder + "conf.dat");
    const int n = ini.ReadInteger("PY", "Num", 0);
    // The texts PY1..PYn, first line of each key, in number order. Num is
    // any number the file says, and a read per key reads the whole file
    // again: one read of the section, looked up by number, costs what the
    // file holds instead.
    std::map<int, AnsiString> byNumber;
    for (auto& [key, value] : ini.ReadSectionValues("PY")) {
        const int i = PinyinKeyNumber(key.view());
        if (i >= 1 && i <= n)
            byNumber.try_emplace(i, std::move(value));
    }
    std::vector<AnsiString> table;
    for (auto& [i, v] : byNumber) {
        if (!v.IsEmpty())
            table.push_back(std::move(v));
    }
    size_t previous;
    {
        std::lock_guard<std::mutex> hold(m_PinyinLock);
        previous = m_Pinyin->pinyinTable.size();
        m_Pinyin = std::make_shared<const CPinyinSources>(CPinyinSources{m_Pinyin->hanzi, std::move(table)});
    }
    if (static_cast<size_t>(n < 0 ? 0 : n) != previous) {
        ForEachGoods([](CGoods& g) { g.MakePinyin(); });
    }
}

void CGlobalVar::GetPinyinSources(std::vector<AnsiString>& hanzi, std::vector<AnsiString>& pinyinTable) const
{
    const std::shared_ptr<const CPinyinSources> sources = PinyinSources();
    hanzi = sources->hanzi;
    pinyinTable = sources->pinyinTable;
}

std::shared_ptr<const CPinyinSources> CGlobalVar::PinyinSources() const
{
    std::lock_guard<std::mutex> hold(m_PinyinLock);
    return m_Pinyin;
}

namespace {

// Loading and saving the goods files wait kGoodsFilesWaitMs at most for
// another holder of the named mutex (a second copy of the program, or this
// one's chart building) before they go on without it. They run on the main
// thread at start-up, before any window shows, and at the exit, where a wait
// without a limit would hang the program for as long as the other holds on.
// Going on is safe: each file is replaced whole, through a temporary file and
// a rename, so a reader meets the old file or the new one, never a mix, and
// two writers leave one whole file.
constexpr uint32_t kGoodsFilesWaitMs = CGlobalVar::kGoodsFilesWaitMs;
constexpr const char* kGoodsFilesWaiting = "goods files: another copy of the program holds them, waiting...\n";
constexpr const char* kGoodsFilesGoingOn = "goods files: still held, going on without waiting\n";

// Runs files under mutex when it is free now or comes free within
// kGoodsFilesWaitMs of the clock, else without it; the console hears of the
// wait and of going on without the mutex.
void UnderGoodsFilesMutex(TNamedMutex* mutex, const std::function<void()>& files)
{
    {
        CNamedMutexHolder now(mutex, 0);
        if (now.Held()) {
            files();
            return;
        }
    }
    ConsoleWrite(kGoodsFilesWaiting);
    CNamedMutexHolder waited(mutex, kGoodsFilesWaitMs);
    if (!waited.Held())
        ConsoleWrite(kGoodsFilesGoingOn);
    files();
}

}  // namespace

void CGlobalVar::LoadGoodsFiles()
{
    UnderGoodsFilesMutex(m_pMutex.get(), [this] {
        LoadIndexFile(m_Setup.programFolder + "L2Data/Index3.dat",
            [this](uint32_t id, const CIndex& block) { SetIndexStat(id, block); });
        LoadGoodsFile(m_Setup.programFolder + "L2Data/Goods5.dat", [this](uint32_t id) { return GetOrAddGoods(id); });
    });
}

void CGlobalVar::SaveGoodsFiles()
{
    UnderGoodsFilesMutex(m_pMutex.get(), [this] { WriteGoodsFiles(); });
}

bool CGlobalVar::TrySaveGoodsFiles()
{
    CNamedMutexHolder hold(m_pMutex.get(), 0);
    if (!hold.Held())
        return false;
    WriteGoodsFiles();
    return true;
}

void CGlobalVar::WriteGoodsFiles()
{
    SaveIndexFile(m_Setup.programFolder + "L2Data/Index3.dat", [this](uint32_t id) { return CopyIndexStat(id); });
    SaveGoodsFile(m_Setup.programFolder + "L2Data/Goods5.dat",
        [this](const std::function<void(const CGoods&)>& f) { ForEachGoods(f); });
}

void CGlobalVar::LoadGroups()
{
    LoadGroupFile(m_Setup.programFolder + "L2Data/Group2.dat", [this](uint32_t id) { return GetOrAddGroup(id); });
}

void CGlobalVar::SaveGroups()
{
    SaveGroupFile(m_Setup.programFolder + "L2Data/Group2.dat",
        [this](const std::function<void(const CGroup&)>& f) { ForEachGroup(f); });
}

bool CGlobalVar::ClaimGoodsFilesForExit(bool giveUp)
{
    if (m_ExitClaim == TExitClaim::kHeld || m_ExitClaim == TExitClaim::kGivenUp)
        return true;
    if (m_pMutex == nullptr || m_pMutex->Wait(0)) {
        // Without a mutex there is nothing to wait for; the save writes as
        // SaveGoodsFiles would.
        m_ExitClaim = m_pMutex != nullptr ? TExitClaim::kHeld : TExitClaim::kGivenUp;
        return true;
    }
    if (m_ExitClaim == TExitClaim::kNone)
        ConsoleWrite(kGoodsFilesWaiting);
    m_ExitClaim = TExitClaim::kWaiting;
    if (!giveUp)
        return false;
    ConsoleWrite(kGoodsFilesGoingOn);
    m_ExitClaim = TExitClaim::kGivenUp;
    return true;
}

void CGlobalVar::SaveOnExit()
{
    if (m_Setup.stopHelpers)
        m_Setup.stopHelpers();
    switch (m_ExitClaim) {
    case TExitClaim::kHeld:
        WriteGoodsFiles();
        break;
    case TExitClaim::kGivenUp: {
        // It may have come free since.
        CNamedMutexHolder now(m_pMutex.get(), 0);
        WriteGoodsFiles();
        break;
    }
    default:
        SaveGoodsFiles();
        break;
    }
    SaveGroups();
}

// ---- goods table ----

int CGlobalVar::LowerBound(uint32_t id) const
{
    // The ids sit in one array beside the goods, so a search touches a few
    // cache lines instead of a goods record at every step. The halving has
    // no data-dependent branch (the step is a conditional move), so random
    // look-ups do not pay a mispredicted jump at every level; the two
    // places the next step may read are fetched ahead.
    const uint32_t* base = m_GoodsIds.data();
    size_t n = m_GoodsIds.size();
    // Code tables and goods files come in id order, so an id past the last
    // is what a table being built asks most: one comparison, no search.
    if (n == 0 || base[n - 1] < id)
        return static_cast<int>(n);
    while (n > 1) {
        const size_t half = n / 2;
        __builtin_prefetch(base + half / 2);
        __builtin_prefetch(base + half + half / 2);
        base = base[half] < id ? base + half : base;
        n -= half;
    }
    return static_cast<int>(base - m_GoodsIds.data()) + (*base < id ? 1 : 0);
}

CGoods* CGlobalVar::FindGoods(uint32_t id) const
{
    ReadSide hold(m_GoodsGuard);
    const int i = LowerBound(id);
    if (i < static_cast<int>(m_GoodsIds.size()) && m_GoodsIds[static_cast<size_t>(i)] == id) {
        return m_Goods[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

CGoods* CGlobalVar::GetOrAddGoods(uint32_t id)
{
    if (CGoods* g = FindGoods(id))
        return g;
    if (id / 1000000u > 255u)
        return nullptr;
    auto goods = std::make_unique<CGoods>(this);
    goods->m_cMarket = static_cast<uint8_t>(id / 1000000u);
    goods->m_nCode = id % 1000000u;
    goods->ResetDynamic();
    goods->RefreshJBM();
    // Another thread may have inserted the same id meanwhile; its goods wins.
    return InsertGoods(std::move(goods));
}

std::vector<CGoods*> CGlobalVar::GetOrAddGoods(const std::vector<uint32_t>& ids)
{
    std::vector<CGoods*> out(ids.size(), nullptr);
    std::vector<uint32_t> missing;
    {
        ReadSide hold(m_GoodsGuard);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const int i = LowerBound(ids[k]);
            if (i < static_cast<int>(m_GoodsIds.size()) && m_GoodsIds[static_cast<size_t>(i)] == ids[k])
                out[k] = m_Goods[static_cast<size_t>(i)].get();
            else if (ids[k] / 1000000u <= 255u)
                missing.push_back(ids[k]);
        }
    }
    if (missing.empty())
        return out;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::vector<std::unique_ptr<CGoods>> made;
    made.reserve(missing.size());
    for (uint32_t id : missing) {
        auto goods = std::make_unique<CGoods>(this);
        goods->m_cMarket = static_cast<uint8_t>(id / 1000000u);
        goods->m_nCode = id % 1000000u;
        goods->ResetDynamic();
        goods->RefreshJBM();
        made.push_back(std::move(goods));
    }
    // Goods another thread inserted meanwhile win, as for a single id; ours
    // are freed after the guard is let go.
    std::vector<std::unique_ptr<CGoods>> lost;
    {
        WriteSide hold(m_GoodsGuard);
        std::vector<std::unique_ptr<CGoods>> goods;
        std::vector<uint32_t> goodsIds;
        goods.reserve(m_Goods.size() + made.size());
        goodsIds.reserve(m_Goods.size() + made.size());
        std::size_t a = 0, b = 0;
        while (a < m_Goods.size() || b < made.size()) {
            const bool takeOld = b == made.size() || (a < m_Goods.size() && m_GoodsIds[a] <= missing[b]);
            if (takeOld) {
                if (b < made.size() && m_GoodsIds[a] == missing[b])
                    lost.push_back(std::move(made[b++]));
                goodsIds.push_back(m_GoodsIds[a]);
                goods.push_back(std::move(m_Goods[a++]));
            } else {
                goodsIds.push_back(missing[b]);
                goods.push_back(std::move(made[b++]));
            }
        }
        m_Goods.swap(goods);
        m_GoodsIds.swap(goodsIds);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (out[k] != nullptr || ids[k] / 1000000u > 255u)
                continue;
            out[k] = m_Goods[static_cast<size_t>(LowerBound(ids[k]))].get();
        }
    }
    return out;
}

CGoods* CGlobalVar::InsertGoods(std::unique_ptr<CGoods> goods)
{
    const uint32_t id = goods->GetGoodsID();
    WriteSide hold(m_GoodsGuard);
    const int i = LowerBound(id);
    if (i < static_cast<int>(m_GoodsIds.size()) && m_GoodsIds[static_cast<size_t>(i)] == id) {
        return m_Goods[static_cast<size_t>(i)].get();
    }
    m_Goods.insert(m_Goods.begin() + i, std::move(goods));
    m_GoodsIds.insert(m_GoodsIds.begin() + i, id);
    return m_Goods[static_cast<size_t>(i)].get();
}

void CGlobalVar::ClearGoods()
{
    std::vector<std::unique_ptr<CGoods>> gone;
    {
        WriteSide hold(m_GoodsGuard);
        gone.swap(m_Goods);
        m_GoodsIds.clear();
    }
}

AnsiString CGlobalVar::GetShortNameText(uint32_t id) const
{
    const CGoods* g = FindGoods(id);
    return g ? ShortNameText(g->m_ShortName.data()) : AnsiString();
}

int CGlobalVar::GetGoodsCount() const
{
    ReadSide hold(m_GoodsGuard);
    return static_cast<int>(m_Goods.size());
}

void CGlobalVar::ForEachGoods(const std::function<void(CGoods&)>& f) const
{
    ReadSide hold(m_GoodsGuard);
    for (const auto& g : m_Goods)
        f(*g);
}

AnsiString CGlobalVar::GetGoodsIDText(const AnsiString& code) const
{
    const uint32_t c = static_cast<uint32_t>(std::atol(code.c_str()));
    CGoods* g = FindGoods(c);
    if (!g || g->IsIndex())
        g = FindShenzhenGoods(c);
    return g ? AnsiString::FromInt(g->GetGoodsID()) : AnsiString();
}

AnsiString CGlobalVar::GetCodeText(const AnsiString& code) const
{
    const uint32_t c = static_cast<uint32_t>(std::atol(code.c_str()));
    CGoods* g = FindGoods(c);
    if (!g || g->IsIndex())
        g = FindShenzhenGoods(c);
    return g ? g->GetCodeText() : AnsiString();
}

int CGlobalVar::FindIndexSlot(uint32_t id) const
{
    for (size_t i = 0; i < kIndexStatIds.size(); ++i) {
        if (kIndexStatIds[i] == id)
            return static_cast<int>(i);
    }
    return -1;
}

CIndex CGlobalVar::CopyIndexStat(uint32_t id) const
{
    const int i = FindIndexSlot(id);
    if (i < 0)
        return CIndex();
    std::lock_guard<std::mutex> hold(m_IndexLock);
    return m_IndexStats[static_cast<size_t>(i)];
}

void CGlobalVar::SetIndexStat(uint32_t id, const CIndex& stat)
{
    const int i = FindIndexSlot(id);
    if (i < 0)
        return;
    std::lock_guard<std::mutex> hold(m_IndexLock);
    m_IndexStats[static_cast<size_t>(i)] = stat;
}

void CGlobalVar::ApplyQuotePush(CGoods& goods, const CQuotePush& push)
{
    goods.ApplyQuotePush(push);
    if (!push.hasIndexStat)
        return;
    // Stored with no goods' lock held, as the lock order asks; one hold
    // over the merge, so a new trading day's clearing falls before or after
    // it, never inside.
    const int i = FindIndexSlot(goods.GetGoodsID());
    if (i < 0)
        return;
    const CIndexStatPush& p = push.indexStat;
    std::lock_guard<std::mutex> hold(m_IndexLock);
    CIndex& stat = m_IndexStats[static_cast<size_t>(i)];
    stat.m_cValueCount = p.valueCount;
    for (int v = 0; v < p.valueCount && v < static_cast<int>(stat.m_Values.size()); ++v)
        stat.m_Values[static_cast<std::size_t>(v)] = p.values[static_cast<std::size_t>(v)];
    stat.m_nRising = p.rising;
    stat.m_nUnchanged = p.unchanged;
    stat.m_nFalling = p.falling;
    stat.m_Counts = p.counts;
}

AnsiString CGlobalVar::GetFieldText(const AnsiString& goodsIdText, int16_t id) const
{
    CGoods* g = FindGoods(static_cast<uint32_t>(std::atol(goodsIdText.c_str())));
    if (!g)
        return "--";
    TCriticalSectionHolder hold(g->m_Lock);
    return GoodsFieldText(*g, id);
}

AnsiString CGlobalVar::GetQuoteRow(const AnsiString& goodsIdText) const
{
    AnsiString row;
    bool first = true;
    for (int16_t id : kQuoteRowFields) {
        if (!first)
            row += ",";
        first = false;
        row += GetFieldText(goodsIdText, id);
    }
    return row;
}

AnsiString CGlobalVar::GetPriceColor(const AnsiString& goodsIdText) const
{
    CGoods* g = FindGoods(static_cast<uint32_t>(std::atol(goodsIdText.c_str())));
    if (!g)
        return "black";
    TCriticalSectionHolder hold(g->m_Lock);
    const uint32_t p = g->m_nPreClose;
    const uint32_t l = g->m_nLast > 0 ? g->m_nLast : p;
    if (p < l)
        return "red";
    if (l < p)
        return "green";
    return "blue";
}

int CGlobalVar::GetPriceTrend(const AnsiString& goodsIdText) const
{
    const AnsiString c = GetPriceColor(goodsIdText);
    if (c == "red")
        return 1;
    if (c == "green")
        return -1;
    return 0;
}

// ---- groups ----

void CGlobalVar::AddGroup(std::unique_ptr<CGroup> group)
{
    if (!group)
        return;
    WriteSide hold(m_GroupGuard);
    m_Groups.push_back(std::move(group));
}

CGroup* CGlobalVar::FindGroup(int32_t id) const
{
    ReadSide hold(m_GroupGuard);
    for (const auto& g : m_Groups) {
        if (static_cast<int32_t>(g->m_nGroupId) == id)
            return g.get();
    }
    return nullptr;
}

CGroup* CGlobalVar::GetOrAddGroup(uint32_t id)
{
    if (CGroup* g = FindGroup(static_cast<int32_t>(id)))
        return g;
    auto group = std::make_unique<CGroup>(id);
    CGroup* g = group.get();
    AddGroup(std::move(group));
    return g;
}

int CGlobalVar::GetGroupCount() const
{
    ReadSide hold(m_GroupGuard);
    return static_cast<int>(m_Groups.size());
}

void CGlobalVar::ForEachGroup(const std::function<void(const CGroup&)>& f) const
{
    ReadSide hold(m_GroupGuard);
    for (const auto& g : m_Groups)
        f(*g);
}

void CGlobalVar::ForEachGroupForUpdate(const std::function<void(CGroup&)>& f)
{
    WriteSide hold(m_GroupGuard);
    for (const auto& g : m_Groups)
        f(*g);
}

// ---- trading day ----

void CGlobalVar::SetTradeDate(uint32_t date)
{
    TradeDate.store(date);
    TradeTime.store(92500);
    {
        ReadSide hold(m_GoodsGuard);
        if (!m_Goods.empty()) {
            {
                std::lock_guard<std::mutex> stats(m_IndexLock);
                for (CIndex& stat : m_IndexStats)
                    stat.Clear();
            }
            for (const auto& g : m_Goods) {
                {
                    TCriticalSectionHolder lock(g->m_Lock);
                    g->m_nDate = date;
                    g->m_nTime = 0;
                }
                g->ResetDynamic();
                g->RefreshJBM();
            }
        }
    }
    SaveGoodsFiles();
}

// ---- names and folders ----

AnsiString CGlobalVar::GetPeriodName(int16_t type, int16_t period)
{
    if (type == 2)
        return "Minute";
    if (type == 3) {
        switch (period) {
        case 5:
            return "Min5";
        case 15:
            return "Min15";
        case 30:
            return "Min30";
        case 60:
            return "Min60";
        default:
            return "Min1";
        }
    }
    if (type == 4) {
        switch (period) {
        case 2:
            return "Week";
        case 3:
            return "Month";
        case 4:
            return "Quarter";
        case 5:
            return "Half";
        case 6:
            return "Year";
        default:
            return "Day";
        }
    }
    return AnsiString();
}

AnsiString CGlobalVar::GetPeriodFileName(const AnsiString& folder, const AnsiString& code, int16_t period, int16_t type)
{
    const char* name = type == 2 ? "minute" : type == 3 ? IntradayName(period) : type == 4 ? DayName(period) : "";
    return folder + name + code + ".xml";
}

AnsiString CGlobalVar::MakeDataPath(int16_t type, int16_t period) const
{
    const AnsiString d = AnsiString(m_Setup.programFolder) + "data/";
    const AnsiString date = AnsiString::FromInt(TradeDate.load());
    if (type == 2)
        return d + "minute/" + date + "/";
    if (type == 3)
        return d + IntradayName(period) + "/" + date + "/";
    if (type == 4)
        return d + DayName(period) + "/";
    return AnsiString();
}

AnsiString CGlobalVar::GetDataPath(int16_t type, int16_t period, bool absolute) const
{
    if (TradeDate.load() == 0)
        return AnsiString();
    const AnsiString p =
        (type < 1 || period < 1) ? AnsiString(m_Setup.programFolder) + "data/" : MakeDataPath(type, period);
    if (p.IsEmpty())
        return p;
    // The chart builders ask for the path on the main thread at every chart;
    // making a folder that exists costs a system call per level of it.
    bool made;
    {
        std::lock_guard<std::mutex> hold(m_FoldersLock);
        made = std::find(m_FoldersMade.begin(), m_FoldersMade.end(), p.str()) != m_FoldersMade.end();
    }
    if (!made && ::CreateFolders(p.str())) {
        std::lock_guard<std::mutex> hold(m_FoldersLock);
        if (std::find(m_FoldersMade.begin(), m_FoldersMade.end(), p.str()) == m_FoldersMade.end())
            m_FoldersMade.push_back(p.str());
    }
    if (absolute)
        return p;
    // Every cache folder lies below the program folder's "data/", two levels
    // above the pages' folder L2Data/html/.
    return AnsiString("../../") + p.str().substr(m_Setup.programFolder.size());
}

int CGlobalVar::ReadConfInt(const AnsiString& section, const AnsiString& key, int def) const
{
    return TIniFile(m_Setup.programFolder + "conf.dat").ReadInteger(section, key, def);
}

void CGlobalVar::WriteConfInt(const AnsiString& section, const AnsiString& key, int value) const
{
    TIniFile(m_Setup.programFolder + "conf.dat").WriteInteger(section, key, value);
}

// ---- multi-day list ----

void CGlobalVar::AddMulitDayData(uint32_t goodsId, int16_t type, int16_t period)
{
    RemoveMulitDayData(goodsId, type, period);
    WriteSide hold(m_MulitDayGuard);
    m_MulitDay.push_back(std::make_unique<MulitDayData>(goodsId, type, period));
}

void CGlobalVar::RemoveMulitDayData(uint32_t goodsId, int16_t type, int16_t period)
{
    std::vector<std::unique_ptr<MulitDayData>> removed;
    {
        WriteSide hold(m_MulitDayGuard);
        for (auto it = m_MulitDay.begin(); it != m_MulitDay.end();) {
            const MulitDayData& e = **it;
            if (e.m_nGoodsID == goodsId && e.m_nType == type && e.m_nPeriod == period) {
                removed.push_back(std::move(*it));
                it = m_MulitDay.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Entries release their objects through the goods' lock; not under the guard.
}

void CGlobalVar::ClearMulitDayData()
{
    std::vector<std::unique_ptr<MulitDayData>> removed;
    WriteSide hold(m_MulitDayGuard);
    removed.swap(m_MulitDay);
}

MulitDayData* CGlobalVar::FindMulitDayData(uint32_t goodsId, int16_t type, int16_t period) const
{
    ReadSide hold(m_MulitDayGuard);
    for (const auto& e : m_MulitDay) {
        if (e->m_nGoodsID == goodsId && e->m_nType == type && e->m_nPeriod == period)
            return e.get();
    }
    return nullptr;
}

std::vector<MulitDayData*> CGlobalVar::GetMulitDayRecords() const
{
    ReadSide hold(m_MulitDayGuard);
    std::vector<MulitDayData*> records;
    records.reserve(m_MulitDay.size());
    for (const auto& e : m_MulitDay)
        records.push_back(e.get());
    return records;
}

int CGlobalVar::GetMulitDayCount() const
{
    ReadSide hold(m_MulitDayGuard);
    return static_cast<int>(m_MulitDay.size());
}

// ---- holdings ----

double CGlobalVar::AdjustHoldingByFHSP(uint32_t start, const AnsiString& code, double price, double quantity,
    double& newPrice, double& newQuantity, bool sequential, bool rights) const
{
    const uint32_t id = static_cast<uint32_t>(std::atol(GetGoodsIDText(code).c_str()));
    CSortArrayEx<CFHSP> events;
    GetHoldingFHSP(id, events);
    return CarryHoldingThroughFHSP(
        events, start, TradeDate.load(), price, quantity, sequential, rights, newPrice, newQuantity);
}

bool CGlobalVar::GetHoldingFHSP(uint32_t goodsId, CSortArrayEx<CFHSP>& out) const
{
    // Taken before the table is asked, so that a change or a save of the
    // table from here on makes the next look-up read the file again.
    const uint64_t edition = m_FHSPAll.GetEdition();
    if (m_FHSPAll.GetGoodsFHSP(goodsId, out))
        return true;
    return m_FHSPFile.GetGoodsFHSP(goodsId, edition, out);
}
