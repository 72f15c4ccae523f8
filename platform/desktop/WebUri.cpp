/*
 * Converts between the program's GBK text and the UTF-8 forms a browser works with. The order of
 * steps matters: percent escapes stand for bytes, so they are decoded before the character set is
 * converted and encoded after it. UriToGbk and BuildPostPage turn a failed conversion into a false
 * result, while GbkPathToFileUri lets the exception through.
 */
#include "platform/desktop/WebUri.h"

#include <cctype>

#include "platform/JsLiteral.h"
#include "platform/PercentEncode.h"
#include "platform/TextCodec.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string PercentDecode(const std::string& s, bool plusIsSpace)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string. "%C4" gives 12 * 16 + 4 = 196, while the "%" of
        // "100%" is copied as it is.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Only s is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != 0; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

bool UriToGbk(const std::string& uri, std::string* gbk)
{
    try {
        if (StartsWithNoCase(uri, "file://")) {
            std::string rest = uri.substr(7);
            // Dropping 9 characters removes the host but keeps the slash: "localhost/home" becomes
            // "/home".
            if (StartsWithNoCase(rest, "localhost/"))
                rest = rest.substr(9);
            // The fragment and the query are split off before decoding, so an escaped "%23" or
            // "%3F" in a file name is not taken for a separator.
            const std::size_t fragment = rest.find('#');
            if (fragment != std::string::npos)
                rest.erase(fragment);
            const std::size_t q = rest.find('?');
            std::string out = Utf8ToGbk(PercentDecode(rest.substr(0, q), false));
            if (q != std::string::npos) {
                out += '?';
                out += Utf8ToGbk(PercentDecode(rest.substr(q + 1), false));
            }
            *gbk = out;
            return true;
        }
        *gbk = Utf8ToGbk(uri);
        return true;
    } catch (const TextConversionError&) {
        *gbk = uri;
        return false;
    }
}

std::string GbkPathToFileUri(const std::string& gbkPath)
{
    return "file://" + PercentEncode(GbkToUtf8(gbkPath), TPercentSafe::PathUnreserved);
}

bool BuildPostPage(const std::string& url, const std::string& body, std::string* html)
{
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://"))
        return false;
    // Collected as UTF-8 to match the page; the form's accept-charset turns the fields into GBK
    // again when it is submitted.
    std::string fields;
    try {
        std::size_t start = 0;
        // After the last pair, start is one past the size and the loop ends. A trailing "&" gives
        // one more, empty pair, which is skipped.
        while (start <= body.size()) {
            std::size_t end = body.find('&', start);
            if (end == std::string::npos)
                end = body.size();
            const std::string pair = body.substr(start, end - start);
            if (!pair.empty()) {
                // Split before decoding, so escaped separators stay in the text: "a=1%262" gives
                // the value "1&2". A pair without "=" is all name, with an empty value.
                const std::size_t eq = pair.find('=');
                const std::string name = PercentDecode(pair.substr(0, eq), true);
                const std::string value = eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
                fields += "<input type=\"hidden\" name=\"" + EscapeHtmlText(GbkToUtf8(name)) + "\" value=\"" +
                    EscapeHtmlText(GbkToUtf8(value)) + "\">";
            }
            start = end + 1;
        }
        *html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                "<form method=\"post\" accept-charset=\"GBK\" enctype=\"application/x-www-form-urlencoded\" action=\"" +
            EscapeHtmlText(GbkToUtf8(url)) + "\">" + fields +
            "</form><script>document.forms[0].submit();</script></body></html>";
    } catch (const TextConversionError&) {
        return false;
    }
    return true;
}
