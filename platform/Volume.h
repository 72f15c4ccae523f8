#pragma once
// What the file system tells about the volume that holds a path (a GBK path,
// see platform/Files.h; one that cannot be converted fails the call).

#include "platform/PlatformExport.h"

#include <cstdint>
#include <string>

// The 32-bit identifier of the file system that holds path (the low half of
// its file-system id), which stays the same while the volume is mounted and
// usually across mounts. Returns false, and leaves *serial alone, when the
// file system cannot be asked. Any thread.
PLATFORM_EXPORT bool GetVolumeSerialNumber(const std::string& path, std::uint32_t* serial);
// The whole size in bytes of the file system that holds path. Returns false,
// and leaves *bytes alone, when the file system cannot be asked. Any thread.
PLATFORM_EXPORT bool GetVolumeCapacity(const std::string& path, std::uint64_t* bytes);
