// Settings files as found on disk, whatever their bytes. Input: a first line
// "section<TAB>key" naming what to look up, then the file. Reading must give
// a value or the default; writing a value and reading it back must give that
// value, and must not change what another key reads.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzFiles.h"
#include "platform/GbkChars.h"
#include "platform/TIniFile.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A name the file form can hold as it is: printable ASCII without blanks,
// brackets, "=" or a leading ";".
bool PlainName(std::string_view s)
{
    if (s.empty() || s.size() > 40 || s[0] == ';')
        return false;
    for (char c : s)
        if (c <= ' ' || c > '~' || c == '[' || c == ']' || c == '=')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t eol = all.find('\n');
    if (eol == std::string_view::npos)
        return 0;
    const std::string_view query = all.substr(0, eol);
    const size_t tab = query.find('\t');
    const AnsiString section(query.substr(0, tab == std::string_view::npos ? 0 : tab));
    const AnsiString key(tab == std::string_view::npos ? query : query.substr(tab + 1));
    const std::string path = fuzzfiles::Scratch().Path() + "conf.dat";
    const std::string_view file = all.substr(eol + 1);
    fuzzfiles::WriteWholeFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size());

    TIniFile ini(path);
    ini.ReadString(section, key, "default");
    ini.ReadInteger(section, key, -7);
    ini.ReadBool(section, key, true);
    const AnsiString otherSection("SYSTEM");
    const AnsiString otherKey("SaveLog");
    const AnsiString other = ini.ReadString(otherSection, otherKey, "none");

    if (!PlainName(section.view()) || !PlainName(key.view()))
        return 0;
    if (!ini.WriteString(section, key, "v1"))
        return 0;
    Check(ini.ReadString(section, key, "default").str() == "v1");
    Check(ini.ReadInteger(section, key, -7) == -7);
    Check(ini.WriteInteger(section, key, -42));
    Check(ini.ReadInteger(section, key, 0) == -42);
    if (!SameTextGbk(section.view(), otherSection.view()) || !SameTextGbk(key.view(), otherKey.view()))
        Check(ini.ReadString(otherSection, otherKey, "none").str() == other.str());
    return 0;
}
