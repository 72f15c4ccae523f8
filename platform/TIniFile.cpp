#include "platform/TIniFile.h"

#include "platform/Files.h"
#include "platform/GbkChars.h"

#include <climits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

std::mutex g_writeMutex;  // one read-modify-write of any INI file at a time

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The file's bytes; nullopt when it cannot be read (missing among others).
std::optional<std::string> ReadIni(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return std::nullopt;
    return bytes;
}

// One line of the file without its line end; end is the offset just past the line end.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::string_view text;
};

std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        const std::size_t next = nl == std::string::npos ? content.size() : nl + 1;
        std::size_t stop = nl == std::string::npos ? content.size() : nl;
        if (stop > pos && content[stop - 1] == '\r')
            --stop;
        lines.push_back({pos, next, std::string_view(content).substr(pos, stop - pos)});
        pos = next;
    }
    return lines;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

// Key and raw value of a "key=value" line; nullopt for comments and other lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyOf(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
}

// Where a key sits in the file: the index of its section's header line and
// of its own line (npos when absent).
struct Place {
    std::size_t sectionLine = std::string::npos;
    std::size_t keyLine = std::string::npos;
    std::size_t lastLineOfSection = std::string::npos;  // last non-blank line of the section
};

Place Find(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Place place;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<std::string_view> name = SectionOf(lines[i].text)) {
            if (inSection)
                break;  // only the first section of the name counts
            if (SameTextGbk(*name, section)) {
                inSection = true;
                place.sectionLine = i;
                place.lastLineOfSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(lines[i].text).empty())
            place.lastLineOfSection = i;
        if (place.keyLine == std::string::npos) {
            auto kv = KeyOf(lines[i].text);
            if (kv && SameTextGbk(kv->first, key))
                place.keyLine = i;
        }
    }
    return place;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The number as the program has always read integer settings; nullopt when
// the text is not a whole number in range.
std::optional<int> ParseInteger(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    unsigned long long v = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (hex) {
        // Eight hex digits are a 32-bit pattern: "0xFFFFFFFF" is -1.
        const auto bits = static_cast<std::uint32_t>(v);
        const int n = static_cast<int>(bits);
        return negative ? static_cast<int>(0u - bits) : n;
    }
    if (negative)
        return v <= 2147483648ull ? std::optional<int>(static_cast<int>(-static_cast<long long>(v))) : std::nullopt;
    return v <= static_cast<unsigned long long>(INT_MAX) ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
}

}  // namespace

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const
{
    std::optional<std::string> content = ReadIni(m_fileName);
    if (!content)
        return def;
    const std::vector<Line> lines = SplitLines(*content);
    const Place place = Find(lines, section.view(), key.view());
    if (place.keyLine == std::string::npos)
        return def;
    return AnsiString(Unquote(KeyOf(lines[place.keyLine].text)->second));
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) const
{
    const AnsiString text = ReadString(section, key, "");
    return ParseInteger(text.view()).value_or(def);
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::pair<AnsiString, AnsiString>> TIniFile::ReadSectionValues(const AnsiString& section) const
{
    std::vector<std::pair<AnsiString, AnsiString>> values;
    std::optional<std::string> content = ReadIni(m_fileName);
    if (!content)
        return values;
    const std::vector<Line> lines = SplitLines(*content);
    const Place place = Find(lines, section.view(), std::string_view());
    if (place.sectionLine == std::string::npos)
        return values;
    for (std::size_t i = place.sectionLine + 1; i < lines.size() && !SectionOf(lines[i].text); ++i) {
        if (const auto kv = KeyOf(lines[i].text))
            values.emplace_back(AnsiString(kv->first), AnsiString(Unquote(kv->second)));
    }
    return values;
}

namespace {

// content with value written to key in section as WriteString describes it.
std::string WithValue(const std::string& content, std::string_view section, std::string_view key, std::string_view v)
{
    v = v.substr(0, std::min(v.find('\r'), v.find('\n')));
    const std::string_view eol = content.find("\r\n") != std::string::npos ? "\r\n"
        : content.find('\n') != std::string::npos                          ? "\n"
                                                                           : "\r\n";
    const std::vector<Line> lines = SplitLines(content);
    const Place place = Find(lines, section, key);

    std::string out;
    if (place.keyLine != std::string::npos) {
        const Line& line = lines[place.keyLine];
        const std::string_view oldKey = KeyOf(line.text)->first;
        const std::size_t textEnd = line.begin + line.text.size();
        out = content.substr(0, line.begin);
        out.append(oldKey).append("=").append(v);
        out.append(content, textEnd, std::string::npos);
    } else if (place.sectionLine != std::string::npos) {
        const Line& last = lines[place.lastLineOfSection];
        out = content.substr(0, last.end);
        if (last.end == content.size() && (content.empty() || content.back() != '\n'))
            out.append(eol);
        out.append(key).append("=").append(v).append(eol);
        out.append(content, last.end, std::string::npos);
    } else {
        out = content;
        if (!out.empty() && out.back() != '\n')
            out.append(eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(v).append(eol);
    }
    return out;
}

// Reads path into old (nullopt: the file is missing); false when the file is
// there but cannot be read: a rewrite would replace it by the keys being
// written alone, losing every other setting.
bool ReadToRewrite(const std::string& path, std::optional<std::string>& old)
{
    old = ReadIni(path);
    return old || GetPathKind(path) == PathKind::Missing;
}

}  // namespace

bool TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value)
{
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::optional<std::string> old;
    if (!ReadToRewrite(m_fileName, old))
        return false;
    return WriteFileAtomically(
        m_fileName, WithValue(old.value_or(std::string()), section.view(), key.view(), value.view()));
}

bool TIniFile::WriteStrings(const AnsiString& section, const std::vector<std::pair<AnsiString, AnsiString>>& values)
{
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::optional<std::string> old;
    if (!ReadToRewrite(m_fileName, old))
        return false;
    std::string content = old.value_or(std::string());
    for (const auto& [key, value] : values)
        content = WithValue(content, section.view(), key.view(), value.view());
    // Each replacement flushes the file to the disk: one that would write
    // the bytes already there is spared.
    if (old && content == *old)
        return true;
    return WriteFileAtomically(m_fileName, content);
}

bool TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value)
{
    return WriteString(section, key, AnsiString::FromInt(value));
}

bool TIniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}
