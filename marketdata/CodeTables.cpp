/*
 * Constant tables of variable-length bit codes, and one directory that lists them by name. In each
 * table no code is the beginning of another, so the bits read so far settle the row whatever order
 * the rows stand in. Where rows of one kind form a run, each base continues where the row before
 * it stops, so a short code or a narrow width serves one stretch of values and wider rows the
 * next. The last row of each table is of kind 'O', with base 0 and the table's largest width.
 */
#include "marketdata/CodeTables.h"

// Entries read as {code, code length, kind, value width, base}: the line
// {6, 3, 'D', 12, 0} is the code 110 followed by 12 unsigned value bits.

const CCodeEntry QuoteCodes01[4] = {{0, 1, 'C', 0, 3}, {6, 3, 'C', 0, 6}, {2, 2, 'D', 4, 0}, {7, 3, 'O', 18, 0}};
// In the 'I' rows the base grows by half of 2^width: 4 bits add 8, 6 bits add 32 to give 40, and 8
// bits add 128 to give 168. Changing a width means recomputing every later base in the run.
const CCodeEntry QuoteCodes02[5] = {
    {0, 1, 'I', 4, 0}, {2, 2, 'I', 6, 8}, {6, 3, 'I', 8, 40}, {14, 4, 'I', 16, 168}, {15, 4, 'O', 32, 0}};
// In the 'D' rows the base grows by the full 2^width: 0 + 16 = 16, 16 + 64 = 80, 80 + 256 = 336.
const CCodeEntry QuoteCodes03[5] = {
    {0, 1, 'D', 4, 0}, {2, 2, 'D', 6, 16}, {6, 3, 'D', 8, 80}, {14, 4, 'D', 16, 336}, {15, 4, 'O', 32, 0}};
// Rows follow the value ranges, not the code lengths: here the one-bit code belongs to the 24-bit
// row.
const CCodeEntry QuoteCodes04[4] = {
    {6, 3, 'D', 12, 0}, {2, 2, 'D', 16, 4096}, {0, 1, 'D', 24, 69632}, {7, 3, 'O', 32, 0}};
// Two runs share this table. The 'H' bases step by 2^width (16, then 16 + 256 = 272), and the 'D'
// run behind the five-bit codes 11100 to 11110 starts again at 0.
const CCodeEntry QuoteCodes05[7] = {{2, 2, 'H', 4, 0}, {0, 1, 'H', 8, 16}, {6, 3, 'H', 12, 272}, {28, 5, 'D', 12, 0},
    {29, 5, 'D', 16, 4096}, {30, 5, 'D', 24, 69632}, {31, 5, 'O', 32, 0}};
// Built like the table above, but the bases of both runs step by half of 2^width: 32, then 32 +
// 128 = 160 for 'h', and 2048, then 2048 + 32768 = 34816 for 'I'.
const CCodeEntry QuoteCodes06[7] = {{0, 1, 'h', 6, 0}, {2, 2, 'h', 8, 32}, {6, 3, 'h', 12, 160}, {28, 5, 'I', 12, 0},
    {29, 5, 'I', 16, 2048}, {30, 5, 'I', 24, 34816}, {31, 5, 'O', 32, 0}};
const CCodeEntry QuoteCodes07[4] = {
    {6, 3, 'D', 12, 0}, {2, 2, 'D', 16, 4096}, {0, 1, 'D', 24, 69632}, {7, 3, 'O', 32, 0}};
const CCodeEntry QuoteCodes08[4] = {
    {0, 1, 'I', 12, 0}, {2, 2, 'I', 16, 2048}, {6, 3, 'I', 24, 34816}, {7, 3, 'O', 32, 0}};
// Same rows as QuoteCodes08, but a separate array: editing one leaves the other unchanged.
const CCodeEntry QuoteCodes09[4] = {
    {0, 1, 'I', 12, 0}, {2, 2, 'I', 16, 2048}, {6, 3, 'I', 24, 34816}, {7, 3, 'O', 32, 0}};
const CCodeEntry QuoteCodes10[4] = {
    {0, 2, 'I', 16, 0}, {1, 2, 'I', 24, 32768}, {2, 2, 'I', 28, 8421376}, {3, 2, 'O', 32, 0}};
const CCodeEntry QuoteCodes11[6] = {{0, 2, 'I', 4, 0}, {1, 2, 'I', 8, 8}, {4, 3, 'I', 12, 136}, {5, 3, 'I', 16, 2184},
    {6, 3, 'I', 24, 34952}, {7, 3, 'O', 32, 0}};
const CCodeEntry QuoteCodes12[5] = {
    {2, 2, 'D', 8, 0}, {0, 1, 'D', 12, 256}, {6, 3, 'D', 16, 4352}, {14, 4, 'D', 24, 69888}, {15, 4, 'O', 32, 0}};
// The 'C' rows have width 0, so the code alone stands for the base. They take 0, 1 and 2, and the
// 'D' run goes on from 3: 3 + 16 = 19, 19 + 64 = 83.
const CCodeEntry QuoteCodes13[7] = {{0, 2, 'C', 0, 0}, {4, 3, 'C', 0, 1}, {5, 3, 'C', 0, 2}, {1, 2, 'D', 4, 3},
    {6, 3, 'D', 6, 19}, {14, 4, 'D', 10, 83}, {15, 4, 'O', 32, 0}};
// The base 999999 stands apart from the run, which goes 1, then 2, then 2 + 16 = 18.
const CCodeEntry QuoteCodes14[5] = {
    {14, 4, 'C', 0, 999999}, {0, 1, 'C', 0, 1}, {2, 2, 'D', 4, 2}, {6, 3, 'D', 16, 18}, {15, 4, 'O', 32, 0}};
const CCodeEntry QuoteCodes15[5] = {
    {0, 2, 'C', 0, 999999}, {1, 2, 'C', 0, 0}, {2, 2, 'I', 4, 0}, {6, 3, 'I', 8, 8}, {7, 3, 'O', 32, 0}};
const CCodeEntry QuoteCodes16[4] = {{0, 1, 'C', 0, 2}, {2, 2, 'D', 3, 3}, {6, 3, 'D', 8, 11}, {7, 3, 'O', 32, 0}};
const CCodeEntry QuoteCodes17[4] = {{0, 2, 'I', 8, 0}, {1, 2, 'I', 11, 128}, {2, 2, 'I', 13, 1152}, {3, 2, 'O', 32, 0}};
const CCodeEntry QuoteCodes18[5] = {
    {0, 1, 'I', 3, 0}, {2, 2, 'I', 6, 4}, {6, 3, 'I', 10, 36}, {14, 4, 'I', 14, 548}, {15, 4, 'O', 32, 0}};

const CCodeEntry BarCodes01[4] = {{0, 1, 'C', 0, 0}, {2, 2, 'D', 4, 1}, {6, 3, 'D', 8, 17}, {7, 3, 'O', 16, 0}};
// The run starts at 1, so no 'C' or 'D' row has a base of 0 here.
const CCodeEntry BarCodes02[4] = {{0, 1, 'C', 0, 1}, {2, 2, 'D', 5, 2}, {6, 3, 'D', 8, 34}, {7, 3, 'O', 16, 0}};
const CCodeEntry BarCodes03[4] = {{2, 2, 'D', 8, 0}, {0, 1, 'D', 16, 256}, {6, 3, 'D', 24, 65792}, {7, 3, 'O', 32, 0}};
const CCodeEntry BarCodes04[5] = {
    {0, 1, 'I', 4, 0}, {2, 2, 'I', 6, 8}, {6, 3, 'I', 8, 40}, {14, 4, 'I', 16, 168}, {15, 4, 'O', 32, 0}};
const CCodeEntry BarCodes05[5] = {
    {0, 1, 'D', 4, 0}, {2, 2, 'D', 6, 16}, {6, 3, 'D', 8, 80}, {14, 4, 'D', 16, 336}, {15, 4, 'O', 32, 0}};
const CCodeEntry BarCodes06[4] = {
    {0, 1, 'D', 12, 0}, {2, 2, 'D', 16, 4096}, {6, 3, 'D', 24, 69632}, {7, 3, 'O', 32, 0}};
const CCodeEntry BarCodes07[4] = {
    {0, 1, 'I', 12, 0}, {2, 2, 'I', 16, 2048}, {6, 3, 'I', 24, 34816}, {7, 3, 'O', 32, 0}};
const CCodeEntry BarCodes08[4] = {
    {0, 2, 'I', 16, 0}, {1, 2, 'I', 24, 32768}, {2, 2, 'I', 28, 8421376}, {3, 2, 'O', 32, 0}};
const CCodeEntry BarCodes09[5] = {
    {0, 1, 'D', 8, 0}, {2, 2, 'D', 12, 256}, {6, 3, 'D', 16, 4352}, {14, 4, 'D', 24, 69888}, {15, 4, 'O', 32, 0}};
const CCodeEntry BarCodes10[4] = {{0, 2, 'I', 8, 0}, {1, 2, 'I', 11, 128}, {2, 2, 'I', 13, 1152}, {3, 2, 'O', 32, 0}};
const CCodeEntry BarCodes11[5] = {
    {0, 1, 'I', 3, 0}, {2, 2, 'I', 6, 4}, {6, 3, 'I', 10, 36}, {14, 4, 'I', 14, 548}, {15, 4, 'O', 32, 0}};
// The three codes are 0, 10 and 110; the bits 111 match no row.
const CCodeEntry BarCodes12[3] = {{0, 1, 'D', 10, 0}, {2, 2, 'D', 12, 1024}, {6, 3, 'O', 16, 0}};
const CCodeEntry BarCodes13[5] = {
    {0, 1, 'C', 0, 1}, {2, 2, 'D', 7, 2}, {6, 3, 'D', 12, 130}, {14, 4, 'D', 16, 4226}, {15, 4, 'O', 32, 0}};
// The constants are not in numeric order: 3 has the two-bit code 10, while 2 needs the four bits
// 1100. The 'D' run then goes on from 4.
const CCodeEntry BarCodes14[6] = {{0, 1, 'C', 0, 1}, {2, 2, 'C', 0, 3}, {12, 4, 'C', 0, 2}, {13, 4, 'D', 4, 4},
    {14, 4, 'D', 8, 20}, {15, 4, 'O', 16, 0}};
// The 'D' run starts again at 0 and so overlaps the constants 0, 1 and 3; the value 2 has no
// constant of its own. The bits 11111 match no row.
const CCodeEntry BarCodes15[6] = {{0, 1, 'C', 0, 0}, {2, 2, 'C', 0, 1}, {6, 3, 'C', 0, 3}, {28, 5, 'D', 4, 0},
    {29, 5, 'D', 8, 16}, {30, 5, 'O', 16, 0}};
const CCodeEntry BarCodes16[3] = {{0, 1, 'D', 5, 0}, {2, 2, 'D', 8, 32}, {3, 2, 'O', 12, 0}};
// Base 0 appears twice, once as a constant with no value bits and once as the start of the 12-bit
// row.
const CCodeEntry BarCodes17[5] = {
    {15, 4, 'C', 0, 0}, {14, 4, 'D', 12, 0}, {2, 2, 'D', 16, 4096}, {0, 1, 'D', 24, 69632}, {6, 3, 'O', 32, 0}};
const CCodeEntry BarCodes18[5] = {
    {6, 3, 'D', 8, 0}, {2, 2, 'D', 12, 256}, {0, 1, 'D', 16, 4352}, {14, 4, 'D', 24, 69888}, {15, 4, 'O', 32, 0}};

// Each row gives a name, the table and its row count. The Quote tables take indexes 0 to 17 and
// the Bar tables 18 to 35. The counts come from the arrays themselves, so they follow when a
// table's size changes. The size 36 is fixed by hand: a row too many fails to compile, but a row
// too few would leave a zeroed entry at the end.
const CCodeTableRef kCodeTables[36] = {
    {"QuoteCodes01", QuoteCodes01, CodeCount(QuoteCodes01)},
    {"QuoteCodes02", QuoteCodes02, CodeCount(QuoteCodes02)},
    {"QuoteCodes03", QuoteCodes03, CodeCount(QuoteCodes03)},
    {"QuoteCodes04", QuoteCodes04, CodeCount(QuoteCodes04)},
    {"QuoteCodes05", QuoteCodes05, CodeCount(QuoteCodes05)},
    {"QuoteCodes06", QuoteCodes06, CodeCount(QuoteCodes06)},
    {"QuoteCodes07", QuoteCodes07, CodeCount(QuoteCodes07)},
    {"QuoteCodes08", QuoteCodes08, CodeCount(QuoteCodes08)},
    {"QuoteCodes09", QuoteCodes09, CodeCount(QuoteCodes09)},
    {"QuoteCodes10", QuoteCodes10, CodeCount(QuoteCodes10)},
    {"QuoteCodes11", QuoteCodes11, CodeCount(QuoteCodes11)},
    {"QuoteCodes12", QuoteCodes12, CodeCount(QuoteCodes12)},
    {"QuoteCodes13", QuoteCodes13, CodeCount(QuoteCodes13)},
    {"QuoteCodes14", QuoteCodes14, CodeCount(QuoteCodes14)},
    {"QuoteCodes15", QuoteCodes15, CodeCount(QuoteCodes15)},
    {"QuoteCodes16", QuoteCodes16, CodeCount(QuoteCodes16)},
    {"QuoteCodes17", QuoteCodes17, CodeCount(QuoteCodes17)},
    {"QuoteCodes18", QuoteCodes18, CodeCount(QuoteCodes18)},
    {"BarCodes01", BarCodes01, CodeCount(BarCodes01)},
    {"BarCodes02", BarCodes02, CodeCount(BarCodes02)},
    {"BarCodes03", BarCodes03, CodeCount(BarCodes03)},
    {"BarCodes04", BarCodes04, CodeCount(BarCodes04)},
    {"BarCodes05", BarCodes05, CodeCount(BarCodes05)},
    {"BarCodes06", BarCodes06, CodeCount(BarCodes06)},
    {"BarCodes07", BarCodes07, CodeCount(BarCodes07)},
    {"BarCodes08", BarCodes08, CodeCount(BarCodes08)},
    {"BarCodes09", BarCodes09, CodeCount(BarCodes09)},
    {"BarCodes10", BarCodes10, CodeCount(BarCodes10)},
    {"BarCodes11", BarCodes11, CodeCount(BarCodes11)},
    {"BarCodes12", BarCodes12, CodeCount(BarCodes12)},
    {"BarCodes13", BarCodes13, CodeCount(BarCodes13)},
    {"BarCodes14", BarCodes14, CodeCount(BarCodes14)},
    {"BarCodes15", BarCodes15, CodeCount(BarCodes15)},
    {"BarCodes16", BarCodes16, CodeCount(BarCodes16)},
    {"BarCodes17", BarCodes17, CodeCount(BarCodes17)},
    {"BarCodes18", BarCodes18, CodeCount(BarCodes18)},
};
