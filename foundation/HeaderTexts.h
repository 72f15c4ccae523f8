#pragma once
// Fixed texts every part of the program shares: ordinal marks for lists and
// report quarters, and the edition suffix that follows the product name in
// window titles. One copy for the whole program; no unit needs its own.

#include <array>

// "①" to "⑩": index 0 is "①".
inline constexpr std::array<const char*, 10> g_CircledNumbers = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩"};

// "一" to "十": index 0 is "一".
inline constexpr std::array<const char*, 10> g_ChineseNumbers = {
    "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

// Indexed by the edition number (0 to 4).
inline constexpr std::array<const char*, 5> g_EditionSuffixes = {"", "甲款", "乙款", "丙款", "丁款"};
// The edition's product number, sent to the survey program, the user-centre
// page and the agreement page; indexed by the edition number (0 to 4).
inline constexpr std::array<int, 5> g_ProductNumbers = {0, 1131, 1132, 1133, 1134};

// The two-blank text that pads columns of the console and the pages.
inline constexpr const char* g_TwoBlanks = "  ";

// The word the main program hands the trade-tool launcher ("qCall") in double
// quotes, with "$FUN_TC" and with the menu's "重新设置交易工具路径"; the
// launcher does nothing without it. Only the two programs need to agree.
inline constexpr const char* g_TradeToolToken = "VmTradeCall2010";
