#pragma once
// The main window as the content pages (the strategy page, the news pages
// and the club page) reach it: the data-centre requests, the pages they open
// and the history, the home button, the service mail, the index day the
// trade advice is measured against, and the start of outside programs. The
// main window fills it when it attaches its pages (shell/MainPages.cpp);
// tests put recorders in its place.
//
// An unset member does nothing and answers 0 (a request not sent, no index
// day, a program not started), as the pages meet a link that is not ready.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

struct TContentPageHooks {
    // ---- the data centre (1 when the request was queued) ----
    std::function<int(int newsClass, int offset, int count, int dateFilter)> SendNewsTitleData;
    std::function<int(int newsClass, int newsId)> SendNewsData;
    std::function<int(const AnsiString& day)> SendRecommendedData;

    // ---- the main window ----
    // The stock page for code (list kind 0 the portfolio, 1 the
    // recommendations), with its chart.
    std::function<void(const AnsiString& code, int listKind)> OpenStockPage;
    // The date (yyyymmdd) of the second-to-last point of the index's day
    // list; 0 while it holds fewer than three points.
    std::function<uint32_t()> GetPreviousIndexDate;
    // The personal asset manager in the content area.
    std::function<void()> ShowAssetManager;
    std::function<void(int32_t pageId)> PushHistory;
    std::function<void(bool visible)> SetHomeVisible;
    // The "服务信箱" menu command.
    std::function<void()> N_ServiceMailClick;

    // ---- outside programs ----
    // Starts file (a path, or a bare name looked up along PATH) with args
    // and lets it run on its own; false when it cannot be started. Unset:
    // TChildProcess::Start, then Detach.
    std::function<bool(const std::string& file, const std::vector<std::string>& args)> StartProgram;
};
extern TContentPageHooks ContentPageHooks;

// The calls through the hooks, each doing nothing (0) when its hook is unset.
int PageSendNewsTitleData(int newsClass, int offset, int count, int dateFilter);
int PageSendNewsData(int newsClass, int newsId);
int PageSendRecommendedData(const AnsiString& day);
bool PageStartProgram(const std::string& file, const std::vector<std::string>& args);
