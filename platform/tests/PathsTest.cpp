// Paths are GBK inside the program and UTF-8 on disk: the conversions both
// ways, names that cannot be converted failing their call, and a program
// folder whose name holds Chinese characters and a blank working for files,
// settings, archives and listings.

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TIniFile.h"
#include "platform/TextCodec.h"
#include "platform/ZipArchive.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/StoredZip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable. It hands the test's own environment to
// the spawned probe.
extern char** environ;

namespace {

// The same names in both encodings. This file is compiled to GBK, so a
// Chinese literal is GBK; the UTF-8 forms are spelled out byte by byte.
const std::string kFolderGbk = "程序 目录";
// The blank stands in the middle so that a path cut or split at blanks would show up too.
const std::string kFolderUtf8 = "\xE7\xA8\x8B\xE5\xBA\x8F \xE7\x9B\xAE\xE5\xBD\x95";  // 程序 目录
const std::string kFileGbk = "数据.txt";
const std::string kFileUtf8 = "\xE6\x95\xB0\xE6\x8D\xAE.txt";
// A character GBK does not have: U+1F600.
const std::string kNoGbkUtf8 = "\xF0\x9F\x98\x80";

// Files made and read straight through the system, by their UTF-8 names, so
// that what the platform put on disk is seen as the file system holds it.
bool PutRaw(const std::string& utf8Path, const std::string& bytes)
{
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write call has to take everything; a short write counts as a failure.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close comes first in the condition, so the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// No value means that the file could not be opened; an empty file gives an empty string, so a
// comparison can tell the two apart.
std::optional<std::string> GetRaw(const std::string& utf8Path)
{
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

TEST(Paths, ConvertBothWaysAndRefuseWhatTheOtherSideCannotHold)
{
    struct Case {
        const char* what;
        std::string gbk;
        std::string utf8;
    };
    // Each pair is checked in both directions, so a row must hold texts that convert into each
    // other without loss.
    const Case both[] = {
        {"ASCII passes as it is", "/opt/app/L2Data/html/", "/opt/app/L2Data/html/"},
        {"Chinese and a blank", "/home/" + kFolderGbk + "/", "/home/" + kFolderUtf8 + "/"},
        // 0x955C: a GBK character whose second byte is a backslash.
        {"a backslash byte inside a character", "Group/\x95\x5C.BLK", "Group/\xE6\x98\x9E.BLK"},
    };
    for (const Case& c : both) {
        EXPECT_EQ(PathToSystem(c.gbk), c.utf8) << c.what;
        EXPECT_EQ(PathFromSystem(c.utf8), c.gbk) << c.what;
    }
    // Three ways to fail: a lead byte at the end without its trail, FF which starts no character,
    // and a lead byte followed by 20, which is too low for a trail.
    const std::string notGbk[] = {"x/\x81", "\xFF\xFE", std::string("a\x81\x20", 3)};
    for (const std::string& p : notGbk)
        EXPECT_EQ(PathToSystem(p), std::nullopt) << "not GBK, byte count " << p.size();
    // Again three ways: a valid character GBK lacks, a three-byte sequence cut after two bytes,
    // and an overlong slash.
    const std::string notForGbk[] = {"/home/" + kNoGbkUtf8 + "/", "\xE6\x95", "\xC0\xAF"};
    for (const std::string& p : notForGbk)
        EXPECT_EQ(PathFromSystem(p), std::nullopt) << "no GBK form, byte count " << p.size();
}

TEST(Paths, APathThatIsNotGbkFailsEveryCallAndWritesNothing)
{
    TestFolder dir;
    // The final 81 is a lead byte without a trail, so the conversion to UTF-8 fails. Adding "/sub"
    // further down does not repair it, because 2F is no trail byte either.
    const std::string bad = dir.Path() + "bad\x81";
    std::string bytes = "kept";
    // The stale entry shows that ListFolder empties the list even when it fails.
    std::vector<FolderEntry> entries{{"stale", false}};
    EXPECT_FALSE(WriteFileAtomically(bad, "x"));
    EXPECT_FALSE(AppendToFile(bad, "x"));
    EXPECT_FALSE(ReadWholeFile(bad, bytes));
    EXPECT_FALSE(FileIsReadWritable(bad));
    EXPECT_EQ(GetPathKind(bad), PathKind::Missing);
    EXPECT_EQ(GetFileSize(bad), -1);
    EXPECT_EQ(ResolvePath(bad), std::nullopt);
    EXPECT_FALSE(ListFolder(bad, &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(CreateFolder(bad));
    EXPECT_FALSE(CreateFolders(bad + "/sub"));
    EXPECT_FALSE(RemoveFile(bad));
    EXPECT_FALSE(DeleteFolderContents(bad));
    // The settings object can be built on such a path. The failure shows only in use: writing
    // returns false, and reading gives the caller's default.
    EXPECT_FALSE(TIniFile(bad).WriteString("S", "k", "v"));
    EXPECT_EQ(TIniFile(bad).ReadString("S", "k", "def"), "def");
    CZipHelper zip;
    EXPECT_EQ(zip.doUnZipFiles(bad, nullptr, dir.Path() + "out"), kZipCannotOpen);
    // No a.zip exists here, yet the answer is kZipCannotWrite: a bad target folder is reported
    // ahead of an archive that cannot be opened.
    EXPECT_EQ(zip.doUnZipFiles(dir.Path() + "a.zip", nullptr, bad), kZipCannotWrite);
    // Nothing reached the disk under any name.
    std::vector<FolderEntry> left;
    ASSERT_TRUE(ListFolder(dir.Path(), &left));
    EXPECT_TRUE(left.empty());
}

TEST(Paths, AListingLeavesOutAndReportsANameGbkCannotHold)
{
    TestFolder dir;
    ASSERT_TRUE(PutRaw(dir.Path() + kFileUtf8, "1"));
    ASSERT_TRUE(PutRaw(dir.Path() + "plain.txt", "2"));
    // The ".txt" is harmless by itself; one character GBK lacks is enough to keep the whole name
    // out of the listing.
    ASSERT_TRUE(PutRaw(dir.Path() + kNoGbkUtf8 + ".txt", "3"));
    ASSERT_EQ(::mkdir((dir.Path() + kFolderUtf8).c_str(), 0755), 0);

    std::vector<FolderEntry> entries;
    std::vector<std::string> skipped;
    ASSERT_TRUE(ListFolder(dir.Path(), &entries, &skipped));
    ASSERT_EQ(entries.size(), 3u);
    // Sorted by the GBK bytes: 程 (B3 CC) before 数 (CA FD), although in
    // UTF-8 数 (E6 95) comes first.
    EXPECT_EQ(entries[0].name, "plain.txt");
    EXPECT_FALSE(entries[0].folder);
    EXPECT_EQ(entries[1].name, kFolderGbk);
    EXPECT_TRUE(entries[1].folder);
    EXPECT_EQ(entries[2].name, kFileGbk);
    EXPECT_FALSE(entries[2].folder);
    // A skipped name is reported in UTF-8, as it stands on disk, since it has no GBK form to
    // report.
    EXPECT_EQ(skipped, std::vector<std::string>{kNoGbkUtf8 + ".txt"});

    // Deleting works on every name, those the program cannot hold included.
    EXPECT_TRUE(DeleteFolderContents(dir.Path()));
    ASSERT_TRUE(ListFolder(dir.Path(), &entries, &skipped));
    EXPECT_TRUE(entries.empty());
}

TEST(Paths, AFolderWithChineseCharactersAndABlankHoldsFilesSettingsAndArchives)
{
    TestFolder dir;
    // Both strings name the same place: folder is for the platform's calls, onDisk for direct
    // system calls. Mixing them up would create or look for a second folder with a garbled name.
    const std::string folder = dir.Path() + kFolderGbk + "/";
    const std::string onDisk = dir.Path() + kFolderUtf8 + "/";

    // Files and folders.
    ASSERT_TRUE(CreateFolders(folder + "L2Data/板块/"));
    struct stat st { };
    EXPECT_TRUE(::stat((onDisk + "L2Data/\xE6\x9D\xBF\xE5\x9D\x97").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        << "板块 in UTF-8";
    ASSERT_TRUE(WriteFileAtomically(folder + kFileGbk, "bytes"));
    EXPECT_EQ(GetRaw(onDisk + kFileUtf8), "bytes");
    ASSERT_TRUE(AppendToFile(folder + kFileGbk, "+more"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder + kFileGbk, bytes));
    EXPECT_EQ(bytes, "bytes+more");
    // Five bytes from the first write and five appended.
    EXPECT_EQ(GetFileSize(folder + kFileGbk), 10);
    EXPECT_TRUE(FileIsReadWritable(folder + kFileGbk));
    EXPECT_EQ(GetPathKind(folder + kFileGbk), PathKind::File);
    // The expected path starts from the resolved test folder, because that folder may itself be
    // reached through a link. ResolvePath returns no trailing slash, so one is added here.
    EXPECT_EQ(ResolvePath(folder + "L2Data/../" + kFileGbk),
        ResolvePath(dir.Path()).value() + "/" + kFolderGbk + "/" + kFileGbk);

    // Listing hands the names back in GBK.
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(folder, &entries));
    ASSERT_EQ(entries.size(), 2u);
    // "L" is 4C and sorts before the lead byte CA of the file name.
    EXPECT_EQ(entries[0].name, "L2Data");
    EXPECT_EQ(entries[1].name, kFileGbk);

    // Settings: a GBK file name, GBK keys and values, GBK bytes inside.
    TIniFile ini(folder + "配置.dat");
    ASSERT_TRUE(ini.WriteString("SYSTEM", "LoginUser", "张三"));
    EXPECT_EQ(ini.ReadString("SYSTEM", "LoginUser", ""), "张三");
    // Only the name of the file is converted to UTF-8. The value inside stays GBK, with D5 C5 C8
    // FD for 张三, and the lines end in CR LF.
    EXPECT_EQ(GetRaw(onDisk + "\xE9\x85\x8D\xE7\xBD\xAE.dat"), "[SYSTEM]\r\nLoginUser=\xD5\xC5\xC8\xFD\r\n");

    // An archive in that folder, unpacked into it: a GBK entry name (no
    // UTF-8 flag) lands under its UTF-8 name.
    const auto archive = storedzip::Build({{"新闻/今日.htm", "<p>x</p>"}, {"a.htm", "a"}});
    ASSERT_TRUE(WriteFileAtomically(folder + "附件.zip", storedzip::AsText(archive)));
    CZipHelper zip;
    // The target folder does not exist yet, nor does the one named in the entry; unpacking has to
    // make both.
    ASSERT_EQ(zip.doUnZipFiles(folder + "附件.zip", nullptr, folder + "tmp 目录/"), kZipOk) << zip.GetLastError();
    EXPECT_EQ(GetRaw(onDisk + "tmp \xE7\x9B\xAE\xE5\xBD\x95/\xE6\x96\xB0\xE9\x97\xBB/\xE4\xBB\x8A\xE6\x97\xA5.htm"),
        "<p>x</p>");
    ASSERT_TRUE(ListFolder(folder + "tmp 目录/", &entries));
    // The same vector held two entries from the earlier listing. Still finding two, not four,
    // shows that ListFolder replaces the content.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.htm");
    EXPECT_EQ(entries[1].name, "新闻");
    EXPECT_TRUE(entries[1].folder);
}

// Runs the folder probe copied into folder (UTF-8) with args, and returns
// its exit code and what it wrote.
struct ProbeRun {
    // Stays -1 when the probe could not be copied or started, or did not exit normally. No exit
    // code can be negative, so this cannot be mistaken for an answer of the probe.
    int code = -1;
    std::vector<std::string> lines;
};

// The probe is copied because a program's folder is where its running executable lies; started
// from its build place it would report that one. The copy is started directly, without a shell, so
// the arguments arrive byte for byte as given, in UTF-8. Its output comes back through a pipe.
ProbeRun RunProbeIn(const std::string& utf8Folder, std::vector<std::string> args)
{
    ProbeRun run;
    const std::optional<std::string> program = GetRaw(VELMORA_FOLDER_PROBE);
    const std::string copy = utf8Folder + "probe";
    if (!program || !PutRaw(copy, *program) || ::chmod(copy.c_str(), 0755) != 0)
        return run;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the probe. The duplicate made on descriptor 1 does
    // not carry the flag, so standard output alone stays connected.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // argv will point into these strings, so the vector must be complete before the pointers are
    // taken and must not change until the spawn is done. The first element is the program's own
    // path, as is usual for argv.
    std::vector<std::string> owned{copy};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    // The argument list ends with a null pointer, as exec calls require.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, copy.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end had to be closed before this point. While it is open, read would not
    // report the end of the output, even after the probe has exited, and the loop would hang.
    std::string text;
    char buf[4096];
    ssize_t n;
    // The output is read to its end before waiting for the child. Waiting first could block both
    // sides once the pipe is full. After a failed spawn there is nothing to read.
    while (spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // The pid means something only after a successful spawn. A child ended by a signal has no exit
    // code, so -1 remains.
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    // Each text ends with a zero byte, which can occur in neither a path nor an argument, while a
    // line break could. From "a", zero, "b", zero the loop takes 0 to 1, then 2 to 3, and stops at
    // 4. Text after the last zero is dropped.
    for (std::size_t at = 0, zero; (zero = text.find('\0', at)) != std::string::npos; at = zero + 1)
        run.lines.push_back(text.substr(at, zero - at));
    return run;
}

TEST(Paths, AProgramFindsItsFolderAndArgumentsInGbk)
{
    TestFolder dir;
    const std::string folder = dir.Path() + kFolderUtf8 + "/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The blank inside the second argument must not split it: the probe has to report three texts,
    // its folder and two arguments.
    const ProbeRun run = RunProbeIn(folder, {"plain", "\xE5\xBC\xA0\xE4\xB8\x89 x"});  // 张三 x
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], dir.Path() + kFolderGbk + "/");
    EXPECT_EQ(run.lines[1], "plain");
    EXPECT_EQ(run.lines[2], "张三 x");

    // An argument GBK cannot hold is refused, not turned into '?'.
    EXPECT_EQ(RunProbeIn(folder, {"ok", kNoGbkUtf8}).code, 3);

    // A program folder GBK cannot name: asking for it is an error.
    const std::string unnamed = dir.Path() + kNoGbkUtf8 + "/";
    ASSERT_EQ(::mkdir(unnamed.c_str(), 0755), 0);
    // No arguments are passed, so the folder's name alone causes the failure. Code 2 keeps it
    // apart from code 3, which stands for a refused argument.
    EXPECT_EQ(RunProbeIn(unnamed, {}).code, 2);
}

TEST(Paths, KindsSizesAndResolvedPaths)
{
    TestFolder dir;
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "f", "12345"));
    ASSERT_TRUE(CreateFolder(dir.Path() + "d"));
    EXPECT_FALSE(CreateFolder(dir.Path() + "d")) << "made by this call only";
    EXPECT_FALSE(CreateFolder(dir.Path() + "no/such"));
    ASSERT_EQ(::symlink((dir.Path() + "d").c_str(), (dir.Path() + "link").c_str()), 0);
    // "gone" is never made, so this link leads nowhere.
    ASSERT_EQ(::symlink((dir.Path() + "gone").c_str(), (dir.Path() + "dangling").c_str()), 0);
    struct Case {
        const char* name;
        // followed is the answer when links are followed, which is the default; itself is the
        // answer for the name as it stands. They differ only for the two links.
        PathKind followed, itself;
        // Anything but a regular file gives -1, so an empty file with its size of 0 stays distinct
        // from a missing one.
        std::int64_t size;
    };
    const Case cases[] = {
        {"f", PathKind::File, PathKind::File, 5},
        {"d", PathKind::Folder, PathKind::Folder, -1},
        {"link", PathKind::Folder, PathKind::Link, -1},
        {"dangling", PathKind::Missing, PathKind::Link, -1},
        {"missing", PathKind::Missing, PathKind::Missing, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPathKind(dir.Path() + c.name), c.followed) << c.name;
        EXPECT_EQ(GetPathKind(dir.Path() + c.name, false), c.itself) << c.name;
        EXPECT_EQ(GetFileSize(dir.Path() + c.name), c.size) << c.name;
    }
    const std::string real = ResolvePath(dir.Path()).value();
    // The link leads to d, and ".." goes from there back up to the test folder, so neither part
    // remains in the result.
    EXPECT_EQ(ResolvePath(dir.Path() + "link/../f"), real + "/f");
    EXPECT_EQ(ResolvePath(dir.Path() + "dangling"), std::nullopt);

    EXPECT_TRUE(RemoveFile(dir.Path() + "link"));
    EXPECT_EQ(GetPathKind(dir.Path() + "d"), PathKind::Folder) << "the link went, not what it named";
    // Each remover refuses the other's kind: RemoveFile leaves a folder alone, and RemoveFolder
    // below leaves a file alone.
    EXPECT_FALSE(RemoveFile(dir.Path() + "d"));
    EXPECT_TRUE(RemoveFolder(dir.Path() + "d"));
    EXPECT_FALSE(RemoveFolder(dir.Path() + "f"));
}

TEST(Paths, AStampChangesWithEveryKindOfWriteAndOnlyThen)
{
    TestFolder dir;
    const std::string f = dir.Path() + kFileGbk;
    ASSERT_TRUE(WriteFileAtomically(f, "12345"));
    const std::optional<TFileStamp> first = GetFileStamp(f);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 5);
    EXPECT_EQ(GetFileStamp(f), first) << "a file nobody wrote keeps its stamp";

    // Each write below leaves the other fields as they were, so that only
    // the field it names can tell it apart.
    const std::string system = dir.Path() + kFileUtf8;
    // The system calls need the UTF-8 name. These times belong to the first write and are put back
    // after the second one.
    struct stat before { };
    ASSERT_EQ(::stat(system.c_str(), &before), 0);
    // The times are set by name, not through an open descriptor, so they land on the file that has
    // taken the place of the first one.
    const auto restoreTimes = [&] {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        return ::utimensat(AT_FDCWD, system.c_str(), times, 0) == 0;
    };
    // The new file is complete beside the old one before the rename, so both exist at once and
    // cannot share an inode. With size and times equal, the inode is what tells them apart.
    ASSERT_TRUE(WriteFileAtomically(f, "12345"));
    ASSERT_TRUE(restoreTimes());
    EXPECT_NE(GetFileStamp(f), first) << "the same bytes through a rename: another inode";
    // Each step compares with a stamp taken just before its own change; comparing with the first
    // one would succeed on the inode alone.
    const std::optional<TFileStamp> renamed = GetFileStamp(f);
    ASSERT_TRUE(AppendToFile(f, "6"));
    // Appending keeps the inode, and these times undo the change of the modification time, which
    // leaves the size, now 6 instead of 5.
    const struct timespec renamedTimes[2] = {before.st_atim,
        {static_cast<time_t>(renamed->modifiedSeconds), static_cast<long>(renamed->modifiedNanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, system.c_str(), renamedTimes, 0), 0);
    EXPECT_NE(GetFileStamp(f), renamed) << "written in place to another size";
    const std::optional<TFileStamp> grown = GetFileStamp(f);
    // The remainder keeps the nanoseconds in the valid range: 999999999 plus 1 becomes 0. The
    // seconds are not carried over, but the stamp differs all the same.
    const struct timespec later[2] = {before.st_atim,
        {static_cast<time_t>(grown->modifiedSeconds), static_cast<long>(grown->modifiedNanoseconds + 1) % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, system.c_str(), later, 0), 0);
    EXPECT_NE(GetFileStamp(f), grown) << "a nanosecond's difference in the modification time";

    EXPECT_EQ(GetFileStamp(dir.Path()), std::nullopt) << "a folder";
    EXPECT_EQ(GetFileStamp(dir.Path() + "missing"), std::nullopt);
    EXPECT_EQ(GetFileStamp(dir.Path() + "\x81"), std::nullopt) << "not GBK";
}

TEST(Paths, DeletingAFolderNeverFollowsLinks)
{
    TestFolder dir;
    ASSERT_TRUE(CreateFolders(dir.Path() + "keep"));
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "keep/precious", "p"));
    ASSERT_TRUE(CreateFolders(dir.Path() + "victim/sub/deeper"));
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "victim/sub/deeper/b", "b"));
    // Set after the file is in place, since mode 0500 forbids changes inside the folder. For a
    // user other than root, b can be deleted only once the write permission is back, so
    // DeleteFolderContents has to deal with that itself.
    ASSERT_EQ(::chmod((dir.Path() + "victim/sub/deeper").c_str(), 0500), 0);
    ASSERT_EQ(::symlink((dir.Path() + "keep").c_str(), (dir.Path() + "victim/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir.Path() + "keep/precious").c_str(), (dir.Path() + "victim/to-file").c_str()), 0);

    EXPECT_FALSE(DeleteFolderContents(dir.Path() + "victim/to-folder")) << "a link to a folder is no folder";
    // With a trailing slash the system would follow the link and see the folder behind it, so the
    // slash needs handling before the check for links.
    EXPECT_FALSE(DeleteFolderContents(dir.Path() + "victim/to-folder/")) << "not even with a trailing slash";
    // Here the two links are entries of the folder being emptied: they are removed themselves, and
    // what they point to stays.
    EXPECT_TRUE(DeleteFolderContents(dir.Path() + "victim"));
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(dir.Path() + "victim", &entries));
    EXPECT_TRUE(entries.empty());
    std::string bytes;
    // The file behind both links must have kept its content, not only its name.
    ASSERT_TRUE(ReadWholeFile(dir.Path() + "keep/precious", bytes));
    EXPECT_EQ(bytes, "p");
}

}  // namespace
