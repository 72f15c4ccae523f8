#pragma once
// The records the data-centre replies turn into and the store keeps. Plain
// values: the store owns the ones it holds, and readers get copies.

#include <cstdint>
#include <vector>

#include "platform/AnsiString.h"

// One news title, later with its article.
class CLSNewsTitlesData {
public:
    virtual ~CLSNewsTitlesData() = default;
    uint32_t id = 0;
    int32_t flag = 0;  // the title's flag byte, sign-extended; the article's once it came
    uint32_t number = 0;
    int32_t newsClass = 0;
    AnsiString title;
    AnsiString content;  // empty until the article reply
    AnsiString secondText;
    AnsiString date;         // at most 10 characters
    uint8_t hasArchive = 0;  // 1 once the article's archive was written
};

// One stock-news item.
class CLSStockNewsData {
public:
    virtual ~CLSStockNewsData() = default;
    uint32_t id = 0;
    AnsiString code;  // as received, blanks included
    AnsiString title;
    AnsiString content;
    AnsiString date;
};

// One recommendation: kind 0 buy below price, 1 sell above it.
class CLSRecommendedData {
public:
    virtual ~CLSRecommendedData() = default;
    int16_t kind = -1;
    AnsiString code;
    double quantity = 0;
    float price = 0;
    uint32_t date = 0;  // stock recommendations only
};

// One model portfolio.
class CLSTzzhData {
public:
    struct ZH {
        AnsiString code;  // a goods id in decimal
        AnsiString secondText;
        double quantity = 0;
        double costPrice = 0;
        double value3 = 0;
        double value4 = 0;
        double changeAgainstCost = 0;
        double costWeight = 0;
        double positionReturn = 0;
        int32_t listedNumber = 0;
    };
    virtual ~CLSTzzhData() = default;
    double initialCapital = 0;
    double cash = 0;
    std::vector<ZH> positions;
    double costRatio = 0;
    double positionReturn = 0;
    double totalReturn = 0;
};

// The return curve.
class CLSSYChartData {
public:
    struct ChartData {
        uint32_t first = 0;
        uint32_t date = 0;  // yyyymmdd
        double value = 0;
    };
    virtual ~CLSSYChartData() = default;
    std::vector<ChartData> points;
};
