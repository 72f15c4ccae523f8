#pragma once
// The one escaper for texts pasted into a page script: every text argument of
// a script call goes through it, so a quote, a backslash, a line break or a
// "</" in a name or an article can neither end the literal nor the script.

#include "platform/PlatformExport.h"

#include <string>
#include <string_view>

// How the bytes of a text to escape are to be read.
enum class TJsTextEncoding {
    Gbk,   // the system's own texts
    Utf8,  // texts at the web view's edge, after conversion
};

// Returns text escaped for use between the quotes of a JavaScript string
// literal, single or double: backslash, both quotes, CR, LF and the other
// control bytes become escapes, "</" becomes "<\/", and in UTF-8 the line
// separators U+2028 and U+2029 become \u2028 and \u2029 (GBK holds neither).
// A whole character of the encoding is copied as it is, so a GBK trail byte
// that happens to be '\\' (0x5C) is never escaped apart from its lead byte. A
// byte of 0x80 or more that begins no whole character (a GBK lead byte
// without a valid trail, a broken UTF-8 sequence, 0xFF) is written as \xNN:
// copied raw it could swallow the backslash of the escape after it and let
// a quote through. GBK characters are read as GbkCharAt reads them, and a
// pair the converters cannot take becomes "?": the web view converts the
// whole script, so the escaped text of any input always converts. Never
// fails. Any thread.
PLATFORM_EXPORT std::string EscapeJsString(std::string_view text, TJsTextEncoding encoding = TJsTextEncoding::Gbk);

// Returns text escaped for markup, as element text or a quoted attribute
// value: '&', '<', '>', '"' and '\'' become entities. The five characters
// lie below 0x40, where neither a GBK trail byte nor a UTF-8 continuation
// byte falls, so the bytes of a character are never split. Never fails. Any
// thread.
PLATFORM_EXPORT std::string EscapeHtmlText(std::string_view text);
