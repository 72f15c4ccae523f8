#pragma once
// Prefix-code tables of the quote link's bit streams.
//
// Each entry is one prefix code with the rule that turns the value bits after
// it into a number (see CBitStream::ReadCode). The codes of one table form a
// prefix code, so the first match in table order is the only one. The tables
// are constant program data; a table is always named together with its entry
// count (the *Count constants, or CodeCount(table)).

#include <cstdint>

struct CCodeEntry {
    uint16_t code;       // right-aligned: the code 110 is stored as 6
    uint8_t codeLength;  // 1 .. 16 bits
    char kind;           // 'C', 'D', 'I', 'H', 'h' or 'O'
    uint8_t valueWidth;  // value bits after the code, 0 .. 32
    int32_t base;        // added to (or for negative 'I'/'h' values subtracted from) the value bits
};

template <int N> constexpr int32_t CodeCount(const CCodeEntry (&)[N]) { return N; }

// Quote snapshots, static quotes and order books.
extern const CCodeEntry QuoteCodes01[4];  // seconds since the previous snapshot
extern const CCodeEntry QuoteCodes02[5];  // signed price differences
extern const CCodeEntry QuoteCodes03[5];  // high, low, last as unsigned steps
extern const CCodeEntry QuoteCodes04[4];  // volumes, absolute
extern const CCodeEntry QuoteCodes05[7];  // volumes and volume changes (short codes in hundreds)
extern const CCodeEntry QuoteCodes06[7];  // signed order-book volume changes (short codes in hundreds)
extern const CCodeEntry QuoteCodes07[4];  // futures volumes
extern const CCodeEntry QuoteCodes08[4];  // futures open interest
extern const CCodeEntry QuoteCodes09[4];  // futures signed order-book volume changes
extern const CCodeEntry QuoteCodes10[4];  // amounts and share counts
extern const CCodeEntry QuoteCodes11[6];  // amounts as differences
extern const CCodeEntry QuoteCodes12[5];  // trade and order counts, absolute
extern const CCodeEntry QuoteCodes13[7];  // trade and order count increments
extern const CCodeEntry QuoteCodes14[5];  // price step of a new order-book level (999999: empty)
extern const CCodeEntry QuoteCodes15[5];  // best bid from the last price (999999: missing)
extern const CCodeEntry QuoteCodes16[4];  // spacing of adjacent price levels
extern const CCodeEntry QuoteCodes17[4];  // snapshot field 13, full snapshot
extern const CCodeEntry QuoteCodes18[5];  // snapshot field 13 as a change

// Minute and bar replies.
extern const CCodeEntry BarCodes01[4];  // number of minutes in a reply
extern const CCodeEntry BarCodes02[4];  // minutes since the previous minute record
extern const CCodeEntry BarCodes03[4];  // first price of a reply, absolute
extern const CCodeEntry BarCodes04[5];  // signed price differences
extern const CCodeEntry BarCodes05[5];  // bar high, low, open as unsigned steps
extern const CCodeEntry BarCodes06[4];  // volumes, absolute
extern const CCodeEntry BarCodes07[4];  // minute open interest
extern const CCodeEntry BarCodes08[4];  // amounts
extern const CCodeEntry BarCodes09[5];  // trades and money-flow counts of minutes
extern const CCodeEntry BarCodes10[4];  // extra count of the first minute
extern const CCodeEntry BarCodes11[5];  // extra count of later minutes, as a difference
extern const CCodeEntry BarCodes12[3];  // extra 16-bit values (the pattern 111 is no code)
extern const CCodeEntry BarCodes13[5];  // number of bars in a reply
extern const CCodeEntry BarCodes14[6];  // day-bar date codes (steps, or absolute)
extern const CCodeEntry BarCodes15[6];  // intraday-bar date codes (the pattern 11111 is no code)
extern const CCodeEntry BarCodes16[3];  // explicit minute step of an intraday bar
extern const CCodeEntry BarCodes17[5];  // further volumes, with a short code for zero
extern const CCodeEntry BarCodes18[5];  // trades and money-flow totals of bars

#define VELMORA_CODE_COUNT(name) constexpr int32_t name##Count = CodeCount(name)
VELMORA_CODE_COUNT(QuoteCodes01);
VELMORA_CODE_COUNT(QuoteCodes02);
VELMORA_CODE_COUNT(QuoteCodes03);
VELMORA_CODE_COUNT(QuoteCodes04);
VELMORA_CODE_COUNT(QuoteCodes05);
VELMORA_CODE_COUNT(QuoteCodes06);
VELMORA_CODE_COUNT(QuoteCodes07);
VELMORA_CODE_COUNT(QuoteCodes08);
VELMORA_CODE_COUNT(QuoteCodes09);
VELMORA_CODE_COUNT(QuoteCodes10);
VELMORA_CODE_COUNT(QuoteCodes11);
VELMORA_CODE_COUNT(QuoteCodes12);
VELMORA_CODE_COUNT(QuoteCodes13);
VELMORA_CODE_COUNT(QuoteCodes14);
VELMORA_CODE_COUNT(QuoteCodes15);
VELMORA_CODE_COUNT(QuoteCodes16);
VELMORA_CODE_COUNT(QuoteCodes17);
VELMORA_CODE_COUNT(QuoteCodes18);
VELMORA_CODE_COUNT(BarCodes01);
VELMORA_CODE_COUNT(BarCodes02);
VELMORA_CODE_COUNT(BarCodes03);
VELMORA_CODE_COUNT(BarCodes04);
VELMORA_CODE_COUNT(BarCodes05);
VELMORA_CODE_COUNT(BarCodes06);
VELMORA_CODE_COUNT(BarCodes07);
VELMORA_CODE_COUNT(BarCodes08);
VELMORA_CODE_COUNT(BarCodes09);
VELMORA_CODE_COUNT(BarCodes10);
VELMORA_CODE_COUNT(BarCodes11);
VELMORA_CODE_COUNT(BarCodes12);
VELMORA_CODE_COUNT(BarCodes13);
VELMORA_CODE_COUNT(BarCodes14);
VELMORA_CODE_COUNT(BarCodes15);
VELMORA_CODE_COUNT(BarCodes16);
VELMORA_CODE_COUNT(BarCodes17);
VELMORA_CODE_COUNT(BarCodes18);
#undef VELMORA_CODE_COUNT

// Every code table above with its name, in the order declared, for the
// checks and tools that walk them all.
struct CCodeTableRef {
    const char* name;
    const CCodeEntry* entries;
    int32_t count;
};
extern const CCodeTableRef kCodeTables[36];
