#pragma once
// The codes a page shows beside the codes it sends back. The data centre's
// lists name each stock by its goods id ("_C": 1000651 for Shenzhen's
// 000651), which the pages' links and commands carry as they are; a person
// reads the goods' display code instead (000651, 600000, BK2001).

#include "platform/AnsiString.h"

// json, a list of objects as the data-centre store writes it for a page,
// with "_DM" set in every object whose "_C" is a goods id in decimal digits:
// that goods' display code. Other objects are kept as they are; a text that
// is no such list ('' for none, or damaged) comes back unchanged. The result
// is written as the store writes its lists (ASCII). Any thread; reads no
// model.
AnsiString WithDisplayCodes(const AnsiString& json);
