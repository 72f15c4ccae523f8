/*
 * Implements stateless helpers for dates, random values, folders, code pages, Base64, number texts
 * and hex dumps on top of the platform layer. Path arguments first pass through MapSystemPath,
 * directly or by PathOf, and both folder deletions must also get past DeletableFolder before
 * anything is removed. DateDiff works on fields split by DecodeDateTime, so it compares calendar
 * values rather than elapsed fractions. Functions with a char pointer for output write straight
 * into the caller's buffer, while the others build a string and return it by value. Conversion
 * failures are caught here except in SaveUnicode, which lets them reach the caller.
 */
#include "libs/qcommon/CCommonHelper.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/TimeZone.h"
#include "platform/desktop/Controls.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <typeinfo>
#include <unordered_set>

namespace {

// ---- class names ----

// The name a class is declared with: its demangled name without the
// namespaces around it ("(anonymous namespace)::TfrmLogin" is "TfrmLogin").
std::string DeclaredClassName(const std::type_info& type)
{
    // A nonzero status means the name could not be demangled; the raw type name is then used, so
    // the comparison still has a text to work on.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    // The demangler allocates its result with malloc, so it is released with free once name holds
    // a copy. Freeing null is harmless.
    std::free(demangled);
    // The last "::" outside template arguments ends the namespaces.
    int depth = 0;
    // For "ns::Box<std::string>" start becomes 4 and the "::" inside the angle brackets is passed
    // over at depth 1, which leaves "Box<std::string>".
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

// Whether the class of type, or a class it derives from, is declared as
// name. The runtime's own type records name every base, public or not.
bool ClassOrBaseNamed(const std::type_info& type, const std::string& name)
{
    if (DeclaredClassName(type) == name)
        return true;
    // The C++ ABI uses this record for a class with one public, non-virtual base, and the __vmi
    // record below for other inheritance. A class without bases matches neither, which ends the
    // recursion.
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return ClassOrBaseNamed(*single->__base_type, name);
    if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type))
        for (unsigned i = 0; i < multiple->__base_count; ++i)
            if (ClassOrBaseNamed(*multiple->__base_info[i].__base_type, name))
                return true;
    return false;
}

// ---- dates ----

constexpr long long kMsPerDay = 86400000;
// Days from 1899-12-30 (day 0 of TDateTime) to 1970-01-01.
constexpr long long kDateTimeEpochOffset = 25569;
// TDateTime of 0001-01-01 and of 9999-12-31 23:59:59.999.
constexpr double kMinDateTime = -693593.0;
// This is midnight after 9999-12-31 (day 2958465), so the range check in DecodeDateTime must
// exclude it with <.
constexpr double kMaxDateTime = 2958466.0;

const char* const kWeekdays[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

AnsiString DateText(const TSystemTime& t) { return AnsiString::Format("%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay); }
AnsiString TimeText(const TSystemTime& t)
{
    return AnsiString::Format("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

struct DateFields {
    long long days;  // since 1970-01-01
    int year, month;
    int hour, minute, second, ms;
};

// Splits value into calendar and clock fields. On false, out is left unset, so callers must test
// the result before reading it.
bool DecodeDateTime(TDateTime value, DateFields* out)
{
    if (!(value >= kMinDateTime && value < kMaxDateTime))
        return false;  // also refuses NaN
    // Rounding to whole milliseconds before splitting keeps a binary fraction just under a second
    // from showing up as the second before.
    const long long total = std::llround(value * static_cast<double>(kMsPerDay));
    long long days = total / kMsPerDay;
    long long ms = total % kMsPerDay;
    // Division truncates toward zero, so a time before day 0 leaves a negative remainder. For
    // -0.25, days is 0 and ms is -21600000; the step turns them into -1 and 64800000, which is
    // 18:00 on the previous day.
    if (ms < 0) {
        ms += kMsPerDay;
        days -= 1;
    }
    out->days = days - kDateTimeEpochOffset;
    // CivilFromDays packs the date as yyyymmdd: 20130301 gives year 2013 and month 3. The day of
    // the month is not kept, because DateDiff takes day differences from days.
    const std::uint32_t ymd = CivilFromDays(out->days);
    out->year = static_cast<int>(ymd / 10000);
    out->month = static_cast<int>(ymd / 100 % 100);
    out->hour = static_cast<int>(ms / 3600000);
    out->minute = static_cast<int>(ms / 60000 % 60);
    out->second = static_cast<int>(ms / 1000 % 60);
    out->ms = static_cast<int>(ms % 1000);
    return true;
}

// Holds a value at the nearest end of int, where a plain cast would wrap it.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// ---- paths ----

std::string PathOf(const AnsiString& text) { return MapSystemPath("", text.view()); }

// ".", ".." and doubled separators worked out in the text alone, as the
// system's path functions do: "a/b/../c" is "a/c"; ".." above the root is
// the root; a relative path keeps the ".." it cannot resolve. GBK names
// are safe to split at "/": no second byte of a GBK character is 0x2F.
std::string LexicallyNormal(const std::string& path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The test is <= so that the text after the last "/" is handled even when it is empty; at then
    // moves past the size and the loop ends.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Only a real name can be cancelled. "../x/.." first drops x and gives "..", while
            // "../.." keeps both parts because a ".." never cancels another one.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : "/") + parts[i];
    // A relative path whose parts all cancel, such as "a/..", becomes ".", so the result is never
    // empty.
    return out.empty() ? "." : out;
}

// The folder to delete, made absolute with the links of its parents
// resolved, or "" when it may not be deleted: the root, a folder directly
// under it, or a folder that is itself a link or no folder at all.
std::string DeletableFolder(const AnsiString& text)
{
    // The length is tested on the text as given, before any mapping or normalising.
    if (text.Length() < 4)
        return {};
    // The dots are worked out before links are resolved, so "a/link/.." means "a" and not the
    // parent of the link's target.
    const std::string normal = LexicallyNormal(PathOf(text));
    const std::size_t slash = normal.rfind('/');
    const std::string name = slash == std::string::npos ? normal : normal.substr(slash + 1);
    // The name is empty for the root, "." when the path cancels out, and ".." when it climbs above
    // the current folder. None of these names an entry inside a known parent.
    if (name.empty() || name == "." || name == "..")
        return {};
    // "/data/x/y" splits into "/data/x" and "y", "/data" into "/" and "data", and a bare "y" gets
    // "." as its parent.
    const std::string parentText = slash == std::string::npos ? "." : slash == 0 ? "/" : normal.substr(0, slash);
    // Only the parent is resolved. Resolving the whole path would replace a final link by its
    // target, and the check below could no longer refuse it.
    const std::optional<std::string> parent = ResolvePath(parentText);
    if (!parent)
        return {};
    // The root already ends in "/". Adding another would turn "/tmp" into "//tmp", whose two
    // separators would pass the count below.
    const std::string path = (parent->back() == '/' ? *parent : *parent + "/") + name;
    // Two components at least: "/tmp" and its like are never deleted.
    if (std::count(path.begin(), path.end(), '/') < 2)
        return {};
    if (GetPathKind(path, false) != PathKind::Folder)
        return {};
    return path;
}

// Compares byte ranges instead of calling toupper, so the result does not depend on the locale.
std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// ---- Base64 ----

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of c, or -1 outside the alphabet. decode_b64 relies on the -1 to refuse
// bad input before it writes anything.
int B64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 0;
    return -1;
}

// ---- scrambler ----

constexpr std::uint8_t kZmKey[5] = {0x5A, 0x3C, 0x96, 0x21, 0xE7};

// Meaningful only at the start of a character: the second byte of a GBK pair may also be 0x80 or
// above, so callers must walk the text from its beginning and skip pairs whole.
bool IsGbkLead(unsigned char c) { return c >= 0x80; }

}  // namespace

CCommonHelper::CCommonHelper() = default;
CCommonHelper::~CCommonHelper() = default;

// ---- dates and times ----

AnsiString CCommonHelper::getSysDateTime()
{
    const TSystemTime t = GetLocalTime();
    // Each half is packed into one number so that the padding applies to it as a whole: 9:30:05
    // becomes 93005 and prints as "093005".
    return AnsiString::Format("%08d-%06d.%04d", t.wYear * 10000 + t.wMonth * 100 + t.wDay,
        t.wHour * 10000 + t.wMinute * 100 + t.wSecond, t.wMilliseconds);
}

AnsiString CCommonHelper::GetDateTime(unsigned long kind)
{
    // Refusing other kinds here lets the default branch of the switch stand for kind 5 alone.
    if (kind < 1 || kind > 5)
        return AnsiString();
    const TSystemTime t = GetLocalTime();
    const char* weekday = kWeekdays[t.wDayOfWeek % 7];
    switch (kind) {
    case 1:
        return DateText(t);
    case 2:
        return TimeText(t);
    case 3:
        return AnsiString(weekday);
    case 4:
        return DateText(t) + " " + TimeText(t);
    default:
        return DateText(t) + " " + TimeText(t) + " " + weekday;
    }
}

int CCommonHelper::DateDiff(TDatePart part, TDateTime from, TDateTime to)
{
    DateFields a, b;
    if (!DecodeDateTime(from, &a) || !DecodeDateTime(to, &b))
        return 0;
    // Each finer unit builds on the coarser one, so units count boundaries crossed. From
    // 2012-12-31 23:59 to 2013-01-01 00:00, days is 1, hours is 24 - 23 = 1 and minutes is 60 - 59
    // = 1.
    const long long days = b.days - a.days;
    const long long hours = days * 24 + (b.hour - a.hour);
    const long long minutes = hours * 60 + (b.minute - a.minute);
    const long long seconds = minutes * 60 + (b.second - a.second);
    switch (part) {
    case dpYear:
        return b.year - a.year;
    case dpMonth:
        return (b.year - a.year) * 12 + (b.month - a.month);
    case dpWeek:
        return static_cast<int>(days / 7);
    case dpDay:
        // The accepted years span about 3.65 million days, so days and weeks fit an int without
        // clamping. Minutes can pass 5 billion, which is why the finer units go through
        // ClampToInt.
        return static_cast<int>(days);
    case dpHour:
        return ClampToInt(hours);
    case dpMinute:
        return ClampToInt(minutes);
    case dpSecond:
        return ClampToInt(seconds);
    case dpMillisecond:
        return ClampToInt(seconds * 1000 + (b.ms - a.ms));
    }
    return 0;
}

TDateTime CCommonHelper::FileTimeToDateTimeStr(FILETIME fileTime)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t ticks = std::uint64_t(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime;
    // 1601-01-01 is 11644473600 s before 1970-01-01.
    const long long utcMs = static_cast<long long>(ticks / 10000) - 11644473600000LL;
    // The instant is turned into local clock fields and those fields back into a millisecond
    // count, so localMs carries the zone offset that a TDateTime has no place for.
    const TSystemTime local = LocalTimeFromUtcMs(utcMs);
    const long long localMs = EpochMsFromSystemTime(local);
    // A localMs of 43200000, noon on 1970-01-01, gives 25569 + 0.5.
    return static_cast<double>(kDateTimeEpochOffset) + static_cast<double>(localMs) / static_cast<double>(kMsPerDay);
}

// ---- random numbers ----

void CCommonHelper::get(int* out, int count, int min, int max)
{
    if (out == nullptr || count <= 0 || max < min || max < 0)
        return;
    // rand() % (max + 1) never gives a negative value, so only
    // max(min, 0) .. max can be drawn; a count larger than that range would
    // never be filled.
    const long long low = std::max(min, 0);
    // Computed in long long because a range of 0 to INT_MAX holds 2^31 values, one more than an
    // int can count.
    const long long span = static_cast<long long>(max) - low + 1;
    if (span < count)
        return;
    // Drawing inside the range gives each value the chance it has when draws
    // below the minimum are thrown away, without spinning on a narrow range
    // far above 0.
    std::unordered_set<int> drawn;
    // filled moves on only when a value is new, so a repeat costs another draw. The closer count
    // is to span, the more draws the last places take.
    for (int filled = 0; filled < count;) {
        // With min 5 and max 8, low is 5 and span is 4; a rand of 10 gives 5 + 2 = 7.
        const int v = static_cast<int>(low + static_cast<long long>(std::rand()) % span);
        if (drawn.insert(v).second)
            out[filled++] = v;
    }
}

AnsiString CCommonHelper::GetRand(int count, int mode)
{
    if (count <= 0 || (mode != 0 && mode != 1))
        return AnsiString();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    s.reserve(static_cast<std::size_t>(count));
    // Draws once per character, in order: a rand of 17 gives '7' in mode 0, and 28 gives 'c' in
    // mode 1.
    for (int i = 0; i < count; ++i)
        s.push_back(mode == 0 ? static_cast<char>('0' + std::rand() % 10) : kLetters[std::rand() % 26]);
    return AnsiString(std::move(s));
}

// ---- files and folders ----

AnsiString CCommonHelper::getFileExt(AnsiString path)
{
    // The dot itself is left off, so "a.BLK" gives "BLK", whereas the FindFile filter compares
    // extensions with their dot.
    const std::size_t dot = path.str().rfind('.');
    return dot == std::string::npos ? AnsiString() : AnsiString(path.str().substr(dot + 1));
}

std::vector<AnsiString> CCommonHelper::FindFolder(AnsiString folder)
{
    std::vector<AnsiString> names;
    std::vector<FolderEntry> entries;
    // The result of the call is not looked at: a failed listing is reported only as an empty
    // vector. The names keep the order in which ListFolder delivers them.
    ListFolder(PathOf(folder), &entries);
    for (FolderEntry& e : entries)
        if (e.folder)
            names.emplace_back(std::move(e.name));
    return names;
}

// Despite the name, this overload returns folders; only the three-argument one returns files.
std::vector<AnsiString> CCommonHelper::FindFile(AnsiString folder) { return FindFolder(std::move(folder)); }

std::vector<AnsiString> CCommonHelper::FindFile(AnsiString folder, AnsiString extension, bool withExtension)
{
    std::vector<AnsiString> names;
    std::vector<FolderEntry> entries;
    ListFolder(PathOf(folder), &entries);
    for (FolderEntry& e : entries) {
        if (e.folder)
            continue;
        const std::size_t dot = e.name.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : e.name.substr(dot);
        // Only the file's side is upper-cased. ".BLK" finds "map.blk", but ".blk" finds nothing.
        // An empty extension selects the names without a dot.
        if (UpperAscii(ext) != extension.str())
            continue;
        names.emplace_back(withExtension ? e.name : e.name.substr(0, dot == std::string::npos ? e.name.size() : dot));
    }
    return names;
}

bool CCommonHelper::CheckFileExist(const std::string& path)
{
    // Anything but Missing counts, so a folder passes this test too.
    return GetPathKind(MapSystemPath("", path)) != PathKind::Missing;
}

bool CCommonHelper::CheckFolderExist(const std::string& path)
{
    return GetPathKind(MapSystemPath("", path)) == PathKind::Folder;
}

bool CCommonHelper::MakeDirectoryEx(const AnsiString& path)
{
    std::string p = PathOf(path);
    // Trailing separators must go first: with "a/b/" the loop below would create "a/b" as a
    // parent, and the final call would then report it as already existing. The size test keeps a
    // lone "/" intact.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.find('/') == std::string::npos)
        return false;
    // Parents outermost first; the root (an empty prefix) always exists.
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        if (slash == 0)
            continue;
        const std::string parent = p.substr(0, slash);
        // A parent that cannot be created is not reported here; the failure shows in the final
        // CreateFolder, whose result is returned.
        if (GetPathKind(parent) != PathKind::Folder)
            CreateFolder(parent);
    }
    return CreateFolder(p);
}

std::int64_t CCommonHelper::FileSizeEx(const char* path)
{
    // Tested first because a string cannot be built from a null pointer.
    if (path == nullptr)
        return -1;
    return GetFileSize(MapSystemPath("", path));
}

bool CCommonHelper::DeleteDirectoryEx(const AnsiString& folder)
{
    const std::string path = DeletableFolder(folder);
    // The order matters: an empty path stops everything, and the folder itself is removed only
    // after all its contents are gone.
    return !path.empty() && DeleteFolderContents(path) && RemoveFolder(path);
}

int CCommonHelper::DeleteFileFun(AnsiString folder)
{
    const std::string path = DeletableFolder(folder);
    return !path.empty() && DeleteFolderContents(path) ? 0 : -1;
}

int CCommonHelper::deleteDir() { return -1; }

void CCommonHelper::SaveUnicode(AnsiString fileName, AnsiString text)
{
    std::string bytes = "\xFF\xFE";
    // The conversion runs before the file is touched, so a text that is not GBK throws while the
    // old file is still in place.
    bytes += GbkToUtf16LeBytes(text.view());
    if (!WriteFileAtomically(PathOf(fileName), bytes))
        throw FileCreateError("Cannot create file \"" + fileName.str() + "\"");
}

AnsiString CCommonHelper::OpenUnicode(AnsiString fileName)
{
    constexpr std::size_t kMaxBytes = 64u << 20;
    std::string bytes;
    if (!ReadWholeFile(PathOf(fileName), bytes, kMaxBytes))
        return AnsiString();
    // The mark is compared with char literals because a plain char may be signed, and 0xFF as an
    // int would then never match. The mark is two bytes long, so testing the whole size for
    // evenness also tests the text after it.
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2 != 0)
        return AnsiString();
    try {
        return AnsiString(Utf16ToGbk(LeBytesToUtf16(std::string_view(bytes).substr(2))));
    } catch (const TextConversionError&) {
        // Callers cannot tell this from a file holding only the mark, which gives "" as well.
        return AnsiString();
    }
}

// ---- dialogs, windows, registry ----

int CCommonHelper::GetOpenFile(HWND, char*, const char*) { return 0; }
AnsiString CCommonHelper::GetOpenFolder(HWND) { return AnsiString(); }
void CCommonHelper::GetError(long) { }
int CCommonHelper::SetForegroundWin(HWND, bool) { return 0; }
AnsiString CCommonHelper::GetWndCaption(HWND) { return AnsiString(); }
bool CCommonHelper::CheckClassType(TControl* control, AnsiString className)
{
    if (control == nullptr)
        return false;
    // typeid on the dereferenced pointer yields the object's actual class rather than TControl,
    // and the search then climbs from there through its bases.
    return control->ClassNameIs(className.str()) || ClassOrBaseNamed(typeid(*control), className.str());
}
void CCommonHelper::About() { }
AnsiString CCommonHelper::GetIEVersion() { return AnsiString("Unavailable"); }
void CCommonHelper::AutoRunFromStart(bool, AnsiString, AnsiString) { }

// ---- code pages ----

void CCommonHelper::ConvertUtf8ToGBK(AnsiString& text)
{
    try {
        // The assignment happens only after the conversion has returned, so an exception leaves
        // text unchanged.
        text = AnsiString(Utf8ToGbk(text.view()));
    } catch (const TextConversionError&) {
    }
}

void CCommonHelper::ConvertGBKToUtf8(AnsiString& text)
{
    try {
        text = AnsiString(GbkToUtf8(text.view()));
    } catch (const TextConversionError&) {
    }
}

// ---- Base64 ----

int CCommonHelper::encode_b64(const unsigned char* in, int length, char* out)
{
    // Even without input a NUL is written, so out must never be null.
    if (in == nullptr || length <= 0) {
        out[0] = '\0';
        return 0;
    }
    int written = 0;
    for (int i = 0; i < length; i += 3) {
        const unsigned b0 = in[i];
        const unsigned b1 = i + 1 < length ? in[i + 1] : 0;
        const unsigned b2 = i + 2 < length ? in[i + 2] : 0;
        const unsigned group = b0 << 16 | b1 << 8 | b2;
        for (int k = 3; k >= 0; --k) {
            const unsigned v = group >> (6 * k) & 63;
            // Filler bits and real zero bits look the same here. The single byte 4D gives the
            // values 19, 16, 0, 0 and so "TQ==", while three zero bytes give "====".
            out[written++] = v == 0 ? '=' : kB64[v];
        }
    }
    out[written] = '\0';
    return written;
}

int CCommonHelper::decode_b64(const char* in, int length, char* out)
{
    if (length < 0 || length % 4 != 0 || (in == nullptr && length > 0))
        return -1;
    // The whole input is checked before the first write, so a -1 leaves out untouched and the
    // casts to unsigned below never see a negative value.
    for (int i = 0; i < length; ++i)
        if (B64Value(in[i]) < 0)
            return -1;
    int written = 0;
    for (int i = 0; i < length; i += 4) {
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E; the casts below then cut
        // out the bytes 4D, 61 and 6E.
        const unsigned group = unsigned(B64Value(in[i])) << 18 | unsigned(B64Value(in[i + 1])) << 12 |
            unsigned(B64Value(in[i + 2])) << 6 | unsigned(B64Value(in[i + 3]));
        out[written++] = static_cast<char>(group >> 16);
        out[written++] = static_cast<char>(group >> 8);
        out[written++] = static_cast<char>(group);
    }
    out[written] = '\0';
    // Measuring up to the first NUL is what drops the filler: "TQ==" decodes to 4D 00 00 and gives
    // 1, although three bytes were written.
    return static_cast<int>(std::strlen(out));
}

// ---- texts and numbers ----

AnsiString CCommonHelper::ZM(AnsiString text)
{
    std::string& s = text.str();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t p = i + 1;
        // The mask depends on the position alone, not on neighbouring bytes, which is why a second
        // pass restores the text. A byte equal to its mask becomes 0, so the result must be
        // handled by its length and not as a C string.
        s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) ^ ((kZmKey[p % 5] + p) & 0xFF));
    }
    return text;
}

void CCommonHelper::ConversionString(char*, const char*, int) { }

int CCommonHelper::CharToInt(const char* text)
{
    if (text == nullptr)
        return -1;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ')
            continue;
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value never exceeds INT_MAX * 10 + 9 and cannot overflow
        // however long the text is. "1 2" gives 12; a sign gives -1 like any other character.
        if (value > INT_MAX)
            return -1;
    }
    return static_cast<int>(value);
}

double CCommonHelper::CharToDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* start = p;
    bool dot = false;
    // A second dot or an exponent letter ends the number: "1.5.2" reads as 1.5 and "1e5" as 1.
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && !dot); ++p)
        if (*p == '.')
            dot = true;
    // from_chars reads the same digits whatever the locale's decimal mark.
    std::string digits(start, p);
    if (digits.empty() || digits == ".")
        return 0.0;
    if (digits.front() == '.')
        digits.insert(digits.begin(), '0');
    // from_chars leaves value alone when the number is out of range for a double, so such a text
    // gives 0.
    double value = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? -value : value;
}

char* CCommonHelper::IntToChar(char* out, int value)
{
    // The longest int, "-2147483648", takes 11 characters, so the conversion always fits and the
    // NUL has the twelfth byte.
    std::to_chars_result r = std::to_chars(out, out + 11, value);
    *r.ptr = '\0';
    return out;
}

char* CCommonHelper::DoubleToChar(char* out, double value)
{
    // These values are handled first because they have no whole part and rest to split into
    // digits.
    if (std::isnan(value))
        return std::strcpy(out, "nan");
    if (std::isinf(value))
        return std::strcpy(out, value < 0 ? "-inf" : "inf");

    std::string text;
    if (value < 0)
        text.push_back('-');
    const double magnitude = std::fabs(value);
    double whole = std::floor(magnitude);
    double rest = magnitude - whole;

    // Integer digits as exact decimal text of the whole part.
    char wholeText[330];
    std::snprintf(wholeText, sizeof wholeText, "%.0f", whole);
    std::string integer = wholeText;

    // Integer and fraction digits share a budget of 16: 123.456 leaves room for 13 fraction
    // digits, and a whole part of 16 or more digits leaves none.
    const int maxFraction = std::max(0, 16 - static_cast<int>(integer.size()));
    std::string fraction;
    bool carry = false;
    // Each pass moves one digit out of rest. For 2.25, rest goes from 0.25 to digit 2 and 0.5,
    // then to digit 5 and 0, where the loop stops. The limits apply to the scaled rest, so a
    // magnitude below 1e-7 ends at once and prints as zero.
    while (static_cast<int>(fraction.size()) < maxFraction) {
        if (rest < 1e-7)
            break;
        if (rest > 1 - 1e-7) {
            carry = true;
            break;
        }
        rest *= 10;
        const int digit = std::min(9, static_cast<int>(rest));
        fraction.push_back(static_cast<char>('0' + digit));
        rest -= digit;
    }
    // The loop can also end because the digit budget is used up, without having looked at the last
    // rest; this applies the same carry rule to it.
    if (!carry && static_cast<int>(fraction.size()) == maxFraction && rest > 1 - 1e-7)
        carry = true;

    // A rest within 1e-7 of 1 is one more unit in the last place written:
    // 0.1499999999 is "0.15", 1.99999999 is "2.0".
    for (std::size_t i = fraction.size(); carry && i > 0; --i) {
        if (fraction[i - 1] == '9') {
            fraction[i - 1] = '0';
        } else {
            ++fraction[i - 1];
            carry = false;
        }
    }
    // A carry still pending here has run through all fraction digits, or there were none, and goes
    // on into the whole part.
    if (carry) {
        std::size_t i = integer.size();
        for (; i > 0 && carry; --i) {
            if (integer[i - 1] == '9') {
                integer[i - 1] = '0';
            } else {
                ++integer[i - 1];
                carry = false;
            }
        }
        // Every integer digit was a 9 and is now 0, so the number grows by one digit: 9.99999999
        // passes through "0" to "10" and ends as "10.0".
        if (carry)
            integer.insert(integer.begin(), '1');
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // At least one digit always follows the point, so 2 is written "2.0".
    if (fraction.empty())
        fraction.push_back('0');

    text += integer;
    text += '.';
    text += fraction;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

int CCommonHelper::CharToIp(const char* text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t address = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        const char* end = p;
        while (*end && *end != '.')
            ++end;
        // At most three bytes are copied into four zeroed ones, so the part always ends in a NUL
        // for atol.
        char digits[4] = {};
        std::memcpy(digits, p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 3)));
        address = address << 8 | (static_cast<std::uint32_t>(std::atol(digits)) & 0xFF);
        // At the end of the text p stays on the NUL, so the remaining parts are empty and count 0:
        // "10.1" means 10.1.0.0.
        p = *end ? end + 1 : end;
    }
    return static_cast<int>(address);
}

char* CCommonHelper::IpToChar(int address, char* out)
{
    const auto a = static_cast<std::uint32_t>(address);
    char part[16];
    std::snprintf(part, sizeof part, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    // The address is appended, so out must already hold a NUL-terminated text, an empty one if
    // only the address is wanted.
    std::strcat(out, part);
    return out;
}

char* CCommonHelper::StringFilter(char* text, char c)
{
    if (text == nullptr || c == '\0')
        return text;
    // write never gets ahead of read, which is what makes the removal in place possible: removing
    // '-' from "a-b-c" gives "abc".
    char* write = text;
    for (const char* read = text; *read; ++read)
        if (*read != c)
            *write++ = *read;
    *write = '\0';
    return text;
}

char* CCommonHelper::StringReplace(char* out, const char* text, const char* search, const char* replacement)
{
    const std::size_t searchLength = search ? std::strlen(search) : 0;
    const std::size_t replacementLength = replacement ? std::strlen(replacement) : 0;
    char* write = out;
    const char* read = text ? text : "";
    if (searchLength == 0)
        return std::strcpy(out, read);
    // The search goes on behind the hit in the source, so inserted text is never searched again.
    // Replacing "a" by "aa" in "aab" gives "aaaab" and ends.
    while (const char* hit = std::strstr(read, search)) {
        std::memcpy(write, read, static_cast<std::size_t>(hit - read));
        write += hit - read;
        // A null replacement has length 0 and acts as an empty one, which deletes each hit; the
        // test keeps memcpy from being given a null pointer.
        if (replacementLength)
            std::memcpy(write, replacement, replacementLength);
        write += replacementLength;
        read = hit + searchLength;
    }
    std::strcpy(write, read);
    return out;
}

char* CCommonHelper::StringFind(char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    // The result points into text itself, so it is valid only as long as that buffer is.
    return std::strstr(text, pattern);
}

int CCommonHelper::IsNumberString(const char* text)
{
    // Success is 0 and failure -1, so the result must be compared with 0 and not used as a truth
    // value. Blanks fail here, although CharToInt skips them.
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p < '0' || *p > '9')
            return -1;
    return 0;
}

bool CCommonHelper::HaveCharInString(AnsiString text)
{
    const std::string& s = text.str();
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Without the cast, bytes from 0x80 up could be negative and would not be recognised as
        // lead bytes.
        const auto c = static_cast<unsigned char>(s[i]);
        if (IsGbkLead(c)) {
            ++i;  // its second byte is part of the same character
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    }
    return false;
}

char* CCommonHelper::StringReverse(char* out, const char* text)
{
    // The work is done on a copy, which is what allows out and text to be the same buffer.
    std::string s = text ? text : "";
    std::reverse(s.begin(), s.end());
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

int CCommonHelper::strpos(const char* text, const char* pattern, int n)
{
    if (n <= 0)
        return 0;
    if (text == nullptr || pattern == nullptr || *pattern == '\0')
        return -1;
    const std::size_t patternLength = std::strlen(pattern);
    int found = 0;
    int character = 1;
    for (const char* p = text; *p; ++character) {
        // found rises only on a match, because && skips the increment otherwise. The walk then
        // moves on by one character, not by the pattern's length, so "aa" is found in "aaa" at 1
        // and at 2.
        if (std::strncmp(p, pattern, patternLength) == 0 && ++found == n)
            return character;
        // A lead byte takes its second byte along, unless that is the end.
        p += (IsGbkLead(static_cast<unsigned char>(*p)) && p[1] != '\0') ? 2 : 1;
    }
    return -1;
}

int CCommonHelper::strpos_test()
{
    static constexpr char kText[] = "中国abc中国abc";
    std::printf("pos1:%d\n", strpos(kText, "abc", 1));
    std::printf("pos2:%d\n", strpos(kText, "abc", 2));
    std::fflush(stdout);
    return 0;
}

// ---- hex dumps and system texts ----

char* CCommonHelper::PrintHexLog(const char* address, int size)
{
    // A size of 0 passes and gives the heading line alone.
    if (address == nullptr || size < 0 || size > 5120)
        return nullptr;
    thread_local std::string text;
    // The assignment replaces the previous dump, so a pointer returned earlier on this thread must
    // no longer be used.
    text = AnsiString::Format("address[%08llX] size[%d]\r\n",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)), size)
               .str();
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    for (int line = 0; line * 16 < size; ++line) {
        const int start = line * 16;
        // A size of 20 makes two lines, the second starting at byte 16 with a count of 4.
        const int count = std::min(16, size - start);
        char field[16];
        // The size limit of 5120 means at most 320 lines, so the number has no more than three
        // digits and the text fits field.
        std::snprintf(field, sizeof field, "[%02d]:  ", line + 1);
        text += field;
        for (int i = 0; i < 16; ++i) {
            if (i == 8)
                text += ' ';
            if (i < count) {
                // The bytes are read as unsigned char; a negative char would print as eight hex
                // digits.
                std::snprintf(field, sizeof field, "%02X ", bytes[start + i]);
                text += field;
            } else {
                // Three blanks match the width of "%02X ", so the character column lines up on a
                // short last line.
                text += "   ";
            }
        }
        text += " :";
        for (int i = 0; i < count; ++i) {
            const unsigned char c = bytes[start + i];
            text += (c < 0x20 || c >= 0x7F) ? '.' : static_cast<char>(c);
        }
        text += "\r\n";
    }
    return text.data();
}

AnsiString CCommonHelper::getErrorMessageFromCode(int code)
{
    // strerrordesc_np knows only the numbers the system names; it returns
    // null (where strerror would make up "Unknown error N") for the rest, and
    // needs no buffer shared between threads.
    const char* text = strerrordesc_np(code);
    // The descriptions from strerrordesc_np are not translated, so the text is the same in every
    // locale.
    if (text == nullptr || *text == '\0')
        return AnsiString("Undefined error code.An error message can not be found for this error code.");
    return AnsiString(text);
}
