/*
 * Binds the look-ups in disk_serial to the real machine by passing "/" as their root, and adds a
 * volume text and a hex decoder. GetIdeDiskSerialNumber hands ReadVolumnSerialNum down as a
 * callback, which runs only when no disk look-up gave a serial. The decoder's buffer, one per
 * thread, is the only state kept between calls.
 */
#include "libs/coderkit/CGetHWInfo.h"

#include "libs/coderkit/DiskSerial.h"
#include "platform/Volume.h"

#include <cstring>
#include <string>

CGetHWInfo::CGetHWInfo() = default;
CGetHWInfo::~CGetHWInfo() = default;

int CGetHWInfo::GetIdeDiskSerialNumber(char* out, const char* tag)
{
    return disk_serial::IdeDiskSerial("/", out, tag, &CGetHWInfo::ReadVolumnSerialNum);
}

int CGetHWInfo::WinNTHDSerialNumAsPhysicalRead(char* out) { return disk_serial::FirstDiskSerial("/", out); }

int CGetHWInfo::WinNTHDSerialNumAsScsiRead(char* out) { return disk_serial::UdevDiskSerial("/", out); }

int CGetHWInfo::WinNTHDSerialNumWithZeroRights(char* out) { return disk_serial::AnyDiskSerial("/", out); }

char* CGetHWInfo::flipAndCodeBytes(const char* hex)
{
    thread_local std::string buffer;
    buffer.clear();
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex) {
        const std::size_t length = std::strlen(hex);
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            int digits[4];
            bool ok = true;
            for (int k = 0; k < 4; ++k)
                ok = ok && (digits[k] = nibble(hex[i + k])) >= 0;
            // Once ok is false the && skips nibble and leaves the later digits unset, so the loop
            // must end before they are read.
            if (!ok)
                break;
            // "4142" gives digits 4, 1, 4, 2: first is 0x42 and second 0x41, so the text is "BA".
            const char first = static_cast<char>(digits[2] << 4 | digits[3]);
            const char second = static_cast<char>(digits[0] << 4 | digits[1]);
            if (first)
                buffer.push_back(first);
            if (second)
                buffer.push_back(second);
        }
    }
    return buffer.data();
}

int CGetHWInfo::ReadVolumnSerialNum(char* out, const char* tag)
{
    // Clearing all 25 bytes first makes both early returns leave an empty text.
    std::memset(out, 0, 25);
    std::uint32_t serial = 0;
    if (!GetVolumeSerialNumber(".", &serial))
        return 0;
    std::uint64_t capacity = 0;
    if (!GetVolumeCapacity("/", &capacity))
        return 0;
    // The cast wraps at 4 TiB: a 5 TiB file system gives the same digits as one of 1 TiB.
    return disk_serial::FormatVolumeText(out, serial, tag, static_cast<std::uint32_t>(capacity / 1024));
}
