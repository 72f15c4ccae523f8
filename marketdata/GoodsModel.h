#pragma once
// What a goods asks of the model that holds it: the trading date, the
// statistics of an index, the name of a sector block, the pinyin sources and
// the fundamentals table. CGlobalVar answers for its goods; a goods built
// without a model (tests, tools) gets the empty answers documented below.
// Every call may come from any thread and takes the model's own locks, never
// a goods' lock, so a goods may call in while it holds its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AnsiString.h"

class CIndex;
struct CGoodsJBM;

// The character list and the pinyin table as one snapshot that never
// changes: the model replaces the whole snapshot when either is loaded again.
struct CPinyinSources {
    std::vector<AnsiString> hanzi;
    std::vector<AnsiString> pinyinTable;
};

class CGoodsModel {
public:
    virtual ~CGoodsModel() = default;

    // yyyymmdd of the trading day; 0 until the quote link logs in.
    virtual uint32_t GetTradeDate() const = 0;
    // A copy of the statistics block of an index id; an empty block for an
    // id that has none.
    virtual CIndex CopyIndexStat(uint32_t id) const = 0;
    // Short name text of the goods of id (a sector block); "" when absent.
    virtual AnsiString GetShortNameText(uint32_t id) const = 0;
    // Copies of the character list and the pinyin table.
    virtual void GetPinyinSources(std::vector<AnsiString>& hanzi, std::vector<AnsiString>& pinyinTable) const = 0;
    // The current snapshot of both, shared instead of copied: every goods
    // of a code table reads them, and the list alone is some 50 KB. Never
    // null; the holder keeps it alive after the model has replaced it.
    virtual std::shared_ptr<const CPinyinSources> PinyinSources() const = 0;
    // The fundamentals record of goodsId, as CJBMAll::Find gives it (out
    // cleared when the table lacks it, unchanged when the table is empty).
    virtual bool FindJBM(uint32_t goodsId, CGoodsJBM& out) const = 0;
};
