/*
 * Runs the settings reader and writer on real files in a test folder and compares results byte for
 * byte, so that a change to a line end, a comment or an unrelated key shows. Put and Get reach the
 * files without the class under test, to prepare them and to check them. Several tests start from
 * kConf, which gathers the hard cases: a section name that comes twice, quoted values and GBK
 * bytes. Others cover refusals, such as a missing folder or a file that cannot be read.
 */
#include "platform/TIniFile.h"

#include "platform/Files.h"
#include "platform/GbkChars.h"
#include "platform/tests/TestFolder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// Replaces any earlier content. Binary mode keeps CR LF as given, and the stream is closed at the
// end of the statement, so the bytes are in the file before the next step reads it.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives an empty string for a file that cannot be opened; use Exists to tell a missing file from
// an empty one.
std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

// A settings file as the program ships it: CR LF, comments, GBK values.
const std::string kConf = "; settings\r\n"
                          "[SYSTEM]\r\n"
                          "DefaultSkin = black \r\n"
                          "SaveLog=1\r\n"
                          "LoginUser=\xD5\xC5\xC8\xFD\r\n"  // a GBK name
                          "PageHome=\"http://x/?a=1\"\r\n"
                          "Empty=\r\n"
                          "Quoted='  padded  '\r\n"
                          "\r\n"
                          "[Position]\r\n"
                          "XPOS=12\r\n"
                          "[system]\r\n"
                          "SaveLog=0\r\n"
                          "[\x81\x41]\r\n"  // GBK character with trail byte 'A'
                          "k=upper\r\n";

}  // namespace

TEST(TIniFile, ReadsByWindowsProfileRules)
{
    TestFolder dir;
    const std::string path = dir.Path() + "conf.dat";
    Put(path, kConf);
    TIniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"SYSTEM", "DefaultSkin", "black"},
        {"system", "DEFAULTSKIN", "black"},
        {"SYSTEM", "SaveLog", "1"},                   // the first section of the name wins
        {"SYSTEM", "LoginUser", "\xD5\xC5\xC8\xFD"},  // bytes as they are
        {"SYSTEM", "PageHome", "http://x/?a=1"},
        {"SYSTEM", "Empty", ""},  // present but empty: not the default
        {"SYSTEM", "Quoted", "  padded  "},
        {"SYSTEM", "Missing", "def"},
        {"Nowhere", "XPOS", "def"},
        {"POSITION", "xpos", "12"},
        {"\x81\x41", "k", "upper"},
        {"\x81\x61", "k", "def"},  // a different GBK character, not a case variant
        {"SYSTEM", "; settings", "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(TIniFile(dir.Path() + "none.dat").ReadString("SYSTEM", "DefaultSkin", "black"), "black");
    EXPECT_FALSE(Exists(dir.Path() + "none.dat")) << "reading never creates a file";
}

// A section read at once is the section ReadString reads key by key: its
// first occurrence only, up to the next section, comments and blank lines
// left out, values unquoted, keys as written and in file order.
TEST(TIniFile, ASectionReadsAsItsKeysReadOneByOne)
{
    TestFolder dir;
    const std::string path = dir.Path() + "conf.dat";
    // The added section has LF line ends after the CR LF of kConf, a commented-out key, and two
    // keys that differ only in case.
    Put(path, kConf + "[PY]\nNum=2\nPY2=b\n;PY1=c\npy1=a\nPY1=later\n");
    const TIniFile ini(path);
    using Values = std::vector<std::pair<AnsiString, AnsiString>>;
    struct Case {
        const char* section;
        Values expected;
    } cases[] = {
        {"system",
            {{"DefaultSkin", "black"}, {"SaveLog", "1"}, {"LoginUser", "\xD5\xC5\xC8\xFD"},
                {"PageHome", "http://x/?a=1"}, {"Empty", ""}, {"Quoted", "  padded  "}}},
        {"Position", {{"XPOS", "12"}}},
        {"\x81\x41", {{"k", "upper"}}},
        {"\x81\x61", {}},
        {"PY", {{"Num", "2"}, {"PY2", "b"}, {"py1", "a"}, {"PY1", "later"}}},
        {"Nowhere", {}},
    };
    for (const Case& c : cases) {
        const Values got = ini.ReadSectionValues(c.section);
        EXPECT_EQ(got, c.expected) << c.section;
        for (const auto& [key, value] : got) {
            // The section list keeps repeated keys, while ReadString answers with the first. In PY
            // both "py1" and "PY1" must therefore read as "a", though the list also holds "later".
            // The search cannot come up empty, as each key at least matches itself.
            const auto first = std::find_if(
                got.begin(), got.end(), [&](const auto& kv) { return SameTextGbk(kv.first.view(), key.view()); });
            EXPECT_EQ(ini.ReadString(c.section, key, "def"), first->second) << c.section << "/" << key.str();
        }
    }
    EXPECT_TRUE(TIniFile(dir.Path() + "none.dat").ReadSectionValues("SYSTEM").empty());
}

TEST(TIniFile, ReadsIntegersAndBooleansOrTheDefault)
{
    TestFolder dir;
    const std::string path = dir.Path() + "n.ini";
    // Hexadecimal fills 32 bits and is then taken as signed, so 0xFFFFFFFF is -1, while
    // 0x100000000 needs a 33rd bit and gives the default, -99. Decimal must fit an int: 2147483648
    // is one above INT_MAX and gives the default too. Blanks around a number are dropped, but
    // other text after it spoils the whole value.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$10", 16},
        {"0xFFFFFFFF", -1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -99},
        {"12a", -99},
        {"", -99},
        {"abc", -99},
        {"0x", -99},
        {"1 2", -99},
        {"0x100000000", -99},
    };
    for (const Case& c : cases) {
        Put(path, std::string("[S]\nv=") + c.text + "\n");
        EXPECT_EQ(TIniFile(path).ReadInteger("S", "v", -99), c.expected) << '"' << c.text << '"';
    }
    // A number other than zero is true. "yes" is no number, so it stands here with both defaults
    // to show that the default decides.
    struct BoolCase {
        const char* text;
        bool def;
        bool expected;
    } bools[] = {
        {"0", true, false},
        {"1", false, true},
        {"2", false, true},
        {"yes", false, false},
        {"yes", true, true},
    };
    for (const BoolCase& c : bools) {
        Put(path, std::string("[S]\nb=") + c.text + "\n");
        EXPECT_EQ(TIniFile(path).ReadBool("S", "b", c.def), c.expected) << c.text;
    }
    EXPECT_TRUE(TIniFile(path).ReadBool("S", "missing", true));
}

TEST(TIniFile, WritesKeepEveryOtherLineAndTheLineEnds)
{
    TestFolder dir;
    const std::string path = dir.Path() + "conf.dat";
    Put(path, kConf);
    TIniFile ini(path);
    // The write goes to the first section of that name, as a read does: the later [system] keeps
    // its SaveLog=0. The line also keeps the file's spelling of the key, not the caller's.
    ASSERT_TRUE(ini.WriteString("system", "savelog", "\xC4\xE3"));  // existing key, other case
    ASSERT_TRUE(ini.WriteInteger("SYSTEM", "TipsOncePop", 1));      // new key of the first SYSTEM
    ASSERT_TRUE(ini.WriteBool("POSITION", "YPOS", false));          // new key of the last-but-two section
    ASSERT_TRUE(ini.WriteString("Group", "Date", "20240105"));      // new section
    // A new key goes after the last line of its section that is not blank, so TipsOncePop stands
    // above the empty line before [Position]. Untouched lines keep even their odd spacing, as
    // "DefaultSkin = black " does.
    const std::string expected = "; settings\r\n"
                                 "[SYSTEM]\r\n"
                                 "DefaultSkin = black \r\n"
                                 "SaveLog=\xC4\xE3\r\n"
                                 "LoginUser=\xD5\xC5\xC8\xFD\r\n"
                                 "PageHome=\"http://x/?a=1\"\r\n"
                                 "Empty=\r\n"
                                 "Quoted='  padded  '\r\n"
                                 "TipsOncePop=1\r\n"
                                 "\r\n"
                                 "[Position]\r\n"
                                 "XPOS=12\r\n"
                                 "YPOS=0\r\n"
                                 "[system]\r\n"
                                 "SaveLog=0\r\n"
                                 "[\x81\x41]\r\n"
                                 "k=upper\r\n"
                                 "[Group]\r\n"
                                 "Date=20240105\r\n";
    EXPECT_EQ(Get(path), expected);
    EXPECT_EQ(ini.ReadString("SYSTEM", "SaveLog", ""), "\xC4\xE3");
}

TEST(TIniFile, NewFilesAndFilesWithoutCrLf)
{
    TestFolder dir;
    const std::string fresh = dir.Path() + "host.dat";
    ASSERT_TRUE(TIniFile(fresh).WriteInteger("SYSTEM", "Default", 2));
    ASSERT_TRUE(TIniFile(fresh).WriteInteger("SYSTEM", "Count", -3));
    // A new file gets CR LF line ends.
    EXPECT_EQ(Get(fresh), "[SYSTEM]\r\nDefault=2\r\nCount=-3\r\n");

    const std::string unix = dir.Path() + "skin.ini";
    Put(unix, "[skin]\nid=black");  // no line end at the end
    // The file's own LF is used for the new line, and the unfinished last line is ended first;
    // otherwise the result would run together as "id=blackname=B".
    ASSERT_TRUE(TIniFile(unix).WriteString("skin", "name", "B"));
    EXPECT_EQ(Get(unix), "[skin]\nid=black\nname=B\n");

    const std::string noFolder = dir.Path() + "missing/conf.dat";
    // Writing does not create the folder: it fails and leaves nothing behind.
    EXPECT_FALSE(TIniFile(noFolder).WriteString("S", "k", "v"));
    EXPECT_FALSE(Exists(noFolder));
}

// A global, because the hook is a plain function without arguments and has no other way to report.
int g_replacements = 0;
void CountReplacement() { ++g_replacements; }

// Several keys written at once leave the bytes that writing them one by one
// leaves (a key found, a key added after an earlier one of the same call, a
// new file, a line break cut), in one replacement; none when they would
// leave the file as it is.
TEST(TIniFile, SeveralKeysAtOnceAreTheBytesOfOneByOneInOneReplacement)
{
    // On the shipped file "savelog" finds SaveLog in another case, and "Login" must be added as a
    // new key although LoginUser begins with it. The value "x\r\ny=1" is to be stored as "x".
    const std::vector<std::pair<AnsiString, AnsiString>> keys = {
        {"savelog", "0"}, {"LoginUser", "x\r\ny=1"}, {"TipsOncePop", "1"}, {"Login", "1"}};
    const struct {
        const char* name;
        const char* start;  // nullptr: no file
        const char* section;
    } cases[] = {
        {"the shipped file", kConf.c_str(), "SYSTEM"},
        {"no file", nullptr, "SYSTEM"},
        {"LF and no last line end", "[skin]\nid=black", "SYSTEM"},
        {"a section added", "[skin]\r\nid=black\r\n", "Group"},
    };
    TestFolder dir;
    SetReplaceHookForTests(&CountReplacement);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = dir.Path() + "one.dat", all = dir.Path() + "all.dat";
        // Both files are left from the previous case, and the case without a file must start with
        // neither.
        std::remove(one.c_str());
        std::remove(all.c_str());
        if (c.start != nullptr) {
            Put(one, c.start);
            Put(all, c.start);
        }
        for (const auto& [key, value] : keys)
            ASSERT_TRUE(TIniFile(one).WriteString(c.section, key, value));
        // The writes one by one go through the hook as well, so the count starts again after them.
        g_replacements = 0;
        ASSERT_TRUE(TIniFile(all).WriteStrings(c.section, keys));
        EXPECT_EQ(Get(all), Get(one));
        EXPECT_EQ(g_replacements, 1);

        // The same keys and values again: the count is not reset here, so it must still be 1.
        ASSERT_TRUE(TIniFile(all).WriteStrings(c.section, keys));
        EXPECT_EQ(Get(all), Get(one));
        EXPECT_EQ(g_replacements, 1) << "a file that keeps its bytes was replaced";
    }
    SetReplaceHookForTests(nullptr);
}

TEST(TIniFile, AFileThatCannotBeReadIsNeverReplacedByOneKey)
{
    // Writing reads the whole file first; one it cannot read would lose
    // every other setting if it were replaced by the key being written.
    TestFolder dir;
    // A pipe can be opened and looked at but is no regular file. A plain blocking open for reading
    // would hang here, as no writer ever comes.
    const std::string pipe = dir.Path() + "pipe.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(TIniFile(pipe).ReadString("S", "k", "def"), "def") << "and the read does not wait for a writer";
    EXPECT_FALSE(TIniFile(pipe).WriteString("S", "k", "v"));
    struct stat st { };
    // A replacement by rename would have put a regular file at this path, so the type shows
    // whether the pipe is still there.
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The superuser can read the file whatever its mode, so the rest would prove nothing; the pipe
    // checks above have already run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const std::string locked = dir.Path() + "conf.dat";
    Put(locked, "[SYSTEM]\r\nLoginUser=x\r\nSaveLog=1\r\n");
    // Write permission alone: the refusal has to come from the failed read, not from a file closed
    // to writing.
    ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
    EXPECT_FALSE(TIniFile(locked).WriteString("SYSTEM", "SaveLog", "0"));
    // Get needs read permission to compare the bytes.
    ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
    EXPECT_EQ(Get(locked), "[SYSTEM]\r\nLoginUser=x\r\nSaveLog=1\r\n");
}

TEST(TIniFile, ALineBreakInAValueCannotAddLines)
{
    TestFolder dir;
    const std::string path = dir.Path() + "conf.dat";
    // The value is cut at its first line break and the rest is dropped, not escaped, yet the write
    // still counts as a success.
    ASSERT_TRUE(TIniFile(path).WriteString("SYSTEM", "LoginPass", "abc\r\n[SYSTEM]\r\nSaveLog=1"));
    EXPECT_EQ(Get(path), "[SYSTEM]\r\nLoginPass=abc\r\n");
    EXPECT_EQ(TIniFile(path).ReadInteger("SYSTEM", "SaveLog", 0), 0);
}

TEST(TIniFile, GbkAwareCaseFolding)
{
    EXPECT_TRUE(SameTextGbk("SYSTEM", "system"));
    // The second bytes are 'A' and 'a', which a comparison byte by byte would fold together; as
    // trail bytes they belong to two different characters.
    EXPECT_FALSE(SameTextGbk("\x81\x41", "\x81\x61"));
    // After a two-byte character, folding goes on with the next single byte, so 'x' and 'X' still
    // match.
    EXPECT_TRUE(SameTextGbk("\x81\x41x", "\x81\x41X"));
    EXPECT_FALSE(SameTextGbk("ab", "abc"));
}
