/*
 * Folds the factors a and b of the events into one pair, so that the carried price is (price - C)
 * / M and the quantity grows by M, while S follows the price net of tax from event to event.
 */
#include "marketdata/HoldingCarry.h"

#include <cmath>

double CarryHoldingThroughFHSP(const CSortArrayEx<CFHSP>& events, uint32_t start, uint32_t end, double price,
    double quantity, bool sequential, bool rights, double& newPrice, double& newQuantity)
{
    double M = 1, C = 0, S = 0;
    for (const CFHSP& e : events) {
        if (!(start < e.date && e.date <= end))
            continue;
        double a = 0, b = 0;
        CalcFHSPHoldingFactor(e, rights ? 1 : 0, a, b);
        if (!(a > 0))
            continue;
        // C needs the M of the earlier events, so it is updated before M.
        C = M * b + C;
        M = M * a;
        const double tax =
            (e.cash > 0 ? e.cash * 1e-7 * 0.1 : 0.0) + (e.bonusShares > 0 ? e.bonusShares * 1e-7 * 0.1 : 0.0);
        S = S > 0.00001 ? (S - (b - tax)) / a : (price - (b - tax)) / a;
    }
    const double p = S > 0.00001 ? S : price;
    newPrice = sequential ? p : (price - C) / M;
    newQuantity = quantity * M;
    return std::fabs(newPrice - p) * newQuantity;
}
