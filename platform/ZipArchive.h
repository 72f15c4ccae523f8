#pragma once
// Archives of page files (PKZIP), unpacked through libzip into a folder.
//
// An archive comes from the network, so nothing in it is trusted: every
// entry name must stay inside the folder, the entries and their unpacked
// bytes are bounded, and an archive is unpacked whole or not at all. Before
// a byte is written every entry's place is looked at: a file standing where
// the archive needs a folder, or a folder where it puts a file, refuses the
// whole archive. The entries are then unpacked into a staging folder inside
// the target, named at random and refused to any entry, and moved into place
// only once every one of them was read whole and its check sum matched. A
// move that still fails undoes the moves before it: files that were
// replaced get their old bytes back, new files and folders go. Whatever
// way the call ends, the staging folder is removed, and a refused archive
// leaves the target as it was (a target the call made is removed again).
//
// Paths are GBK (see platform/Files.h). Entry names flagged as UTF-8 are
// read as UTF-8, others as GBK, the code page of the servers; on disk they
// are UTF-8. A name that cannot be held in both refuses the archive.

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Results of CZipHelper::doUnZipFiles.
constexpr int kZipOk = 0;
constexpr int kZipCannotOpen = -1;   // not a readable archive, or a password was given
constexpr int kZipUnsafeName = -2;   // an entry name would leave the folder (or land in
                                     // the staging folder), or cannot be named on disk
constexpr int kZipTooLarge = -3;     // more entries or more unpacked bytes than allowed
constexpr int kZipDamaged = -4;      // an entry cannot be read whole: bad data or check sum,
                                     // encrypted, or a method libzip does not have
constexpr int kZipCannotWrite = -5;  // the folder or a file in it cannot be written, or a
                                     // file stands where a folder must go (or the reverse)

// Whether an entry name stays inside the folder it is unpacked into: not
// empty, not absolute, no backslash (another system's separator), no colon
// (a drive), and no component "." or "..". Names use "/" between folders;
// one ending in "/" names a folder. The unpacker asks it of a name's UTF-8
// form, in which none of these bytes can be half of a character. Any
// thread.
PLATFORM_EXPORT bool ZipEntryNameIsSafe(std::string_view name);

class PLATFORM_EXPORT CZipHelper {
public:
    static constexpr uint64_t kDefaultMaxBytes = uint64_t{64} << 20;
    static constexpr uint32_t kDefaultMaxEntries = 4096;

    CZipHelper() = default;

    // Unpacks every entry of the archive at zipPath into folder (made when
    // missing), replacing files of the same names. password must be null:
    // archives with passwords are not read. Returns kZipOk, or one of the
    // negative results above with the folder as it was and GetLastError()
    // saying why. Any thread; one call at a time per object.
    int doUnZipFiles(const std::string& zipPath, const char* password, const std::string& folder);

    // Why the last call failed: ASCII words and the entry's name as GBK
    // text (a name that is no text shown as \xNN escapes); empty after
    // success.
    const std::string& GetLastError() const { return m_LastError; }

    // Bounds of one archive: the sum of the unpacked sizes and the number of
    // entries. For tests; the defaults suit the pages' archives.
    void SetLimits(uint64_t maxBytes, uint32_t maxEntries)
    {
        m_MaxBytes = maxBytes;
        m_MaxEntries = maxEntries;
    }
    // For tests: the move of the file at this position (0 the first, -1
    // none) fails as a refused rename would, so that undoing can be seen.
    void FailMoveForTests(int position) { m_FailMoveAt = position; }
    // For tests: the staging folder takes this name instead of a random
    // one; "" goes back to random names.
    void SetStagingNameForTests(std::string name) { m_StagingName = std::move(name); }

private:
    int Fail(int result, std::string why);

    std::string m_LastError;
    uint64_t m_MaxBytes = kDefaultMaxBytes;
    uint32_t m_MaxEntries = kDefaultMaxEntries;
    int m_FailMoveAt = -1;
    std::string m_StagingName;
};
