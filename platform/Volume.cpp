/*
 * Asks statvfs about the file system behind a path, through one helper that converts the path
 * first.
 */
#include "platform/Volume.h"

#include "platform/Files.h"

#include <sys/statvfs.h>

namespace {

bool Ask(const std::string& path, struct statvfs* info)
{
    const std::optional<std::string> system = PathToSystem(path);
    return system && ::statvfs(system->c_str(), info) == 0;
}

}  // namespace

bool GetVolumeSerialNumber(const std::string& path, std::uint32_t* serial)
{
    struct statvfs info;
    if (!Ask(path, &info))
        return false;
    *serial = static_cast<std::uint32_t>(info.f_fsid);
    return true;
}

bool GetVolumeCapacity(const std::string& path, std::uint64_t* bytes)
{
    // f_blocks counts units of f_frsize, not f_bsize; widening before multiplying keeps a large
    // size from wrapping at 32 bits.
    struct statvfs info;
    if (!Ask(path, &info))
        return false;
    *bytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    return true;
}
