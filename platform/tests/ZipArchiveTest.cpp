// Archives of page files: a hand-laid archive unpacks to its bytes; names
// that would leave the folder, archives past the bounds and damaged entries
// are refused before anything reaches the folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestFolder.h"
#include "platform/ZipArchive.h"
#include "tools/encoders/StoredZip.h"

namespace fs = std::filesystem;

namespace {

// One entry "a.htm" holding "hi", stored, worked out field by field.
const std::vector<uint8_t> kOneEntry = {
    // local file header
    0x50, 0x4B, 0x03, 0x04,   // signature
    0x0A, 0x00,               // version needed 1.0
    0x00, 0x00,               // flags
    0x00, 0x00,               // method: stored
    0x00, 0x00,               // time
    0x21, 0x00,               // date 1980-01-01
    0xAC, 0x2A, 0x93, 0xD8,   // CRC-32 of "hi"
    0x02, 0x00, 0x00, 0x00,   // compressed size
    0x02, 0x00, 0x00, 0x00,   // size
    0x05, 0x00,               // name length
    0x00, 0x00,               // extra length
    'a', '.', 'h', 't', 'm',  // name
    'h', 'i',                 // data
    // central directory header
    0x50, 0x4B, 0x01, 0x02,                          // signature
    0x14, 0x00,                                      // made by 2.0
    0x0A, 0x00,                                      // version needed
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00,  // flags, method, time, date
    0xAC, 0x2A, 0x93, 0xD8,                          // CRC-32
    0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // sizes
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00,              // name, extra, comment lengths
    0x00, 0x00, 0x00, 0x00,                          // disk, internal attributes
    0x00, 0x00, 0x00, 0x00,                          // external attributes
    0x00, 0x00, 0x00, 0x00,                          // offset of the local header
    'a', '.', 'h', 't', 'm',
    // end of central directory
    0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00,  // signature, disks
    0x01, 0x00, 0x01, 0x00,                          // entries
    0x33, 0x00, 0x00, 0x00,                          // directory size 51
    0x25, 0x00, 0x00, 0x00,                          // directory offset 37
    0x00, 0x00,                                      // comment length
};

// "page/deflated.htm" holding "<p>deflated</p>" forty times, deflated, as
// another archiver writes it (made by Unix, with the date 1980-01-01).
const std::vector<uint8_t> kDeflated = {
    0x50,
    0x4B,
    0x03,
    0x04,
    0x14,
    0x00,
    0x00,
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x21,
    0x00,
    0x14,
    0x52,  //
    0x93,
    0x6A,
    0x18,
    0x00,
    0x00,
    0x00,
    0x58,
    0x02,
    0x00,
    0x00,
    0x11,
    0x00,
    0x00,
    0x00,
    0x70,
    0x61,  //
    0x67,
    0x65,
    0x2F,
    0x64,
    0x65,
    0x66,
    0x6C,
    0x61,
    0x74,
    0x65,
    0x64,
    0x2E,
    0x68,
    0x74,
    0x6D,
    0xB3,  //
    0x29,
    0xB0,
    0x4B,
    0x49,
    0x4D,
    0xCB,
    0x49,
    0x2C,
    0x49,
    0x4D,
    0xB1,
    0xD1,
    0x2F,
    0xB0,
    0xB3,
    0x19,  //
    0xE5,
    0x8E,
    0x72,
    0xA9,
    0xC1,
    0x05,
    0x00,
    0x50,
    0x4B,
    0x01,
    0x02,
    0x14,
    0x03,
    0x14,
    0x00,
    0x00,  //
    0x00,
    0x08,
    0x00,
    0x00,
    0x00,
    0x21,
    0x00,
    0x14,
    0x52,
    0x93,
    0x6A,
    0x18,
    0x00,
    0x00,
    0x00,
    0x58,  //
    0x02,
    0x00,
    0x00,
    0x11,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x80,  //
    0x01,
    0x00,
    0x00,
    0x00,
    0x00,
    0x70,
    0x61,
    0x67,
    0x65,
    0x2F,
    0x64,
    0x65,
    0x66,
    0x6C,
    0x61,
    0x74,  //
    0x65,
    0x64,
    0x2E,
    0x68,
    0x74,
    0x6D,
    0x50,
    0x4B,
    0x05,
    0x06,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,  //
    0x01,
    0x00,
    0x3F,
    0x00,
    0x00,
    0x00,
    0x47,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every path below root, relative, folders with a trailing "/".
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            rel += "/";
        out.insert(rel);
    }
    return out;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // The archive sits beside the target folder "out", inside the test's
    // own folder, so that anything written outside "out" shows up too.
    int Unpack(const std::vector<uint8_t>& archive, CZipHelper* zip = nullptr)
    {
        WriteFile(Zip(), storedzip::AsText(archive));
        CZipHelper own;
        return (zip ? zip : &own)->doUnZipFiles(Zip(), nullptr, Out());
    }
    std::string Zip() const { return m_Folder.Path() + "a.zip"; }
    std::string Out() const { return m_Folder.Path() + "out/"; }

    TestFolder m_Folder;
};

TEST_F(ZipArchiveTest, HandLaidArchiveUnpacksToItsBytes)
{
    EXPECT_EQ(storedzip::Build({{"a.htm", "hi"}}), kOneEntry);
    CZipHelper zip;
    ASSERT_EQ(Unpack(kOneEntry, &zip), kZipOk) << zip.GetLastError();
    EXPECT_EQ(ReadFile(Out() + "a.htm"), "hi");
    EXPECT_EQ(Tree(Out()), (std::set<std::string>{"a.htm"}));
    EXPECT_EQ(zip.GetLastError(), "");
}

TEST_F(ZipArchiveTest, FoldersAreMadeAndFilesOfTheSameNameReplaced)
{
    fs::create_directories(Out());
    WriteFile(Out() + "index.htm", "old");
    WriteFile(Out() + "keep.htm", "kept");
    const auto archive = storedzip::Build({{"img/", ""}, {"img/p.png", std::string("\x89PNG\0\x01", 6)},
        {"index.htm", "new"}, {"css/deep/s.css", "body{}"}, {"empty.txt", ""}});
    CZipHelper zip;
    ASSERT_EQ(Unpack(archive, &zip), kZipOk) << zip.GetLastError();
    EXPECT_EQ(ReadFile(Out() + "index.htm"), "new");
    EXPECT_EQ(ReadFile(Out() + "keep.htm"), "kept");
    EXPECT_EQ(ReadFile(Out() + "img/p.png"), std::string("\x89PNG\0\x01", 6));
    EXPECT_EQ(ReadFile(Out() + "css/deep/s.css"), "body{}");
    EXPECT_EQ(Tree(Out()),
        (std::set<std::string>{
            "css/", "css/deep/", "css/deep/s.css", "empty.txt", "img/", "img/p.png", "index.htm", "keep.htm"}));
}

TEST_F(ZipArchiveTest, DeflatedEntryOfAnotherArchiver)
{
    std::string page;
    for (int i = 0; i < 40; ++i)
        page += "<p>deflated</p>";
    CZipHelper zip;
    ASSERT_EQ(Unpack(kDeflated, &zip), kZipOk) << zip.GetLastError();
    EXPECT_EQ(ReadFile(Out() + "page/deflated.htm"), page);

    // The declared size bounds the bound check before a byte is inflated.
    fs::remove_all(Out());
    zip.SetLimits(599, 10);
    EXPECT_EQ(Unpack(kDeflated, &zip), kZipTooLarge);
    EXPECT_FALSE(fs::exists(Out()));

    // A size that understates what the data inflates to: the reading stops
    // at the size and the entry is refused, whatever the data would give.
    std::vector<uint8_t> understated = kDeflated;
    understated[22] = 0x00;  // local header: 600 becomes 256
    understated[23] = 0x01;
    understated[95] = 0x00;  // central header
    understated[96] = 0x01;
    CZipHelper bounded;
    EXPECT_EQ(Unpack(understated, &bounded), kZipDamaged) << bounded.GetLastError();
    EXPECT_FALSE(fs::exists(Out() + "page/deflated.htm"));
}

TEST(ZipEntryName, OnlyNamesThatStayInsideTheFolderPass)
{
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"a.htm", true},
        {"img/p.png", true},
        {"img/", true},
        {"a..b/c...d", true},
        {"\xD0\xC2\xCE\xC5.htm", true},  // GBK letters
        {"", false},
        {"/etc/passwd", false},
        {"/", false},
        {"..", false},
        {"../a.htm", false},
        {"img/../../a.htm", false},
        {"img/..", false},
        {"./a.htm", false},
        {"img/./a", false},
        {"..\\a.htm", false},
        {"img\\a.htm", false},
        {"C:a.htm", false},
        {"c:/windows/a", false},
        {"\\\\server\\share", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipEntryNameIsSafe(c.name), c.safe) << "\"" << c.name << "\"";
}

TEST_F(ZipArchiveTest, UnsafeNameRefusesTheWholeArchiveBeforeWriting)
{
    const char* const unsafe[] = {
        "../escaped.htm", "/tmp/abs.htm", "sub/../../escaped.htm", "..\\escaped.htm", "C:escaped.htm"};
    for (const char* name : unsafe) {
        // A sound entry first: it must not be written either.
        const auto archive = storedzip::Build({{"first.htm", "1"}, {name, "x"}});
        CZipHelper zip;
        EXPECT_EQ(Unpack(archive, &zip), kZipUnsafeName) << name;
        EXPECT_NE(zip.GetLastError().find("unsafe entry name"), std::string::npos) << zip.GetLastError();
        EXPECT_FALSE(fs::exists(Out())) << name;
        EXPECT_EQ(Tree(m_Folder.Path()), (std::set<std::string>{"a.zip"})) << name;
    }
}

TEST_F(ZipArchiveTest, BoundsOnBytesAndEntries)
{
    struct Case {
        const char* what;
        std::vector<storedzip::Entry> entries;
        uint64_t maxBytes;
        uint32_t maxEntries;
        int result;
    };
    const Case cases[] = {
        {"bytes at the bound", {{"a", "12345"}, {"b", "67890"}}, 10, 10, kZipOk},
        {"a byte past the bound", {{"a", "12345"}, {"b", "678901"}}, 10, 10, kZipTooLarge},
        {"entries at the bound", {{"a", ""}, {"b", ""}, {"c", ""}}, 10, 3, kZipOk},
        {"an entry past the bound", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}, 10, 3, kZipTooLarge},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(Out(), ec);
        CZipHelper zip;
        zip.SetLimits(c.maxBytes, c.maxEntries);
        EXPECT_EQ(Unpack(storedzip::Build(c.entries), &zip), c.result) << c.what << ": " << zip.GetLastError();
        if (c.result != kZipOk) {
            EXPECT_FALSE(fs::exists(Out())) << c.what;
        }
    }
}

TEST_F(ZipArchiveTest, DamagedEntryLeavesTheFolderAsItWas)
{
    fs::create_directories(Out());
    WriteFile(Out() + "first.htm", "old");
    struct Case {
        const char* what;
        storedzip::Entry bad;
    };
    const Case cases[] = {
        {"check sum", {"second.htm", "data", -1, 0x12345678}},
        {"size says less", {"second.htm", "data", 3, -1}},
    };
    for (const Case& c : cases) {
        const auto archive = storedzip::Build({{"first.htm", "new"}, c.bad});
        CZipHelper zip;
        EXPECT_EQ(Unpack(archive, &zip), kZipDamaged) << c.what;
        EXPECT_FALSE(zip.GetLastError().empty());
        // No staging folder, no new file, the old file untouched.
        EXPECT_EQ(Tree(Out()), (std::set<std::string>{"first.htm"})) << c.what;
        EXPECT_EQ(ReadFile(Out() + "first.htm"), "old") << c.what;
    }
}

TEST_F(ZipArchiveTest, WhatIsNotAnArchiveIsRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = kOneEntry;
    cut.resize(cut.size() - 5);
    const Case cases[] = {
        {"empty", {}},
        {"text", {'<', 'h', 't', 'm', 'l', '>'}},
        {"end record cut", cut},
    };
    for (const Case& c : cases) {
        CZipHelper zip;
        EXPECT_EQ(Unpack(c.bytes, &zip), kZipCannotOpen) << c.what;
        EXPECT_FALSE(fs::exists(Out())) << c.what;
    }
    // A password is never used.
    WriteFile(Zip(), storedzip::AsText(kOneEntry));
    CZipHelper zip;
    EXPECT_EQ(zip.doUnZipFiles(Zip(), "secret", Out()), kZipCannotOpen);
    EXPECT_EQ(zip.doUnZipFiles(m_Folder.Path() + "missing.zip", nullptr, Out()), kZipCannotOpen);
}

// Every path below root with the bytes of each file ("<folder>" for a
// folder, "-> target" for a link): equal snapshots are the same tree byte
// for byte.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[rel] = "<folder>";
        else
            out[rel] = ReadFile(e.path());
    }
    return out;
}

// Marks every entry's name as UTF-8 (general purpose flag bit 11) in the
// local and the central headers.
std::vector<uint8_t> FlaggedUtf8(std::vector<uint8_t> zip)
{
    for (std::size_t i = 0; i + 10 < zip.size(); ++i) {
        if (zip[i] != 0x50 || zip[i + 1] != 0x4B)
            continue;
        if (zip[i + 2] == 0x03 && zip[i + 3] == 0x04)
            zip[i + 7] |= 0x08;
        else if (zip[i + 2] == 0x01 && zip[i + 3] == 0x02)
            zip[i + 9] |= 0x08;
    }
    return zip;
}

TEST_F(ZipArchiveTest, AnArchiveThatDoesNotFitWhatStandsThereLeavesTheFolderAsItWas)
{
    struct Case {
        const char* what;
        std::vector<storedzip::Entry> first, second;
    };
    const Case cases[] = {
        {"a file where a folder stands", {{"x/", ""}, {"x/y", "y"}}, {{"k.txt", "k"}, {"x", "file"}}},
        {"a folder where a file stands", {{"a", "a"}}, {{"b", "b"}, {"a/c", "c"}}},
        {"a folder entry where a file stands", {{"a", "a"}}, {{"b", "b"}, {"a/", ""}}},
        {"deeper under a file", {{"p/q", "q"}}, {{"b", "b"}, {"p/q/r/s.htm", "s"}}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(Out(), ec);
        CZipHelper zip;
        ASSERT_EQ(Unpack(storedzip::Build(c.first), &zip), kZipOk) << c.what << ": " << zip.GetLastError();
        const auto before = Snapshot(Out());
        EXPECT_EQ(Unpack(storedzip::Build(c.second), &zip), kZipCannotWrite) << c.what;
        EXPECT_NE(zip.GetLastError().find("stands where"), std::string::npos) << zip.GetLastError();
        EXPECT_EQ(Snapshot(Out()), before) << c.what;
    }
}

TEST_F(ZipArchiveTest, AMoveThatFailsPutsBackEveryMoveBeforeIt)
{
    fs::create_directories(Out() + "old");
    WriteFile(Out() + "index.htm", "old index");
    WriteFile(Out() + "old/page.htm", "old page");
    fs::create_symlink("index.htm", Out() + "alias.htm");
    const auto archive = storedzip::Build({{"new.htm", "new"}, {"index.htm", "new index"}, {"sub/deep/d.htm", "d"},
        {"old/page.htm", "new page"}, {"alias.htm", "no longer a link"}});
    const auto before = Snapshot(Out());
    for (int failAt = 0; failAt < 5; ++failAt) {
        CZipHelper zip;
        zip.FailMoveForTests(failAt);
        EXPECT_EQ(Unpack(archive, &zip), kZipCannotWrite) << "move " << failAt;
        EXPECT_EQ(Snapshot(Out()), before) << "move " << failAt << ": " << zip.GetLastError();
    }
    // And without the failure every file is in place, the link replaced
    // rather than written through.
    CZipHelper zip;
    ASSERT_EQ(Unpack(archive, &zip), kZipOk) << zip.GetLastError();
    EXPECT_EQ(ReadFile(Out() + "index.htm"), "new index");
    EXPECT_EQ(ReadFile(Out() + "old/page.htm"), "new page");
    EXPECT_EQ(ReadFile(Out() + "sub/deep/d.htm"), "d");
    EXPECT_FALSE(fs::is_symlink(Out() + "alias.htm"));
    EXPECT_EQ(ReadFile(Out() + "alias.htm"), "no longer a link");
    EXPECT_EQ(Tree(Out()),
        (std::set<std::string>{
            "alias.htm", "index.htm", "new.htm", "old/", "old/page.htm", "sub/", "sub/deep/", "sub/deep/d.htm"}));
}

TEST_F(ZipArchiveTest, ALinkStandingAtAFoldersPlaceIsReplacedNeverWrittenThrough)
{
    // Links another program (or an earlier archive's owner) left in the
    // folder, pointing out of it: to a folder, to a file, to nothing.
    const std::string outside = m_Folder.Path() + "outside/";
    fs::create_directories(outside + "deep");
    WriteFile(outside + "index.html", "outside page");
    WriteFile(outside + "file", "outside file");
    fs::create_directories(Out());
    fs::create_symlink(outside, Out() + "77");
    fs::create_symlink(outside + "deep", Out() + "78");
    fs::create_symlink(outside + "file", Out() + "79");
    fs::create_symlink(outside + "gone", Out() + "80");
    const auto outsideBefore = Snapshot(outside);
    const auto archive = storedzip::Build({{"77/index.html", "new page"}, {"78/sub/a.wav", "wav"}, {"79/x", "x"},
        {"80/", ""}, {"81/index.html", "plain"}});

    // A refused move puts every link back where it stood.
    const auto before = Snapshot(Out());
    for (int failAt = 0; failAt < 4; ++failAt) {
        CZipHelper zip;
        zip.FailMoveForTests(failAt);
        EXPECT_EQ(Unpack(archive, &zip), kZipCannotWrite) << "move " << failAt;
        EXPECT_EQ(Snapshot(Out()), before) << "move " << failAt << ": " << zip.GetLastError();
    }

    CZipHelper zip;
    ASSERT_EQ(Unpack(archive, &zip), kZipOk) << zip.GetLastError();
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    for (const char* folder : {"77", "78", "79", "80"})
        EXPECT_FALSE(fs::is_symlink(Out() + folder)) << folder;
    EXPECT_EQ(Tree(Out()), (std::set<std::string>{"77/", "77/index.html", "78/", "78/sub/", "78/sub/a.wav", "79/",
                               "79/x", "80/", "81/", "81/index.html"}));
    EXPECT_EQ(ReadFile(Out() + "77/index.html"), "new page");
}

TEST_F(ZipArchiveTest, AFolderTheCallMadeGoesAgainWhenTheArchiveIsRefused)
{
    CZipHelper zip;
    zip.FailMoveForTests(1);
    EXPECT_EQ(Unpack(storedzip::Build({{"a.htm", "a"}, {"b/c.htm", "c"}}), &zip), kZipCannotWrite);
    EXPECT_FALSE(fs::exists(Out()));
    EXPECT_EQ(Tree(m_Folder.Path()), (std::set<std::string>{"a.zip"}));
}

TEST_F(ZipArchiveTest, NoEntryReachesTheStagingFolder)
{
    // The staging folder's name is random; a test fixes it to aim at it.
    CZipHelper zip;
    zip.SetStagingNameForTests(".unzip-fixed");
    fs::create_directories(Out());
    WriteFile(Out() + "first.htm", "old");
    for (const char* name : {".unzip-fixed/first.htm", ".unzip-fixed/new/first.htm", ".unzip-fixed/"}) {
        EXPECT_EQ(Unpack(storedzip::Build({{"first.htm", "new"}, {name, "evil"}}), &zip), kZipUnsafeName) << name;
        EXPECT_EQ(Tree(Out()), (std::set<std::string>{"first.htm"})) << name;
        EXPECT_EQ(ReadFile(Out() + "first.htm"), "old");
    }
    // Names like the staging folders of old are ordinary names now, and no
    // staging folder is left behind.
    CZipHelper random;
    ASSERT_EQ(Unpack(storedzip::Build({{".unzip-0/a.htm", "a"}, {".unzip-1", "b"}}), &random), kZipOk)
        << random.GetLastError();
    EXPECT_EQ(Tree(Out()), (std::set<std::string>{".unzip-0/", ".unzip-0/a.htm", ".unzip-1", "first.htm"}));
}

TEST_F(ZipArchiveTest, EntryNamesAreGbkUnlessFlaggedUtf8AndLandInUtf8)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        int result;
        std::string onDisk;  // UTF-8 name of the one file, when unpacked
    };
    const Case cases[] = {
        {"GBK name", storedzip::Build({{"\xD0\xC2\xCE\xC5.htm", "x"}}), kZipOk, "\xE6\x96\xB0\xE9\x97\xBB.htm"},
        {"GBK with a backslash byte", storedzip::Build({{"\x95\x5C.htm", "x"}}), kZipOk, "\xE6\x98\x9E.htm"},
        {"flagged UTF-8", FlaggedUtf8(storedzip::Build({{"\xE6\x96\xB0\xE9\x97\xBB.htm", "x"}})), kZipOk,
            "\xE6\x96\xB0\xE9\x97\xBB.htm"},
        {"flagged UTF-8 that GBK cannot hold", FlaggedUtf8(storedzip::Build({{"\xF0\x9F\x98\x80.htm", "x"}})),
            kZipUnsafeName, ""},
        {"unflagged bytes that are not GBK", storedzip::Build({{"a\x81.htm", "x"}}), kZipUnsafeName, ""},
        {"a backslash of its own", storedzip::Build({{"..\\x.htm", "x"}}), kZipUnsafeName, ""},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(Out(), ec);
        CZipHelper zip;
        EXPECT_EQ(Unpack(c.archive, &zip), c.result) << c.what << ": " << zip.GetLastError();
        if (c.result == kZipOk) {
            EXPECT_EQ(Tree(Out()), (std::set<std::string>{c.onDisk})) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(Out())) << c.what;
        }
    }
}

}  // namespace
