#pragma once
// The system's 8-bit string: GBK bytes, 1-based positions as the rest of the
// code expects. A thin value type over std::string; no locale is consulted.

#include "platform/PlatformExport.h"

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

class PLATFORM_EXPORT AnsiString {
public:
    AnsiString() = default;
    AnsiString(const char* s) : m_s(s ? s : "") { }  // null gives ""
    AnsiString(const char* s, std::size_t n) : m_s(s ? std::string(s, n) : std::string()) { }
    AnsiString(std::string s) : m_s(std::move(s)) { }
    AnsiString(std::string_view s) : m_s(s) { }

    // Decimal text of n, in the C locale.
    static AnsiString FromInt(long long n);
    // printf-style formatting in the C locale.
    static AnsiString Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static AnsiString FormatV(const char* fmt, va_list args);

    int Length() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    const char* c_str() const { return m_s.c_str(); }
    const char* data() const { return m_s.data(); }
    char* data() { return m_s.data(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }
    std::string_view view() const { return m_s; }
    operator std::string_view() const { return m_s; }

    // 1-based byte access, as the system counts; no bound test beyond std::string's.
    char& operator[](int index) { return m_s[static_cast<std::size_t>(index - 1)]; }
    char operator[](int index) const { return m_s[static_cast<std::size_t>(index - 1)]; }

    // Bytes index..index+count-1 (1-based), clamped to what exists; "" when out of range.
    AnsiString SubString(int index, int count) const;
    // 1-based position of the first occurrence of sub, 0 when absent or sub is empty.
    int Pos(std::string_view sub) const;
    // 1-based position of the last byte that is one of delimiters, 0 when none.
    int LastDelimiter(std::string_view delimiters) const;

    // Remove leading and/or trailing bytes at or below ' ' (blanks and controls).
    AnsiString Trim() const;
    AnsiString TrimLeft() const;
    AnsiString TrimRight() const;
    // ASCII letters only; the second byte of a GBK double-byte character is left alone.
    AnsiString UpperCase() const;
    AnsiString LowerCase() const;

    // Whole text as a decimal (or 0x hex) integer; throws std::invalid_argument otherwise.
    int ToInt() const;
    // As ToInt, but def for a text that is not a whole integer.
    int ToIntDef(int def) const;
    // Whole text as a number in the C locale; throws std::invalid_argument otherwise.
    double ToDouble() const;

    AnsiString& Delete(int index, int count);           // 1-based, clamped
    AnsiString& Insert(std::string_view s, int index);  // before 1-based index, clamped
    void SetLength(int n) { m_s.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }

    AnsiString& cat_sprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    AnsiString& operator+=(std::string_view s)
    {
        m_s.append(s);
        return *this;
    }
    AnsiString& operator+=(const AnsiString& s)
    {
        m_s.append(s.m_s);
        return *this;
    }
    AnsiString& operator+=(const char* s)
    {
        if (s)
            m_s.append(s);
        return *this;
    }
    AnsiString& operator+=(char c)
    {
        m_s.push_back(c);
        return *this;
    }

    friend AnsiString operator+(AnsiString a, const AnsiString& b)
    {
        a += b;
        return a;
    }
    friend AnsiString operator+(AnsiString a, const char* b)
    {
        a += b;
        return a;
    }
    friend AnsiString operator+(const char* a, const AnsiString& b)
    {
        AnsiString r(a);
        r += b;
        return r;
    }
    friend AnsiString operator+(AnsiString a, char b)
    {
        a += b;
        return a;
    }
    friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const AnsiString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend std::strong_ordering operator<=>(const AnsiString& a, const AnsiString& b) { return a.m_s <=> b.m_s; }

private:
    std::string m_s;
};

// Free-function spellings the system's code uses.
inline AnsiString IntToStr(long long n) { return AnsiString::FromInt(n); }
