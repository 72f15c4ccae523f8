#include "platform/desktop/Dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/TextCodec.h"
#include "platform/desktop/Backend.h"

namespace {

// The length of the GBK character at text[i]: a lead byte 0x81..0xFE takes
// the byte after it along, so that a trail byte that happens to be "*", "?"
// or a letter is never read on its own.
std::size_t CharLength(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= 0x81 && c <= 0xFE && i + 1 < text.size() ? 2 : 1;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameChar(std::string_view a, std::size_t ai, std::size_t aLength, std::string_view b, std::size_t bi)
{
    if (aLength != CharLength(b, bi))
        return false;
    if (aLength == 1)
        return FoldAscii(a[ai]) == FoldAscii(b[bi]);
    return a.substr(ai, aLength) == b.substr(bi, aLength);
}

// Glob over GBK characters: "*" any run, "?" one character. The last "*"
// seen is retried one character further on each mismatch, so the walk is
// linear in practice and never recursive.
bool GlobMatches(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*")
        return true;
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t length = CharLength(pattern, p);
            if ((length == 1 && pattern[p] == '?') || SameChar(pattern, p, length, name, n)) {
                n += CharLength(name, n);
                p += length;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        starN += CharLength(name, starN);
        n = starN;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

// MessageBox, MessageBoxTimeout and TOpenDialog::Execute are defined beside
// the forms (Forms.cpp): they hold the forms' input while they are up.

void CloseMessageBoxes() { DesktopBackend().CloseMessageBoxes(); }

std::vector<TFileFilter> TOpenDialog::Filters() const
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : Filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    std::vector<TFileFilter> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        TFileFilter f;
        f.name = parts[i];
        std::string pattern;
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                if (!pattern.empty())
                    f.patterns.push_back(pattern);
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        const int number = static_cast<int>(filters.size()) + 1;
        f.executables = std::find(ExecutableFilters.begin(), ExecutableFilters.end(), number) != ExecutableFilters.end();
        filters.push_back(std::move(f));
    }
    return filters;
}

bool TOpenDialog::FilterLists(int filter, const std::string& path) const
{
    const std::vector<TFileFilter> filters = Filters();
    if (filter < 1 || filter > static_cast<int>(filters.size()))
        return false;
    const TFileFilter& f = filters[static_cast<std::size_t>(filter) - 1];
    // "/" is never the trail byte of a GBK character.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    for (const std::string& pattern : f.patterns)
        if (GlobMatches(pattern, name))
            return true;
    return f.executables && IsExecutableFile(path);
}

bool IsExecutableFile(const std::string& path)
{
    std::string system;
    try {
        system = GbkToUtf8(path);
    } catch (const TextConversionError&) {
        return false;
    }
    struct stat st { };
    return !system.empty() && ::stat(system.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(system.c_str(), X_OK) == 0;
}
