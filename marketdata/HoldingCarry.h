#pragma once
// A personal holding carried through its goods' dividend, bonus-share,
// transfer-share and rights-issue events: the model's adjustment of a
// holding and the asset manager's carrying up to another day both use it.

#include <cstdint>

#include "marketdata/Dividends.h"

// Carries a holding of quantity bought at price through the events of one
// goods (events in date order) dated after start up to and including end.
// rights takes the rights issues in (holding factor type 1 instead of 0);
// sequential carries the price net of the tax on each cash dividend and
// bonus share instead of through the events' factors alone. An event whose
// factor a is not positive is passed over; a net price that falls to
// 0.00001 or below falls back to price. newPrice and newQuantity receive the
// carried price and quantity (price and quantity when no event applies); the
// result is the money the tax takes: |newPrice - net price| * newQuantity.
double CarryHoldingThroughFHSP(const CSortArrayEx<CFHSP>& events, uint32_t start, uint32_t end, double price,
    double quantity, bool sequential, bool rights, double& newPrice, double& newQuantity);
