#pragma once
// Small utilities of the program: date texts, hex dumps, files and folders,
// texts in the system's code page (GBK) and UTF-8 and UTF-16, Base64, number
// texts and a text scrambler. Every operation is a static member of
// CCommonHelper; the class holds no data.
//
// Paths: the system's paths use "\" as separator; every path argument has
// its backslashes turned into "/" first (a 0x5C that is the second byte of a
// GBK character is left alone), so "L2Data\\Group\\" and "L2Data/Group/" name
// the same folder. A relative path is taken from the current folder.
//
// Texts and vectors are returned by value and belong to the caller. Buffers
// the caller passes in (char pointers) must be as large as each comment
// says; the functions cannot check.
//
// Threads: any thread. The only state kept between calls is PrintHexLog's
// text, one per thread; get and GetRand draw from rand, whose sequence the
// whole process shares.
//
// Operations that stand for desktop services this system does not have
// (dialogs, window captions, the registry) keep their names and give the
// result a missing service gives: the cancelled dialog, the empty caption,
// the unreadable key. Each says so below.

#include "libs/qcommon/QCommonExport.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A date and time as a number of days since 1899-12-30 00:00; the fraction
// is the time of day. Values before that day count backwards continuously
// (-0.25 is 1899-12-29 18:00).
using TDateTime = double;

// The unit of DateDiff.
enum TDatePart : int {
    dpYear = 0,
    dpMonth = 1,
    dpWeek = 2,
    dpDay = 3,
    dpHour = 4,
    dpMinute = 5,
    dpSecond = 6,
    dpMillisecond = 7,
};

// A file time: 100-nanosecond steps since 1601-01-01 00:00 UTC, split into
// two 32-bit halves.
struct FILETIME {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;
};

// A control of the window classes (platform/desktop/Controls.h).
class TControl;

// Raised by SaveUnicode when the file cannot be written.
class QCOMMON_EXPORT FileCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QCOMMON_EXPORT CCommonHelper {
public:
    // Nothing to set up or tear down.
    CCommonHelper();
    ~CCommonHelper();

    // ---- dates and times (all from the program's clock) ----

    // The local time as "%08d-%06d.%04d" of yyyymmdd, hhmmss and the
    // milliseconds: "20130301-093005.0042".
    static AnsiString getSysDateTime();
    // kind 1: "yyyy-mm-dd"; 2: "hh:mm:ss"; 3: the weekday name ("星期日"
    // for Sunday ... "星期六"); 4: date, blank, time; 5: date, blank, time,
    // blank, weekday name; any other kind: "". One reading of the clock.
    static AnsiString GetDateTime(unsigned long kind);
    // to minus from in the unit of part: years and months count calendar
    // boundaries (2012-12-31 to 2013-01-01 is one year); weeks are the days
    // divided by 7 toward zero; days are the difference of the dates; hours
    // are days * 24 plus the difference of the hours; minutes, seconds and
    // milliseconds go on in the same way. Negative when from is later.
    // Another part, a value outside the years 1 to 9999 or not a number: 0.
    // A result beyond the range of int is held at its end.
    static int DateDiff(TDatePart part, TDateTime from, TDateTime to);
    // The file time as a local date and time (the zone of the TZ setting).
    static TDateTime FileTimeToDateTimeStr(FILETIME fileTime);

    // ---- random numbers (rand's sequence; nothing here seeds it) ----

    // Fills out[0 .. count-1] with count distinct values from min to max,
    // each drawn with rand. Values below 0 are never drawn, so the range is
    // max(min, 0) .. max. Does nothing (out untouched) when count <= 0, when
    // max < min or max < 0, or when the range holds fewer than count values.
    static void get(int* out, int count, int min, int max);
    // mode 0: count decimal digits; mode 1: count lowercase letters; each the
    // next rand modulo 10 or 26. "" for count <= 0 or another mode.
    static AnsiString GetRand(int count, int mode);

    // ---- files and folders ----

    // The text after the last "."; "" when there is none.
    static AnsiString getFileExt(AnsiString path);
    // The names of the sub-folders of folder (symbolic links to folders
    // included), sorted bytewise: the file system lists them in no fixed
    // order. Empty when the folder is missing or cannot be read.
    static std::vector<AnsiString> FindFolder(AnsiString folder);
    // The same as FindFolder.
    static std::vector<AnsiString> FindFile(AnsiString folder);
    // The files of folder itself (not of its sub-folders) whose extension,
    // ASCII upper-cased and with its dot, equals extension (".BLK"); with
    // the extension when withExtension is set, else without it. Sorted
    // bytewise; empty when the folder is missing or cannot be read.
    static std::vector<AnsiString> FindFile(AnsiString folder, AnsiString extension, bool withExtension);
    // True when anything of that name exists (a dangling symbolic link does not).
    static bool CheckFileExist(const std::string& path);
    // True when it exists and is a folder.
    static bool CheckFolderExist(const std::string& path);
    // Creates the folder and its missing parents, outermost first; a trailing
    // separator is ignored. A path without any separator gives false. True
    // when the folder itself was created here, false when it existed
    // already or could not be made.
    static bool MakeDirectoryEx(const AnsiString& path);
    // The size of the file in bytes; -1 when there is no such file (a
    // folder is no file) or path is null.
    static std::int64_t FileSizeEx(const char* path);
    // Deletes folder and everything in it, entry by entry, and returns true
    // when all of it is gone. Refused (false, nothing deleted): a text shorter
    // than 4 characters, a path that is, after resolving ".", ".." and the
    // links of its parents, the root or a folder directly under it ("/tmp"),
    // and a folder that is itself a symbolic link. Symbolic links inside are
    // removed as links, never followed. A file or folder that is read-only
    // to its owner is made writable first. After the first entry that
    // cannot be deleted nothing more is deleted.
    static bool DeleteDirectoryEx(const AnsiString& folder);
    // Deletes everything inside folder under the rules of DeleteDirectoryEx
    // and keeps the folder. 0 when all of it is gone, -1 when refused or
    // when something could not be deleted.
    static int DeleteFileFun(AnsiString folder);
    // Stands for the deletion of one fixed folder of another system, which
    // has no place here: deletes nothing and returns -1 (the failure of the
    // shell's file operation).
    static int deleteDir();

    // Writes fileName anew (a temporary file renamed over it): the bytes FF
    // FE, then text converted from GBK to UTF-16LE, no terminator. Throws
    // TextConversionError when text is not GBK, FileCreateError when the file
    // cannot be written; either way the old file, if any, is left as it was.
    static void SaveUnicode(AnsiString fileName, AnsiString text);
    // The text of a file that starts with FF FE, converted from UTF-16LE to
    // GBK. "" when the file is missing, does not start with FF FE, has an odd
    // number of bytes after the mark, holds a character GBK cannot hold, or
    // is larger than 64 MiB.
    static AnsiString OpenUnicode(AnsiString fileName);

    // ---- dialogs and windows: no such desktop services here ----

    // Behaves as a cancelled open-file dialog: returns 0, file untouched.
    static int GetOpenFile(HWND owner, char* file, const char* filter);
    // Behaves as a cancelled folder browser: returns "".
    static AnsiString GetOpenFolder(HWND owner);
    // Shows nothing (there is no message box to show the code in).
    static void GetError(long code = -1);
    // There is no window stacking to change: returns 0 (failure).
    static int SetForegroundWin(HWND window, bool topmost);
    // Windows of this system carry no caption text here: returns "".
    static AnsiString GetWndCaption(HWND window);
    // Whether control's class or one of the classes it derives from has
    // exactly the name className: its own class by its ClassName, every class
    // by the name it is declared with (namespaces left off); case counts.
    // False for a null control.
    static bool CheckClassType(TControl* control, AnsiString className);
    // Shows nothing.
    static void About();

    // ---- the registry: there is none ----

    // "Unavailable", as when the key cannot be read.
    static AnsiString GetIEVersion();
    // Does nothing, as when the key cannot be opened.
    static void AutoRunFromStart(bool on, AnsiString valueName, AnsiString command);

    // ---- code pages ----

    // Convert text in place between UTF-8 and GBK; a text that is not valid
    // in its encoding, or holds a character the other cannot hold, is left
    // as it was.
    static void ConvertUtf8ToGBK(AnsiString& text);
    static void ConvertGBKToUtf8(AnsiString& text);

    // ---- Base64 (with its own zero digit) ----

    // Base64 of length bytes at in: groups of 3 bytes, a short last group
    // filled with zero bytes, 4 characters of the standard alphabet each,
    // except that every 6-bit value 0 is written as "=" rather than "A".
    // Writes 4 * ceil(length / 3) characters and a NUL: out must hold that
    // plus 1. Returns the number of characters; 0 (and "" in out) for a
    // length of 0 or less or a null in.
    static int encode_b64(const unsigned char* in, int length, char* out);
    // Decodes length characters at in, groups of 4, "=" and "A" both 0:
    // writes 3 bytes per group and a NUL, so out must hold
    // 3 * length / 4 + 1 bytes. Returns the length of the text in out up to
    // its first NUL (decoded zero bytes end it early). Returns -1 and writes
    // nothing when length is negative or not a multiple of 4, or when a
    // character is outside the alphabet and not "=".
    static int decode_b64(const char* in, int length, char* out);

    // ---- texts and numbers ----

    // Each byte at 1-based position p XORed with the low 8 bits of
    // (k[p mod 5] + p) for the library's 5-byte table k. ZM(ZM(t)) == t.
    static AnsiString ZM(AnsiString text);
    // Does nothing.
    static void ConversionString(char* out, const char* in, int type);
    // The decimal value of text with blanks skipped; -1 for any other
    // character that is no digit, for a value above INT_MAX and for null.
    // "" gives 0.
    static int CharToInt(const char* text);
    // An optional sign, then digits with at most one "."; reading stops at
    // the first other character. The value read so far (0 for none or null),
    // in the C locale whatever the desktop's.
    static double CharToDouble(const char* text);
    // The decimal text of value, "-" first when negative, into out (12 bytes
    // hold any int). Returns out.
    static char* IntToChar(char* out, int value);
    // "-" for a negative value, the integer digits, ".", then the fraction
    // digits, at most 16 minus the number of integer digits, stopping as
    // soon as the rest lies within 1e-7 of 0 or of 1; a rest near 1 is
    // carried into the digits written ("2.0" for 1.99999999); "0" when no
    // fraction digit is left. "nan", "inf" and "-inf" for those values. out
    // must hold 330 bytes for any double (25 for values below 1e8).
    // Returns out.
    static char* DoubleToChar(char* out, double value);
    // a * 2^24 + b * 2^16 + c * 2^8 + d of the dotted text "a.b.c.d", each
    // part read as a decimal number from at most its first three characters
    // and cut to 8 bits; missing parts count 0. 0 for null.
    static int CharToIp(const char* text);
    // Appends the four bytes of address, most significant first, in decimal
    // and separated by "." to the text in out (16 more bytes). Returns out.
    static char* IpToChar(int address, char* out);
    // Removes every c from text in place (c of 0 removes nothing). Returns text.
    static char* StringFilter(char* text, char c);
    // text with every occurrence of search, left to right and not
    // overlapping, replaced by replacement, into out (which must not overlap
    // text and must be large enough). An empty search copies text. Returns out.
    static char* StringReplace(char* out, const char* text, const char* search, const char* replacement);
    // The first occurrence of pattern in text, or null; text itself for an
    // empty pattern.
    static char* StringFind(char* text, const char* pattern);
    // 0 when every byte is a decimal digit (the empty text and null included),
    // else -1.
    static int IsNumberString(const char* text);
    // True when the text holds an ASCII letter; the second byte of a GBK
    // character is not one, whatever its value.
    static bool HaveCharInString(AnsiString text);
    // text in reverse byte order and a NUL into out (out may be text).
    // Returns out.
    static char* StringReverse(char* out, const char* text);
    // The 1-based character position of the n-th occurrence of pattern in
    // text, a GBK double-byte character counting as one character and
    // occurrences starting only where a character starts; each search starts
    // one character after the previous occurrence, so occurrences may
    // overlap. 0 when n <= 0; -1 when there are fewer than n occurrences, or
    // pattern is empty or null. A lead byte just before the end is one
    // character; the search never steps past the terminating NUL.
    static int strpos(const char* text, const char* pattern, int n);
    // Prints "pos1:%d\n" and "pos2:%d\n" with the first and second positions
    // of "abc" in "中国abc中国abc" (3 and 8) to the standard output. Returns 0.
    static int strpos_test();

    // ---- hex dumps and system texts ----

    // A hex dump of size bytes at address: the line
    // "address[%08X] size[%d]\r\n", then one line per 16 bytes numbered from
    // 01: "[%02d]:  ", each byte as "%02X " with one more blank before the
    // ninth, blanks in place of missing bytes on a short last line, " :",
    // the bytes as characters (those below 0x20 or from 0x7F up as "."),
    // "\r\n". Null when address is null or size is negative or above 5120.
    // The text belongs to the library and stays valid until the next call on
    // the same thread.
    static char* PrintHexLog(const char* address, int size);
    // The system's text for the error number code (an errno value, which is
    // what the platform reports for failed file and process calls; 2 is the
    // missing file), or "Undefined error code.An error message can not be
    // found for this error code." for a number the system does not know.
    static AnsiString getErrorMessageFromCode(int code);
};
