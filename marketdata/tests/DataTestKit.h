#pragma once
// What the request-object tests share: a model in a scratch program folder
// with one goods, a fake quote link that records what the objects hand it,
// and bar builders.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/CData.h"
#include "marketdata/Globalvar.h"
#include "marketdata/QuoteRecords.h"
#include "platform/tests/TestFolder.h"

// Records requests, cancels and posted messages; never dereferences a carrier.
class FakeDataLink : public CDataLink {
public:
    bool IsLoggedIn() const override { return loggedIn; }
    void QueueRequest(CData& data) override
    {
        if (!data.m_pCarrier)
            data.m_pCarrier = Carrier();
        requests.push_back(&data);
    }
    void QueueCancel(CData& data) override
    {
        ++cancels;
        data.m_pCarrier = nullptr;
    }
    void PostDataMessage(uint32_t wParam, const AnsiString& text) override { posts.emplace_back(wParam, text.str()); }

    // A stand-in carrier address; the objects only keep it.
    CDS_DataData* Carrier() { return reinterpret_cast<CDS_DataData*>(&m_carrierStandIn); }

    bool loggedIn = true;
    std::vector<CData*> requests;
    int cancels = 0;
    std::vector<std::pair<uint32_t, std::string>> posts;

private:
    int m_carrierStandIn = 0;
};

// Installs a link for one scope.
class LinkInstalled {
public:
    explicit LinkInstalled(CDataLink* link) { SetDataLink(link); }
    ~LinkInstalled() { SetDataLink(nullptr); }
    LinkInstalled(const LinkInstalled&) = delete;
    LinkInstalled& operator=(const LinkInstalled&) = delete;
};

// A model in a scratch folder with the trading date set.
class ModelWithDate {
public:
    explicit ModelWithDate(uint32_t tradeDate) : m_model(Setup(m_dir)) { m_model.TradeDate = tradeDate; }
    CGlobalVar& Model() { return m_model; }
    const std::string& Folder() const { return m_dir.Path(); }

private:
    static CGlobalVarSetup Setup(const TestFolder& dir)
    {
        CGlobalVarSetup s;
        s.programFolder = dir.Path();
        s.workingFolder = dir.Path();
        return s;
    }
    TestFolder m_dir;
    CGlobalVar m_model;
};

// A bar with prices in stored units and a volume; open, high and low equal
// the close unless given.
inline CDay Bar(
    uint32_t key, uint32_t close, int64_t volume = 0, uint32_t open = 0, uint32_t high = 0, uint32_t low = 0)
{
    CDay d;
    d.key = key;
    d.close = close;
    d.open = open ? open : close;
    d.high = high ? high : close;
    d.low = low ? low : close;
    d.volume = MakePacked(volume);
    return d;
}
