#pragma once
// Where the data-centre controller's first return-curve reply asks for the
// index's day bars (DataCentreController.h): the main window's chart
// controller, or a test's fake. Apart from both, so that neither header
// needs the other.
//
// Thread: main thread only.

#include <cstdint>

class IIndexDayBarsRequests {
public:
    virtual ~IIndexDayBarsRequests() = default;
    // As TChartController::RequestKLine.
    virtual void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) = 0;
};
