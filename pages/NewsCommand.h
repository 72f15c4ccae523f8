#pragma once
// What the news pages, the strategy page, the club page and the stock page
// share of their page commands: reading a news link's "$NEWS_" command, and
// the paging rule of their title lists.
//
// A page never gets to hand the form a number it trusts: every number is
// read like C's atol (leading blanks, a sign, digits; 0 when there are none)
// and held to the 32-bit range, so "abc", "" and a hundred digits are all
// numbers the form can compare.
//
// Threads: ParseNewsCommand and ReadPageNumber any thread (pure);
// TakeRequestedPage main thread only (it shows a box).

#include <cstdint>
#include <string_view>

#include "platform/AnsiString.h"

// The text read as atol reads it, held to [INT32_MIN, INT32_MAX]. Any
// thread.
int32_t ReadPageNumber(std::string_view text);

// One news link: "$NEWS_" + class + "_" + id.
struct TNewsCommand {
    int32_t newsClass = 0;
    int32_t newsId = 0;
};

// Whether command begins with "$NEWS_" (ASCII case ignored). When it does
// and out is given, the rest after those six characters is split at "_" and
// the first two pieces are read with ReadPageNumber into *out; a missing
// piece reads 0 ("$NEWS_102" gives class 102, id 0). Nothing else of the
// command is looked at, so "$NEWS_102_77_X" is class 102, id 77. *out is
// untouched when the command is no news link. Any thread.
bool ParseNewsCommand(const AnsiString& command, TNewsCommand* out);

// The paging rule of every title list: the page writes the page it wants
// into its page element and navigates to its paging command; value is that
// element's value. Returns the page (n >= 1) when value reads above 0: the
// caller then asks for that page. Otherwise shows the warning box "已到首页"
// (value reads 0: empty, letters, "0") or "已到末页" (below 0) with the
// caption "提示信息" and only an OK button (flags 0x30), waits for the user,
// and returns 0: the caller changes nothing. Main thread only; the box runs
// the message loop while it is open.
int32_t TakeRequestedPage(const AnsiString& value);
