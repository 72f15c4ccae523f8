#pragma once
// The one escaper for texts pasted into a page script: every text argument of
// a script call goes through it, so a quote, a backslash, a line break or a
// "</" in a name or an article can neither end the literal nor the script.

#include "platform/PlatformExport.h"

#include <string>
#include <string_view>

// Returns gbk escaped for use between the quotes of a JavaScript string
// literal, single or double: backslash, both quotes, CR, LF and the other
// control bytes become escapes, "</" becomes "<\/". A GBK double-byte
// character is copied whole, so a trail byte that happens to be '\\' (0x5C)
// or a quote is never escaped apart from its lead byte. Never fails; a lead
// byte without a trail at the end is copied as it is. Any thread.
PLATFORM_EXPORT std::string EscapeJsString(std::string_view gbk);
