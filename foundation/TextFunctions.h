#pragma once
// Text helpers shared across the main program. Texts are GBK bytes and the
// functions match bytes, not characters: a one-byte pattern in the range of
// GBK trail bytes ('_', '|', letters) can also match the second byte of a
// double-byte character. The system splits and replaces only on ASCII
// commands, numbers and line breaks, where that cannot happen.

#include "platform/AnsiString.h"

#include <string>
#include <vector>

// Every occurrence of from in text, left to right, replaced by to. The search
// resumes after the inserted text, so inserted text is never searched again
// ("aaa", "a", "aa" gives "aaaaaa"). An empty from replaces nothing and
// returns text unchanged.
std::string ReplaceString(const std::string& text, const std::string& from, const std::string& to);

// The parts of text between occurrences of separator, in order, then the rest
// after the last one; empty parts are kept ("a,b," gives "a", "b", ""). A text
// without the separator, the empty text included, gives one part. An empty
// separator gives one part, the whole text.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);

// Decimal text of n ("-5" for -5).
AnsiString IntToAnsiString(int n);
