#pragma once
// Archives of page files (PKZIP), unpacked through libzip into a folder.
//
// An archive comes from the network, so nothing in it is trusted: every
// entry name must stay inside the folder, the entries and their unpacked
// bytes are bounded, and an archive is unpacked whole or not at all. The
// entries are unpacked into a hidden staging folder inside the target first
// and moved into place only once every one of them was read whole and its
// check sum matched; on failure the staging folder is removed and the target
// is left as it was.

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>
#include <string_view>

// Results of CZipHelper::doUnZipFiles.
constexpr int kZipOk = 0;
constexpr int kZipCannotOpen = -1;   // not a readable archive, or a password was given
constexpr int kZipUnsafeName = -2;   // an entry name would leave the folder
constexpr int kZipTooLarge = -3;     // more entries or more unpacked bytes than allowed
constexpr int kZipDamaged = -4;      // an entry cannot be read whole: bad data or check sum,
                                     // encrypted, or a method libzip does not have
constexpr int kZipCannotWrite = -5;  // the folder or a file in it cannot be written

// Whether an entry name stays inside the folder it is unpacked into: not
// empty, not absolute, no backslash (another system's separator), no colon
// (a drive), and no component "." or "..". Names use "/" between folders;
// one ending in "/" names a folder. Any thread.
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

    // Why the last call failed, in plain ASCII; empty after success.
    const std::string& GetLastError() const { return m_LastError; }

    // Bounds of one archive: the sum of the unpacked sizes and the number of
    // entries. For tests; the defaults suit the pages' archives.
    void SetLimits(uint64_t maxBytes, uint32_t maxEntries)
    {
        m_MaxBytes = maxBytes;
        m_MaxEntries = maxEntries;
    }

private:
    int Fail(int result, std::string why);

    std::string m_LastError;
    uint64_t m_MaxBytes = kDefaultMaxBytes;
    uint32_t m_MaxEntries = kDefaultMaxEntries;
};
