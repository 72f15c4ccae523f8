#include "platform/Volume.h"

#include <sys/statvfs.h>

bool GetVolumeSerialNumber(const std::string& path, std::uint32_t* serial)
{
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0)
        return false;
    *serial = static_cast<std::uint32_t>(info.f_fsid);
    return true;
}
