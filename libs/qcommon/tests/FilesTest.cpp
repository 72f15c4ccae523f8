// Files and folders in a fresh test folder.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/qcommon/CCommonHelper.h"
#include "platform/TextCodec.h"
#include "platform/tests/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<AnsiString>;

// Creates the parent folders first, since ofstream makes none. The stream is a temporary, so it is
// flushed and closed at the end of the statement and the bytes are on disk for the next check. An
// existing file is truncated.
void Put(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with "" cannot tell a
// missing file from an empty one.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The system writes paths with backslashes.
std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. At joins without
// adding a separator and relies on the folder's path ending in one.
class Folder : public ::testing::Test {
protected:
    std::string At(const std::string& relative) const { return m_folder.Path() + relative; }
    TestFolder m_folder;
};

TEST_F(Folder, FindFolderListsOnlySubFoldersSorted)
{
    fs::create_directories(At("skin/zeta"));
    fs::create_directories(At("skin/alpha"));
    Put(At("skin/one.txt"), "1");
    Put(At("skin/two"), "2");
    Put(At("skin/.hidden"), "3");
    // The link's target is a folder, so the listing must follow the link and count it as a
    // sub-folder.
    fs::create_directory_symlink(At("skin/alpha"), At("skin/linked"));

    const Names expected = {"alpha", "linked", "zeta"};
    EXPECT_EQ(CCommonHelper::FindFolder(At("skin")), expected);
    // Called with a path alone, FindFile lists sub-folders and no files, the same result as
    // FindFolder. A trailing slash or backslashes make no difference.
    EXPECT_EQ(CCommonHelper::FindFile(At("skin/")), expected);
    EXPECT_EQ(CCommonHelper::FindFile(Backslashed(At("skin"))), expected);
    EXPECT_TRUE(CCommonHelper::FindFolder(At("missing")).empty());
    // A path that names a file gives an empty list, just as a missing folder does.
    EXPECT_TRUE(CCommonHelper::FindFolder(At("skin/one.txt")).empty());
}

TEST_F(Folder, FindFileByExtensionWithAndWithoutIt)
{
    Put(At("Group/b.blk"), "");
    Put(At("Group/A.BLK"), "");
    Put(At("Group/c.BLK.txt"), "");
    Put(At("Group/noext"), "");
    Put(At("Group/deep/d.BLK"), "");  // files of sub-folders are not reported
    // A folder whose name ends in the extension must not be taken for a file.
    fs::create_directories(At("Group/folder.BLK"));

    // The extension is matched without regard to case, while the names come back spelled as they
    // are on disk.
    EXPECT_EQ(CCommonHelper::FindFile(At("Group"), ".BLK", true), (Names{"A.BLK", "b.blk"}));
    EXPECT_EQ(CCommonHelper::FindFile(Backslashed(At("Group\\")), ".BLK", false), (Names{"A", "b"}));
    // Only the last extension is cut off, so "c.BLK.txt" becomes "c.BLK", and that same name is no
    // match for ".BLK" above.
    EXPECT_EQ(CCommonHelper::FindFile(At("Group"), ".TXT", false), (Names{"c.BLK"}));
    EXPECT_TRUE(CCommonHelper::FindFile(At("nowhere"), ".BLK", true).empty());
}

TEST_F(Folder, ExistenceAndSize)
{
    Put(At("f.dat"), "12345");
    Put(At("empty.dat"), "");
    fs::create_directories(At("dir"));
    // The link exists but its target does not. The checks follow links, so it counts as missing.
    fs::create_symlink(At("gone"), At("dangling"));

    struct Case {
        std::string path;
        bool exists, folder;
        long long size;
    };
    // A size of -1 means there is no file to measure, which keeps a folder or a missing path apart
    // from an empty file with size 0. CheckFileExist answers true for a folder as well.
    const Case cases[] = {
        {At("f.dat"), true, false, 5},
        {At("empty.dat"), true, false, 0},
        {At("dir"), true, true, -1},
        {At("missing"), false, false, -1},
        {At("dangling"), false, false, -1},
        {Backslashed(At("f.dat")), true, false, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCommonHelper::CheckFileExist(c.path), c.exists) << c.path;
        EXPECT_EQ(CCommonHelper::CheckFolderExist(c.path), c.folder) << c.path;
        EXPECT_EQ(CCommonHelper::FileSizeEx(c.path.c_str()), c.size) << c.path;
    }
    // Null is tested outside the table because the rows hold std::string, which cannot be built
    // from a null pointer.
    EXPECT_EQ(CCommonHelper::FileSizeEx(nullptr), -1);
}

TEST_F(Folder, MakeDirectoryExCreatesParentsAndReportsTheFolderItself)
{
    // The result says whether this call created the last folder. The same path asked for again
    // gives false although the folder is there, so false alone does not mean the folder is
    // missing.
    EXPECT_TRUE(CCommonHelper::MakeDirectoryEx(Backslashed(At("a/b/c\\"))));
    EXPECT_TRUE(fs::is_directory(At("a/b/c")));
    EXPECT_FALSE(CCommonHelper::MakeDirectoryEx(At("a/b/c")));  // existed already
    // A path with no separator at all is refused.
    EXPECT_FALSE(CCommonHelper::MakeDirectoryEx("nodelimiter"));
    // A plain file stands where a parent folder is needed, so the folder cannot be made.
    Put(At("file"), "x");
    EXPECT_FALSE(CCommonHelper::MakeDirectoryEx(At("file/sub")));
}

TEST_F(Folder, DeleteDirectoryExRemovesTheTreeButNotWhatLinksPointAt)
{
    Put(At("keep/precious.txt"), "p");
    Put(At("victim/a.txt"), "a");
    Put(At("victim/sub/readonly.txt"), "r");
    Put(At("victim/sub/deeper/b.txt"), "b");
    fs::permissions(At("victim/sub/readonly.txt"), fs::perms::owner_read);
    // Removing an entry needs write permission on the folder that holds it, so for an ordinary
    // user b.txt can go only after "deeper" has been made writable again.
    fs::permissions(At("victim/sub/deeper"), fs::perms::owner_read | fs::perms::owner_exec);
    // Both links lead out of the tree. Deleting must remove the links themselves, because
    // following them would destroy the file under "keep".
    fs::create_directory_symlink(At("keep"), At("victim/link-to-folder"));
    fs::create_symlink(At("keep/precious.txt"), At("victim/link-to-file"));

    EXPECT_TRUE(CCommonHelper::DeleteDirectoryEx(Backslashed(At("victim"))));
    EXPECT_FALSE(fs::exists(At("victim")));
    EXPECT_EQ(Read(At("keep/precious.txt")), "p");
}

TEST_F(Folder, DeleteDirectoryExRefusesShortRootAndLinkedPaths)
{
    Put(At("real/inside.txt"), "i");
    fs::create_directory_symlink(At("real"), At("alias"));
    // "x" has to exist for the path through "x/../.." to resolve. That path is long as text but
    // climbs above the test folder, so its length as written is no measure of where it leads.
    fs::create_directories(At("x"));

    const std::string refused[] = {
        "C:",
        "C:\\",
        "/",
        "/tmp",
        "/tmp/",
        "\\tmp\\",
        At("x/../.."),  // the folder above the test folder's parent: /tmp
        At("alias"),    // itself a link
        At("missing"),
        At("real/inside.txt"),
    };
    for (const std::string& path : refused)
        EXPECT_FALSE(CCommonHelper::DeleteDirectoryEx(path)) << path;
    // A refusal must come before anything is removed: the file reached through "alias" and the
    // folder "x" are still there after all the calls.
    EXPECT_EQ(Read(At("real/inside.txt")), "i");
    EXPECT_TRUE(fs::is_directory(At("x")));
    // DeleteFileFun also refuses a top-level folder, reporting it as -1.
    EXPECT_EQ(CCommonHelper::DeleteFileFun("/tmp/"), -1);
}

TEST_F(Folder, DeleteFileFunEmptiesTheFolderAndKeepsIt)
{
    Put(At("tmp/a.txt"), "a");
    Put(At("tmp/sub/b.txt"), "b");
    // Success is 0 here, unlike DeleteDirectoryEx, which returns true. The contents go,
    // sub-folders included, but the folder itself stays.
    EXPECT_EQ(CCommonHelper::DeleteFileFun(Backslashed(At("tmp\\"))), 0);
    EXPECT_TRUE(fs::is_directory(At("tmp")));
    EXPECT_TRUE(fs::is_empty(At("tmp")));
    EXPECT_EQ(CCommonHelper::deleteDir(), -1);
}

TEST_F(Folder, ChineseNamesAreGbkHereAndUtf8OnDisk)
{
    // 板块 and 银行.BLK as the file system holds them.
    const std::string blocksUtf8 = At("\xE6\x9D\xBF\xE5\x9D\x97 x/");
    // The names are written as raw UTF-8 bytes straight to the file system, so the test does not
    // depend on the conversion it is checking.
    Put(blocksUtf8 + "\xE9\x93\xB6\xE8\xA1\x8C.BLK", "1234");
    fs::create_directories(blocksUtf8 + "\xE5\xAD\x90");  // 子
    // And a name GBK cannot hold, which the listings leave out.
    Put(blocksUtf8 + "\xF0\x9F\x98\x80.BLK", "?");

    // The same folder spelled in the program's own GBK text. Paths go in as GBK and the names
    // found must come back as GBK.
    const std::string blocks = At("板块 x\\");
    EXPECT_EQ(CCommonHelper::FindFile(blocks, ".BLK", false), Names{"银行"});
    EXPECT_EQ(CCommonHelper::FindFolder(blocks), Names{"子"});
    EXPECT_TRUE(CCommonHelper::CheckFileExist(blocks + "银行.BLK"));
    EXPECT_TRUE(CCommonHelper::CheckFolderExist(blocks + "子"));
    EXPECT_EQ(CCommonHelper::FileSizeEx((blocks + "银行.BLK").c_str()), 4);
    // 0x81 opens a two-byte GBK character that never ends. Such a path cannot be converted and is
    // reported as not existing.
    EXPECT_FALSE(CCommonHelper::CheckFileExist(blocks + "bad\x81"));

    EXPECT_TRUE(CCommonHelper::MakeDirectoryEx(blocks + "新\\深"));
    // Reading the disk through UTF-8 bytes shows that both new levels got the right names, not
    // merely names the helpers can find again.
    EXPECT_TRUE(fs::is_directory(blocksUtf8 + "\xE6\x96\xB0/\xE6\xB7\xB1"));
    CCommonHelper::SaveUnicode(blocks + "页.js", "中");
    EXPECT_EQ(CCommonHelper::OpenUnicode(blocks + "页.js"), "中");
    EXPECT_TRUE(fs::exists(blocksUtf8 + "\xE9\xA1\xB5.js"));

    EXPECT_TRUE(CCommonHelper::DeleteDirectoryEx(blocks));
    EXPECT_FALSE(fs::exists(blocksUtf8));
}

TEST_F(Folder, SaveUnicodeWritesMarkAndUtf16)
{
    CCommonHelper::SaveUnicode(At("empty.js"), "");
    // Even an empty text writes the two-byte mark, so the file reads back as marked UTF-16 with
    // nothing in it.
    EXPECT_EQ(Read(At("empty.js")), std::string("\xFF\xFE", 2));

    // "中" is D6 D0 in GBK and U+4E2D.
    CCommonHelper::SaveUnicode(Backslashed(At("js.js")), "中A");
    // The length is given because the text contains a zero byte. After the mark FF FE the units
    // are little-endian: 2D 4E is U+4E2D and 41 00 is "A".
    EXPECT_EQ(Read(At("js.js")), std::string("\xFF\xFE\x2D\x4E\x41\x00", 6));
    EXPECT_EQ(CCommonHelper::OpenUnicode(At("js.js")), "中A");

    // Missing parent folders are not created for the caller; the failure arrives as an exception.
    EXPECT_THROW(CCommonHelper::SaveUnicode(At("no/such/folder/x.js"), "x"), FileCreateError);
    EXPECT_THROW(CCommonHelper::SaveUnicode(At("bad.js"), "\x81"), TextConversionError);
    // The text must be converted before the file is created, otherwise a failed conversion would
    // leave an empty or cut-off file behind.
    EXPECT_FALSE(fs::exists(At("bad.js")));
}

TEST_F(Folder, OpenUnicodeRefusesWhatIsNotMarkedUtf16)
{
    struct Case {
        std::string bytes;
        const char* text;
    };
    // A refused file and a marked but empty one both give "", so the result alone does not tell
    // them apart. The pair 3D D8 00 DE is valid UTF-16 for U+1F600 and is refused only because GBK
    // has no such character.
    const Case cases[] = {
        {std::string("\xFF\xFE\x41\x00", 4), "A"},
        {std::string("\xFF\xFE", 2), ""},
        {"plain text", ""},
        {std::string("\xFE\xFF\x00\x41", 4), ""},
        {std::string("\xFF\xFE\x41\x00\x42", 5), ""},      // odd byte count
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), ""},  // a character GBK cannot hold
        {std::string("\xFF\xFE\x00\xDC", 4), ""},          // a lone low surrogate
        {"", ""},
    };
    for (const Case& c : cases) {
        // Each row overwrites the same file; Put truncates it, so no bytes of a longer earlier row
        // remain.
        Put(At("u.txt"), c.bytes);
        EXPECT_EQ(CCommonHelper::OpenUnicode(At("u.txt")), c.text) << c.bytes.size();
    }
    EXPECT_EQ(CCommonHelper::OpenUnicode(At("missing.txt")), "");
}

}  // namespace
