/*
 * Lets a test watch or replace any single request that a page makes of its surroundings. Every
 * override tests its own std::function: if one is set, it gets the arguments and its result goes
 * back to the page; if not, the call passes on to Next with the same arguments. The choice is made
 * anew at each call, so a test may set, change or clear an answer while the page lives. The two
 * ways exclude each other: an answer that should also have the usual effect must call Next itself.
 */
#pragma once
// A stand-in for the program behind a page: each call runs its On... answer
// when a test set one, and otherwise answers as TIdlePageServices does (or
// as Next does, when a test wraps the program's own services to watch them).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pages/PageServices.h"

// Next is a plain pointer that this class never deletes, so its target must outlive the calls. It
// must not be null while any answer is unset, and must not lead back to this object, or an unset
// call would recurse without end.
class TFakePageServices : public IPageServices {
public:
    // Where unset answers go; the idle services unless a test says otherwise.
    IPageServices* Next = &IdlePageServices();

    // Answers run inside the page's call, on its thread, so whatever a lambda captures by
    // reference must live as long as the page may call it.
    std::function<int(int newsClass, int offset, int count, int dateFilter)> OnSendNewsTitleData;
    std::function<int(int newsClass, int newsId)> OnSendNewsData;
    std::function<int(const AnsiString& day)> OnSendRecommendedData;
    std::function<int(const AnsiString& code)> OnSendStockRecommendedData;
    std::function<int(int newsId, const AnsiString& code)> OnSendStockNewsData;
    std::function<void(const AnsiString& extra)> OnSubscribeQuotes;
    // The period is signed here and unsigned in the day variant below, as in the methods they
    // answer for.
    std::function<void(uint32_t goodsId, uint16_t type, int start, int16_t period)> OnRequestKLine;
    std::function<void(uint32_t goodsId, uint16_t type, int start, uint16_t period)> OnRequestDayKLine;
    std::function<uint32_t()> OnGetPreviousIndexDate;
    std::function<int(bool cleanStore)> OnLoadAssetCodeList;
    // The answer receives the completion itself and nobody else will run it: a test that wants the
    // page to go on must call built, at once or later.
    std::function<void(std::function<void()> built)> OnBuildBreakLineXml;
    std::function<void(int kind)> OnRefreshQuotePages;
    std::function<bool(const std::vector<CLSSYChartData::ChartData>& prices)> OnSaveHoldingPrices;
    std::function<void(const AnsiString& code, int listKind)> OnOpenStockPage;
    std::function<void()> OnShowAssetManager;
    std::function<void(int32_t pageId)> OnPushHistory;
    std::function<void(bool visible)> OnSetHomeVisible;
    std::function<void()> OnN_ServiceMailClick;
    std::function<bool(const std::string& file, const std::vector<std::string>& args)> OnStartProgram;

    int SendNewsTitleData(int newsClass, int offset, int count, int dateFilter) override
    {
        // An empty std::function converts to false; calling one would throw
        // std::bad_function_call, hence the test before each call.
        return OnSendNewsTitleData ? OnSendNewsTitleData(newsClass, offset, count, dateFilter)
                                   : Next->SendNewsTitleData(newsClass, offset, count, dateFilter);
    }
    int SendNewsData(int newsClass, int newsId) override
    {
        return OnSendNewsData ? OnSendNewsData(newsClass, newsId) : Next->SendNewsData(newsClass, newsId);
    }
    int SendRecommendedData(const AnsiString& day) override
    {
        return OnSendRecommendedData ? OnSendRecommendedData(day) : Next->SendRecommendedData(day);
    }
    int SendStockRecommendedData(const AnsiString& code) override
    {
        return OnSendStockRecommendedData ? OnSendStockRecommendedData(code) : Next->SendStockRecommendedData(code);
    }
    int SendStockNewsData(int newsId, const AnsiString& code) override
    {
        return OnSendStockNewsData ? OnSendStockNewsData(newsId, code) : Next->SendStockNewsData(newsId, code);
    }
    void SubscribeQuotes(const AnsiString& extra) override
    {
        // Both branches are void, which allows the conditional operator to stand as a statement.
        OnSubscribeQuotes ? OnSubscribeQuotes(extra) : Next->SubscribeQuotes(extra);
    }
    void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) override
    {
        OnRequestKLine ? OnRequestKLine(goodsId, type, start, period)
                       : Next->RequestKLine(goodsId, type, start, period);
    }
    void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) override
    {
        OnRequestDayKLine ? OnRequestDayKLine(goodsId, type, start, period)
                          : Next->RequestDayKLine(goodsId, type, start, period);
    }
    uint32_t GetPreviousIndexDate() override
    {
        return OnGetPreviousIndexDate ? OnGetPreviousIndexDate() : Next->GetPreviousIndexDate();
    }
    int LoadAssetCodeList(bool cleanStore) override
    {
        return OnLoadAssetCodeList ? OnLoadAssetCodeList(cleanStore) : Next->LoadAssetCodeList(cleanStore);
    }
    bool SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices) override
    {
        return OnSaveHoldingPrices ? OnSaveHoldingPrices(prices) : Next->SaveHoldingPrices(prices);
    }
    void BuildBreakLineXml(std::function<void()> built) override
    {
        // Only the chosen branch is evaluated, so built is moved once although std::move stands in
        // both.
        OnBuildBreakLineXml ? OnBuildBreakLineXml(std::move(built)) : Next->BuildBreakLineXml(std::move(built));
    }
    void RefreshQuotePages(int kind) override
    {
        OnRefreshQuotePages ? OnRefreshQuotePages(kind) : Next->RefreshQuotePages(kind);
    }
    void OpenStockPage(const AnsiString& code, int listKind) override
    {
        OnOpenStockPage ? OnOpenStockPage(code, listKind) : Next->OpenStockPage(code, listKind);
    }
    void ShowAssetManager() override { OnShowAssetManager ? OnShowAssetManager() : Next->ShowAssetManager(); }
    void PushHistory(int32_t pageId) override { OnPushHistory ? OnPushHistory(pageId) : Next->PushHistory(pageId); }
    void SetHomeVisible(bool visible) override
    {
        OnSetHomeVisible ? OnSetHomeVisible(visible) : Next->SetHomeVisible(visible);
    }
    void N_ServiceMailClick() override { OnN_ServiceMailClick ? OnN_ServiceMailClick() : Next->N_ServiceMailClick(); }
    bool StartProgram(const std::string& file, const std::vector<std::string>& args) override
    {
        // The result decides what the page does next: false makes its calculator command try the
        // following program.
        return OnStartProgram ? OnStartProgram(file, args) : Next->StartProgram(file, args);
    }
};
