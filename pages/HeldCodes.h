#pragma once
// The held-code list and the quote subscription, as plain functions of their
// inputs: what the asset book holds, which trade records start-up may
// delete, and which codes one subscription carries. The main window's
// LoadAssetCodeList and SubscribeQuotes are built on them.
//
// Any thread; none keeps state.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

struct gplist;

// The goods the asset book holds.
struct CHeldBook {
    // The file was there, was read and parsed, and is a chart document. A
    // missing, unreadable or malformed book is not: it says nothing about
    // what is held.
    bool parsed = false;
    // atol of the trimmed second field of each six-field row, in row order,
    // duplicates kept; rows of another field count are skipped.
    std::vector<uint32_t> ids;
};

// Reads the book at path (GBK). Never throws for a damaged file.
CHeldBook ReadHeldBook(const std::string& path);

// The codes of stored (the trade-record store's distinct codes, in its
// order) that start-up deletes: those the book does not hold and that have
// no recorded sale among trades (a sale's realised profit stays in the
// return curve). None at all unless the book was parsed.
std::vector<uint32_t> CodesToPrune(
    const CHeldBook& book, const std::vector<uint32_t>& stored, const std::vector<gplist>& trades);

// The codes of one subscription: the union of the three lists, extra added
// when it is not empty and equals no code (ASCII case ignored), sorted and
// without duplicates.
std::vector<AnsiString> SubscriptionCodes(const std::vector<AnsiString>& portfolio,
    const std::vector<AnsiString>& recommended, const std::vector<AnsiString>& held, const AnsiString& extra);
