#pragma once
// The stock list script the local pages load for their code search:
// L2Data/html/js/stockdata.js, rewritten whole after every code table.
//
//   var EALists =[{_C:"600000",_S:"PFGF",_N:"浦发股份"},...];
//
// UTF-16LE with the byte-order mark, no line breaks, one entry per listed
// goods in goods-table order. Texts are escaped for their double-quoted
// literal, so a quote or a backslash in a name cannot end it.

#include <string>

class CGlobalVar;

// The script under the program folder.
std::string StockListScriptPath();

// Lists the stocks, funds and bonds of model's goods table into the script
// at path. Left out: indexes, warrants, Hong Kong goods, futures,
// three-decimal goods other than bonds, blocks, codes 360, 362, 365, 010, 019,
// 020 and 203 silently, codes 162, 150, 164, 165, 395 and 875 with a console
// line "已过滤:<code>___<code>___<name>___<initials>", and goods whose code is
// not 6 or 7 bytes or whose name or initials have 2 bytes or fewer. Every
// listed goods gets the initials in its m_strPinyin (under its m_Lock).
//
// A name with a byte that begins no GBK character keeps its place; the byte
// is written as an escape. Returns whether the file was written; on false
// (the file cannot be written) the old file is left as it was and the
// reason goes to the console. Main thread; takes no goods lock while it holds
// the table's guard.
bool WriteStockList(CGlobalVar& model, const std::string& path);
