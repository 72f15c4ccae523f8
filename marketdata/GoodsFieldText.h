#pragma once
// Display texts of goods fields, as the detail page and the stock lists show
// them ("--" for a value that is missing or has no text).

#include <array>
#include <cstdint>

#include "platform/AnsiString.h"

class CGoods;

// Text of field id of g. The caller holds g's lock.
AnsiString GoodsFieldText(const CGoods& g, int16_t id);

// The fields of the stock-detail row, in row order.
extern const std::array<int16_t, 42> kQuoteRowFields;

// "#0.00": at least one integer digit, two decimals, a half rounded away
// from zero.
AnsiString FormatTwoDecimals(double v);
