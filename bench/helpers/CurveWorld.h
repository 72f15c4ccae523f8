#pragma once
// A return-curve build's world in a folder of its own: a curve of `days`
// points (every one an index day), `stocks` held stocks with `trades`
// trades each, one every 20 days from the first, every stock priced every day. The
// return-curve bench builds in it, and the start-up bench builds in one
// shaped as the program's own run to put the program's rebuild beside the
// bare build. Main thread; one world at a time (it sets the data-centre
// store's curve and the program folder).

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "links/KsvarValuation.h"
#include "pages/ReturnCurve.h"
#include "pages/Zxginfo.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"

struct CurveWorld {
    static constexpr uint32_t kFirstCode = 600000;

    CurveWorld(int stocks, std::size_t days, int trades)
    {
        SetProgramFolderForTests(folder.Path());
        for (uint32_t d = 20230102; dates.size() < days; d = AddDaysToDate(d, 1))
            dates.push_back(d);
        CLSSYChartData curve;
        std::vector<CLSSYChartData::ChartData> index;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            curve.points.push_back({0, dates[i], 1.0 + static_cast<double>(i % 37) / 100});
            index.push_back({0, dates[i], 3000.0 + static_cast<double>(i % 53)});
        }
        KSVar.ReplaceReturnCurve({curve});
        indexList.Refill(index);
        std::ofstream(folder.Path() + "data/grzcglq.xml", std::ios::binary)
            << "<chart m_dblInitMoney='1000000' m_zzc='1000000'><dataset IMINDATE='" << dates.front()
            << "'></dataset></chart>";
        store = std::make_unique<zxginfo>(folder.Path() + "data/test.db");
        // The trades fall every 20 days from the first, as far as the curve
        // reaches.
        const std::size_t spacing = 20;
        for (int s = 0; s < stocks; ++s) {
            const uint32_t id = kFirstCode + static_cast<uint32_t>(s);
            for (std::size_t i = 0; i < dates.size(); ++i)
                store->UpsertClosePrice(id, static_cast<int32_t>(dates[i]), 10.0 + s + static_cast<double>(i) * 0.01);
            for (int k = 0; k < trades; ++k)
                store->AddTrade(std::to_string(id), 9.5 + k * 0.1, 100,
                    std::to_string(dates[std::min(dates.size() - 1, static_cast<std::size_t>(k) * spacing)]),
                    k % 4 == 3 ? "S" : "", k % 4 == 3 ? 1 : 0);
        }
        sources.store = &KSVar;
        sources.trades = store.get();
        sources.index = &indexList;
        sources.path = folder.Path() + "data/breakline.xml";
    }
    ~CurveWorld()
    {
        KSVar.ReplaceReturnCurve({});
        SetProgramFolderForTests("");
    }
    CurveWorld(const CurveWorld&) = delete;
    CurveWorld& operator=(const CurveWorld&) = delete;

    TestFolder folder;
    std::vector<uint32_t> dates;
    CIndexDayList indexList;
    std::unique_ptr<zxginfo> store;
    CReturnCurveSources sources;
};
