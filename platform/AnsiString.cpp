/*
 * Builds, edits and parses 8-bit text held in one std::string, with positions counted in bytes
 * from 1 and 0 meaning not found. SubString, Delete and Insert check or clamp the index before
 * lowering it by one for std::string. Formatting goes through FormatV, trimming rests on one blank
 * test, and the case conversions share a walker that steps over double-byte characters. Numbers
 * are parsed with from_chars, which must consume the whole text or the call throws.
 */
#include "platform/AnsiString.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace {

// Where char is signed, a GBK byte such as 0xB0 is negative; without the cast it would compare
// below ' ' and be trimmed away.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Walks GBK text and applies f to single-byte characters only, so that the
// trail byte of a double-byte character (0x40..0xFE) is never case-mapped.
template <typename F> std::string MapSingleBytes(const std::string& s, F f)
{
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // In the bytes 0x81 0x61 the second looks like 'a' but is skipped with its lead byte. A
        // lead byte that ends the text has no partner and goes through f.
        if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
            ++i;
            continue;
        }
        out[i] = f(out[i]);
    }
    return out;
}

}  // namespace

AnsiString AnsiString::FromInt(long long n)
{
    // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room.
    // It writes no terminator; end marks the length.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    return AnsiString(std::string(buf, end));
}

AnsiString AnsiString::FormatV(const char* fmt, va_list args)
{
    va_list copy;
    // The measuring pass uses up a va_list, so it runs on a copy and leaves args for the writing
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A negative n is a formatting error and 0 an empty result; both give "".
    if (n <= 0)
        return AnsiString();
    // vsnprintf also writes a terminating null: "abc" has n = 3 and needs 4 bytes, and the resize
    // then drops the last.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
    return AnsiString(std::move(out));
}

AnsiString AnsiString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    AnsiString r = FormatV(fmt, args);
    va_end(args);
    return r;
}

AnsiString& AnsiString::cat_sprintf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The text is complete in a temporary before m_s changes, so an argument may point into this
    // string's own buffer.
    m_s += FormatV(fmt, args).m_s;
    va_end(args);
    return *this;
}

AnsiString AnsiString::SubString(int index, int count) const
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > Length())
        return AnsiString();
    return AnsiString(m_s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

int AnsiString::Pos(std::string_view sub) const
{
    // find reports offset 0 for an empty sub, which would come out as position 1.
    if (sub.empty())
        return 0;
    const auto at = m_s.find(sub);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int AnsiString::LastDelimiter(std::string_view delimiters) const
{
    const auto at = m_s.find_last_of(delimiters);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

AnsiString AnsiString::Trim() const { return TrimLeft().TrimRight(); }

AnsiString AnsiString::TrimLeft() const
{
    std::size_t i = 0;
    while (i < m_s.size() && IsBlank(m_s[i]))
        ++i;
    return AnsiString(m_s.substr(i));
}

AnsiString AnsiString::TrimRight() const
{
    std::size_t n = m_s.size();
    while (n > 0 && IsBlank(m_s[n - 1]))
        --n;
    return AnsiString(m_s.substr(0, n));
}

AnsiString AnsiString::UpperCase() const
{
    return AnsiString(MapSingleBytes(m_s, [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }));
}

AnsiString AnsiString::LowerCase() const
{
    return AnsiString(MapSingleBytes(m_s, [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }));
}

int AnsiString::ToInt() const
{
    std::string_view v = m_s;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal and fails at the x. The sign is already off, so "-0x10" gives -16.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    // from_chars takes a minus sign of its own; a second sign is no number.
    if (!v.empty() && (v.front() == '-' || v.front() == '+'))
        throw std::invalid_argument("'" + m_s + "' is not a valid integer value");
    long long value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        throw std::invalid_argument("'" + m_s + "' is not a valid integer value");
    // The parsed digits carry no sign, so the negation cannot overflow. The range test comes after
    // it: "-2147483648" passes, "2147483648" throws.
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument("'" + m_s + "' is not a valid integer value");
    return static_cast<int>(value);
}

int AnsiString::ToIntDef(int def) const
{
    try {
        return ToInt();
    } catch (const std::invalid_argument&) {
        return def;
    }
}

double AnsiString::ToDouble() const
{
    double value = 0;
    const char* first = m_s.data();
    const char* last = first + m_s.size();
    if (first != last && *first == '+')
        ++first;
    // from_chars takes a minus but no plus, hence the skip above; without this test "+-5" would be
    // read as -5.
    if (first != m_s.data() && first != last && *first == '-')
        throw std::invalid_argument("'" + m_s + "' is not a valid floating point value");
    auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        throw std::invalid_argument("'" + m_s + "' is not a valid floating point value");
    return value;
}

AnsiString& AnsiString::Delete(int index, int count)
{
    if (index >= 1 && index <= Length() && count > 0)
        m_s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
    return *this;
}

AnsiString& AnsiString::Insert(std::string_view s, int index)
{
    if (index < 1)
        index = 1;
    // Length() + 1 is the position just past the last byte, so any larger index appends.
    if (index > Length() + 1)
        index = Length() + 1;
    m_s.insert(static_cast<std::size_t>(index - 1), s);
    return *this;
}
