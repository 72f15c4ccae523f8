#include "libs/cxmlkit/XmlFileText.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/TextCodec.h"

namespace {

// The printer writes its own line feeds through operator=, one character at a
// time; names and values arrive through the two copy functions specialised
// below, which write around the line-feed translation. That is what tells the
// printer's line ends apart from line feeds inside values.
class FileTextOut {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit FileTextOut(std::string* out) : m_out(out) { }
    FileTextOut& operator*() { return *this; }
    FileTextOut& operator++() { return *this; }
    FileTextOut operator++(int) { return *this; }
    FileTextOut& operator=(char c)
    {
        if (c == '\n')
            m_out->append("\r\n", 2);
        else
            m_out->push_back(c);
        return *this;
    }

    void Raw(const char* begin, const char* end) { m_out->append(begin, end); }
    void Raw(char c) { m_out->push_back(c); }
    void Reference(unsigned char c) { m_out->append("&#" + std::to_string(c) + ";"); }

private:
    std::string* m_out;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

namespace rapidxml::internal {

template <> inline FileTextOut copy_chars<FileTextOut, char>(const char* begin, const char* end, FileTextOut out)
{
    out.Raw(begin, end);
    return out;
}

template <>
inline FileTextOut copy_and_expand_chars<FileTextOut, char>(
    const char* begin, const char* end, char noexpand, FileTextOut out)
{
    // The parser makes no node of a text that is only blanks; one reference
    // in front keeps such a value.
    bool allBlank = begin != end;
    for (const char* p = begin; p != end && allBlank; ++p)
        allBlank = IsBlank(*p);

    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || (allBlank && p == begin)) {
            out.Reference(u);
            continue;
        }
        if (c == noexpand) {
            out.Raw(c);
            continue;
        }
        switch (c) {
        case '<':
            out.Raw("&lt;", "&lt;" + 4);
            break;
        case '>':
            out.Raw("&gt;", "&gt;" + 4);
            break;
        case '\'':
            out.Raw("&apos;", "&apos;" + 6);
            break;
        case '"':
            out.Raw("&quot;", "&quot;" + 6);
            break;
        case '&':
            out.Raw("&amp;", "&amp;" + 5);
            break;
        default:
            out.Raw(c);
            break;
        }
    }
    return out;
}

}  // namespace rapidxml::internal

std::string PrintXmlForFile(const rapidxml::xml_node<char>& node)
{
    std::string text;
    rapidxml::print(FileTextOut(&text), node, 0);
    return text;
}

namespace {

// Per-character tables between GBK and UTF-16, filled from the platform's
// converter the first time each character is met and kept for the life of
// the program (a chart file repeats the same few hundred characters many
// thousand times). Slots are atomic words so that any thread may fill them:
// every thread computes the same value.
//   0                  not looked up yet
//   kNoEntry           not converted one by one: the run it stands in goes
//                      through the converter whole, which also gives the
//                      converter's own error for text it cannot convert
//   kEntry | value     the conversion
constexpr uint32_t kNoEntry = 1;
constexpr uint32_t kEntry = 0x80000000u;

// UTF-16 unit (0x80 .. 0xFFFF, no surrogate) -> its GBK bytes, one or two.
std::atomic<uint32_t> g_unitToGbk[0x10000];
// GBK double-byte character (lead 0x81..0xFE, trail 0x40..0xFE but 0x7F) ->
// its UTF-16 unit.
std::atomic<uint32_t> g_gbkToUnit[0x10000];

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

uint32_t UnitToGbk(char16_t unit)
{
    std::atomic<uint32_t>& slot = g_unitToGbk[unit];
    uint32_t v = slot.load(std::memory_order_relaxed);
    if (v != 0)
        return v;
    v = kNoEntry;
    if (!IsSurrogate(unit)) {
        try {
            const std::string gbk = Utf16ToGbk(std::u16string_view(&unit, 1));
            if (gbk.size() == 1)
                v = kEntry | (1u << 16) | static_cast<unsigned char>(gbk[0]);
            else if (gbk.size() == 2)
                v = kEntry | (2u << 16) | static_cast<unsigned char>(gbk[0]) |
                    (static_cast<uint32_t>(static_cast<unsigned char>(gbk[1])) << 8);
        } catch (const TextConversionError&) {
        }
    }
    slot.store(v, std::memory_order_relaxed);
    return v;
}

bool IsDoubleByte(unsigned char lead, unsigned char trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

uint32_t GbkToUnit(unsigned char lead, unsigned char trail)
{
    std::atomic<uint32_t>& slot = g_gbkToUnit[(lead << 8) | trail];
    uint32_t v = slot.load(std::memory_order_relaxed);
    if (v != 0)
        return v;
    v = kNoEntry;
    try {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const std::u16string units = GbkToUtf16(std::string_view(pair, 2));
        if (units.size() == 1)
            v = kEntry | units[0];
    } catch (const TextConversionError&) {
    }
    slot.store(v, std::memory_order_relaxed);
    return v;
}

// Writes the GBK bytes of a run of non-ASCII units at out[done]; returns the
// new end. out has room for two bytes a unit from done on.
std::size_t RunToGbk(const char16_t* run, std::size_t n, std::string& out, std::size_t done)
{
    const std::size_t start = done;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t v = UnitToGbk(run[i]);
        if (v == kNoEntry) {
            // The whole run through the converter, as one text.
            const std::string gbk = Utf16ToGbk(std::u16string_view(run, n));
            std::memcpy(out.data() + start, gbk.data(), gbk.size());
            return start + gbk.size();
        }
        out[done++] = static_cast<char>(v & 0xFF);
        if (((v >> 16) & 0xFF) == 2)
            out[done++] = static_cast<char>((v >> 8) & 0xFF);
    }
    return done;
}

}  // namespace

// Chart files are nearly all ASCII, which is the same in GBK and UTF-16: the
// text is widened or narrowed in one pass, and the runs of other characters
// go through the tables above.
std::string EncodeUnicodeXmlFile(std::string_view gbk)
{
    // At most one unit per byte.
    std::string bytes(2 + gbk.size() * 2, '\0');
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
    char* out = bytes.data() + 2;
    std::size_t i = 0;
    while (i < gbk.size()) {
#if defined(__SSE2__)
        if (i + 16 <= gbk.size()) {
            // Sixteen ASCII bytes at once, widened with zero high bytes.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gbk.data() + i));
            if (_mm_movemask_epi8(v) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
                out += 32;
                i += 16;
                continue;
            }
        }
#endif
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            *out++ = '\0';
            ++i;
            continue;
        }
        // A run of lead bytes, each taken with the byte after it, so that no
        // character is cut in two whatever its second byte is.
        const std::size_t begin = i;
        while (i < gbk.size() && static_cast<unsigned char>(gbk[i]) >= 0x80)
            i = std::min(i + 2, gbk.size());
        char* const runStart = out;
        bool tabled = true;
        for (std::size_t k = begin; k < i && tabled; k += 2) {
            const auto lead = static_cast<unsigned char>(gbk[k]);
            const auto trail = k + 1 < i ? static_cast<unsigned char>(gbk[k + 1]) : 0u;
            const uint32_t v = k + 1 < i && IsDoubleByte(lead, trail) ? GbkToUnit(lead, trail) : kNoEntry;
            if (v == kNoEntry) {
                tabled = false;
                break;
            }
            *out++ = static_cast<char>(v & 0xFF);
            *out++ = static_cast<char>((v >> 8) & 0xFF);
        }
        if (!tabled) {
            const std::string units = Utf16ToLeBytes(GbkToUtf16(gbk.substr(begin, i - begin)));
            std::memcpy(runStart, units.data(), units.size());
            out = runStart + units.size();
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

void DecodeXmlFileInPlace(std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // A unit gives at most two bytes and is read before anything is
        // written over it, so the text is written from the block's start
        // while the units are still being read further on.
        const std::size_t units = (bytes.size() - 2) / 2;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data() + 2);
        std::size_t done = 0;
        std::u16string run;  // units outside ASCII, converted together
        std::size_t i = 0;
        while (i < units) {
#if defined(__SSE2__)
            if (run.empty() && i + 8 <= units) {
                // Eight ASCII units at once, the same test on eight lanes.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
                const __m128i zero = _mm_setzero_si128();
                const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF &&
                    _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) == 0) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes.data() + done), _mm_packus_epi16(v, v));
                    done += 8;
                    i += 8;
                    continue;
                }
            }
#endif
            if (run.empty() && i + 4 <= units) {
                // Four ASCII units at once: every high byte zero, no low byte
                // with its top bit set, none of them zero.
                uint64_t w;
                std::memcpy(&w, in + 2 * i, 8);
                if ((w & 0xFF80FF80FF80FF80ull) == 0 && (w & 0xFF) && (w & 0xFF0000) && (w & 0xFF00000000ull) &&
                    (w & 0xFF000000000000ull)) {
                    bytes[done] = static_cast<char>(w);
                    bytes[done + 1] = static_cast<char>(w >> 16);
                    bytes[done + 2] = static_cast<char>(w >> 32);
                    bytes[done + 3] = static_cast<char>(w >> 48);
                    done += 4;
                    i += 4;
                    continue;
                }
            }
            const auto unit = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
            if (unit == 0)
                break;
            ++i;
            if (unit >= 0x80) {
                run.push_back(unit);
                continue;
            }
            if (!run.empty()) {
                done = RunToGbk(run.data(), run.size(), bytes, done);
                run.clear();
            }
            bytes[done++] = static_cast<char>(unit);
        }
        if (!run.empty())
            done = RunToGbk(run.data(), run.size(), bytes, done);
        bytes.resize(done);
        return;
    }
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
}

std::string DecodeXmlFile(std::string_view bytes)
{
    std::string text(bytes);
    DecodeXmlFileInPlace(text);
    return text;
}

std::size_t XmlNestingDepth(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Past the first end of what started at i, or the end of the text.
    auto skipPast = [&](std::string_view end) {
        const std::size_t at = text.find(end, i);
        i = at == std::string_view::npos ? n : at + end.size();
    };
    while (i < n && deepest <= limit) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            // A start tag: up to its ">" outside quoted values; "/>" opens
            // nothing.
            char quote = 0;
            bool closed = false;
            for (++i; i < n; ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    closed = text[i - 1] == '/';
                    ++i;
                    break;
                }
            }
            if (!closed && ++depth > deepest)
                deepest = depth;
        }
    }
    return deepest;
}
