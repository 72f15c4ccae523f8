#include "platform/JsLiteral.h"

std::string EscapeJsString(std::string_view gbk)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 8 + 2);
    for (size_t i = 0; i < gbk.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
            out += gbk[i];
            out += gbk[++i];
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '/':
            if (i > 0 && gbk[i - 1] == '<')
                out += "\\/";
            else
                out += '/';
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}
