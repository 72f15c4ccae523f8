/*
 * Checks the platform's file helpers against the real file system: where the program folder is,
 * how backslash paths are mapped to slash paths, and how folders and whole files are made, read,
 * appended to, examined and deleted. The tests that touch the disk each work inside a TestFolder
 * of their own. The program folder override belongs to the whole process, so the test that sets it
 * has to clear it again before it ends, or later tests would see the wrong folder.
 */
#include "platform/Files.h"

#include "platform/tests/TestFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram)
{
    // readlink writes no terminating zero. The zeroed buffer and the size less one leave at least
    // one zero behind the path.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected(exe);
    // Erasing from one past the last slash keeps the slash: "/opt/x/run" becomes "/opt/x/", the
    // form in which GetProgramFolder answers.
    expected.erase(expected.rfind('/') + 1);
    EXPECT_EQ(GetProgramFolder(), expected);
}

TEST(ProgramFolder, TestOverrideAndBack)
{
    // The real folder is noted before the override, so that clearing it with an empty string can
    // be shown to bring back the same answer.
    const std::string real = GetProgramFolder();
    SetProgramFolderForTests("/srv/app");
    EXPECT_EQ(GetProgramFolder(), "/srv/app/");
    EXPECT_EQ(ProgramPath("L2Data\\html\\"), "/srv/app/L2Data/html/");
    SetProgramFolderForTests("");
    EXPECT_EQ(GetProgramFolder(), real);
}

TEST(ProgramFolder, MapsBackslashPathsUnderABase)
{
    // The table fixes how the parts are joined: exactly one slash between base and relative path,
    // whether the base ends in one or the relative path starts with a backslash, and no slash
    // added when the base is empty, which keeps the result relative.
    struct Case {
        std::string base;
        std::string relative;
        std::string expected;
    } cases[] = {
        {"/opt/app/", "L2Data\\html\\", "/opt/app/L2Data/html/"},
        {"/opt/app", "data\\test.db", "/opt/app/data/test.db"},
        {"/opt/app/", "\\log\\", "/opt/app/log/"},
        {"", "data\\day\\", "data/day/"},
        {"/opt/app/", "", "/opt/app/"},
        // 0x955C is one GBK character whose second byte is a backslash.
        {"/a/", "Group\\\x95\x5C\\x.BLK", "/a/Group/\x95\x5C/x.BLK"},
        // A lone high byte at the end is not a character start.
        {"/a/", "x\\\x95", "/a/x/\x95"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSystemPath(c.base, c.relative), c.expected) << c.relative;
}

TEST(ProgramFolder, CreatesNestedFolders)
{
    TestFolder dir;
    const std::string nested = dir.Path() + "data/min60/x";
    EXPECT_TRUE(CreateFolders(nested));
    struct stat st { };
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(CreateFolders(nested)) << "an existing folder is no error";
    EXPECT_TRUE(CreateFolders(nested + "/"));

    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the next call meets it.
    std::ofstream(dir.Path() + "file") << "x";
    EXPECT_FALSE(CreateFolders(dir.Path() + "file")) << "a file is in the way";
    EXPECT_FALSE(CreateFolders(dir.Path() + "file/sub"));
    EXPECT_FALSE(CreateFolders(""));
}

TEST(WholeFiles, ReadGivesEveryByteAndRefusesWhatItCannotRead)
{
    TestFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string big(70000, 'b');  // more than one read's worth
    {
        // The length is given because the text holds a zero byte; without it the string would end
        // after "a".
        std::ofstream(dir.Path() + "small.bin", std::ios::binary) << std::string("a\0b\r\n", 5);
        std::ofstream(dir.Path() + "big.bin", std::ios::binary) << big;
        std::ofstream(dir.Path() + "empty.bin", std::ios::binary);
    }
    struct Case {
        const char* name;
        // The limit is inclusive: five bytes pass with a limit of 5, while a limit of 4 refuses
        // the file instead of returning its first four bytes.
        std::size_t maxBytes;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"small.bin", static_cast<std::size_t>(-1), true, std::string("a\0b\r\n", 5)},
        {"small.bin", 5, true, std::string("a\0b\r\n", 5)}, {"small.bin", 4, false, ""},
        {"big.bin", static_cast<std::size_t>(-1), true, big}, {"empty.bin", static_cast<std::size_t>(-1), true, ""},
        {"missing.bin", static_cast<std::size_t>(-1), false, ""},
        {"", static_cast<std::size_t>(-1), false, ""},  // the folder itself is no regular file
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that a successful read replaces the content instead of adding
        // to it, even for the empty file. What a failed read leaves here is not checked.
        std::string bytes = "old";
        const bool ok = ReadWholeFile(dir.Path() + c.name, bytes, c.maxBytes);
        EXPECT_EQ(ok, c.ok) << c.name << " max " << c.maxBytes;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
}

TEST(WholeFiles, AppendsCreateTheFileAndKeepWhatWasThere)
{
    TestFolder dir;
    const std::string path = dir.Path() + "log.txt";
    EXPECT_TRUE(AppendToFile(path, "one\r\n"));
    EXPECT_TRUE(AppendToFile(path, ""));
    EXPECT_TRUE(AppendToFile(path, std::string("t\0o\r\n", 5)));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, std::string("one\r\nt\0o\r\n", 10));
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The expected mode depends on the umask of whoever runs the test: with 022 it is 0644, with
    // 077 it is 0600.
    EXPECT_EQ(
        st.st_mode & 0777, 0644u & ~[] {
            // umask can only be read by setting it, so it is set to 0 and put back at once.
            mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
    EXPECT_FALSE(AppendToFile(dir.Path() + "no/such/folder.txt", "x")) << "the folder is not made";
}

TEST(WholeFiles, ReadWritableOnlyForAnExistingFileThatMayBeWritten)
{
    TestFolder dir;
    const std::string path = dir.Path() + "doc.xml";
    EXPECT_FALSE(FileIsReadWritable(path));
    ASSERT_TRUE(WriteFileAtomically(path, "<a/>"));
    EXPECT_TRUE(FileIsReadWritable(path));
    EXPECT_FALSE(FileIsReadWritable(dir.Path())) << "a folder";
    // Root may write a file whatever its mode bits say, so the read-only check would fail for that
    // user.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        EXPECT_FALSE(FileIsReadWritable(path)) << "read-only";
    }
}

TEST(WholeFiles, ExistsAndDeleteSeeFilesNotFolders)
{
    TestFolder dir;
    const std::string path = dir.Path() + "news1.zip";
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(DeleteFile(path)) << "nothing there is nothing to remove";
    ASSERT_TRUE(WriteFileAtomically(path, "PK"));
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
    ASSERT_TRUE(CreateFolders(dir.Path() + "sub"));
    EXPECT_FALSE(FileExists(dir.Path() + "sub"));
    // Unlike a missing name, which counts as success, a folder in the place of the file makes the
    // call fail.
    EXPECT_FALSE(DeleteFile(dir.Path() + "sub"));
    EXPECT_TRUE(CreateFolders(dir.Path() + "sub")) << "the folder is left alone";
}
