/*
 * Finds a disk serial by reading small files under a root folder. ListDisks chooses and orders the
 * disks; SysfsSerial, UdevSerial and VpdSerial each read one source for one disk, and what they
 * find passes through CleanSerial. The look-ups walk the disks and hand the result to CopySerial,
 * and IdeDiskSerial chains them. An empty string means "no serial" throughout, so a missing,
 * damaged or blank source simply lets the search go on.
 */
#include "libs/coderkit/DiskSerial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"

namespace disk_serial {
namespace {

constexpr std::size_t kMaxDisks = 16;
constexpr std::size_t kMaxSerial = 20;
// Every file read here is a few dozen bytes; a device-manager record is a
// few KiB. Nothing larger is read, whatever lies in the folder.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The file's bytes; "" when it cannot be read or is larger than the bound.
std::string ReadSmallFile(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxFileBytes))
        return {};
    return bytes;
}

std::string Under(const std::string& root, const std::string& relative) { return MapSystemPath(root, relative); }

std::string BlockFolder(const std::string& root) { return Under(root, "sys/block"); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int CopySerial(const std::string& serial, char* out)
{
    // At most 20 of these 24 bytes are filled below, so a NUL always follows the serial, and an
    // empty serial leaves an empty text.
    std::memset(out, 0, 24);
    const std::size_t n = std::min(serial.size(), kMaxSerial);
    std::memcpy(out, serial.data(), n);
    return static_cast<int>(n);
}

}  // namespace

std::vector<std::string> ListDisks(const std::string& root)
{
    std::vector<std::string> disks;
    std::vector<FolderEntry> entries;
    if (!ListFolder(BlockFolder(root), &entries))
        return disks;
    for (const FolderEntry& e : entries) {
        const std::string entry = Under(BlockFolder(root), e.name);
        if (GetPathKind(Under(entry, "device")) != PathKind::Folder)
            continue;
        // Only a leading '1' excludes the disk; a missing or unreadable file counts as not
        // removable.
        const std::string removable = ReadSmallFile(Under(entry, "removable"));
        if (!removable.empty() && removable[0] == '1')
            continue;
        disks.push_back(e.name);
    }
    // Sorting before the cut keeps the same 16 disks whatever order the folder is listed in. The
    // order is by character, so "sdaa" comes before "sdb".
    std::sort(disks.begin(), disks.end());
    if (disks.size() > kMaxDisks)
        disks.resize(kMaxDisks);
    return disks;
}

std::string CleanSerial(std::string_view raw)
{
    while (!raw.empty() && IsBlank(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && IsBlank(raw.back()))
        raw.remove_suffix(1);
    if (raw.empty())
        return {};
    // The whole text is checked before it is cut, so one bad byte past the 20th still rejects the
    // serial. Bytes from 0x80 up fail one of the two tests whether char is signed or not.
    for (char c : raw)
        if (c < 0x20 || c > 0x7E)
            return {};
    // Cutting may leave blanks from inside the serial at its new end.
    raw = raw.substr(0, kMaxSerial);
    // No empty check is needed: the first character is known not to be blank, so the loop stops
    // there at the latest.
    while (IsBlank(raw.back()))
        raw.remove_suffix(1);
    return std::string(raw);
}

std::string ParseUdevSerial(std::string_view record)
{
    static constexpr std::string_view kKey = "E:ID_SERIAL_SHORT=";
    while (!record.empty()) {
        // Without a line end find gives npos, and min turns that into the rest of the record.
        const std::size_t end = std::min(record.find('\n'), record.size());
        const std::string_view line = record.substr(0, end);
        // The key includes the '=', so a longer name such as ID_SERIAL_SHORTER does not match. The
        // first match decides, even when its value cleans to "".
        if (line.substr(0, kKey.size()) == kKey)
            return CleanSerial(line.substr(kKey.size()));
        // On a last line without a line end, end + 1 would be one past the size, which
        // remove_prefix does not allow.
        record.remove_prefix(std::min(end + 1, record.size()));
    }
    return {};
}

std::string ParseVpdPage80(std::string_view page)
{
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return {};
    // The casts stop a signed char from spreading its sign into the sum: bytes 01 00 give 256,
    // bytes 00 80 give 128.
    const std::size_t length =
        std::size_t(static_cast<unsigned char>(page[2])) << 8 | static_cast<unsigned char>(page[3]);
    // The size is at least 4 here, so the subtraction cannot wrap. Bytes beyond the stated length
    // are ignored.
    if (length > page.size() - 4)
        return {};
    return CleanSerial(page.substr(4, length));
}

std::string SysfsSerial(const std::string& root, const std::string& disk)
{
    return CleanSerial(ReadSmallFile(Under(BlockFolder(root), disk + "/device/serial")));
}

std::string UdevSerial(const std::string& root, const std::string& disk)
{
    // "dev" holds "<major>:<minor>"; anything else names no record.
    std::string dev = ReadSmallFile(Under(BlockFolder(root), disk + "/dev"));
    while (!dev.empty() && IsBlank(dev.back()))
        dev.pop_back();
    const std::size_t colon = dev.find(':');
    // dev becomes part of a path below, so both halves must be 1 to 10 digits: "8:16" leads to
    // run/udev/data/b8:16, while "../../x" or a second colon is refused.
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 10 &&
            std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (colon == std::string::npos || !digits(std::string_view(dev).substr(0, colon)) ||
        !digits(std::string_view(dev).substr(colon + 1)))
        return {};
    return ParseUdevSerial(ReadSmallFile(Under(root, "run/udev/data/b" + dev)));
}

std::string VpdSerial(const std::string& root, const std::string& disk)
{
    return ParseVpdPage80(ReadSmallFile(Under(BlockFolder(root), disk + "/device/vpd_pg80")));
}

int FirstDiskSerial(const std::string& root, char* out)
{
    const std::vector<std::string> disks = ListDisks(root);
    // Having no disk also goes through CopySerial, so out is cleared on that path too.
    return CopySerial(disks.empty() ? std::string() : SysfsSerial(root, disks.front()), out);
}

int UdevDiskSerial(const std::string& root, char* out)
{
    for (const std::string& disk : ListDisks(root)) {
        const std::string serial = UdevSerial(root, disk);
        if (!serial.empty())
            return CopySerial(serial, out);
    }
    return CopySerial({}, out);
}

int AnyDiskSerial(const std::string& root, char* out)
{
    for (const std::string& disk : ListDisks(root)) {
        // Both sources of one disk are tried before the next disk, so an identification page on
        // sda wins over a driver serial on sdb.
        std::string serial = SysfsSerial(root, disk);
        if (serial.empty())
            serial = VpdSerial(root, disk);
        if (!serial.empty())
            return CopySerial(serial, out);
    }
    return CopySerial({}, out);
}

int IdeDiskSerial(const std::string& root, char* out, const char* tag, int (*volumeText)(char*, const char*))
{
    int n = FirstDiskSerial(root, out);
    if (n == 0)
        n = UdevDiskSerial(root, out);
    // With the first two look-ups empty, this one can still find the driver serial of a later disk
    // or an identification page.
    if (n == 0)
        n = AnyDiskSerial(root, out);
    // volumeText receives out already cleared in its first 24 bytes, and its result is returned
    // unchanged, even 0.
    return n > 0 ? n : volumeText(out, tag);
}

int FormatVolumeText(char* out, std::uint32_t serial, const char* tag, std::uint32_t kib)
{
    // A long tag pushes the size out of the first 24 characters, as it
    // always has; the scratch text holds whatever the tag's length.
    const int n = std::snprintf(nullptr, 0, "%08X%8s%08X", serial, tag ? tag : "", kib);
    // snprintf's count leaves out the NUL, hence the + 1. The floor of 24 keeps the copy below
    // inside the text even if n is negative.
    std::string text(static_cast<std::size_t>(std::max(n, 24)) + 1, '\0');
    // %8s pads on the left but never cuts: "tag" gets five blanks before it, and a 16-character
    // tag fills the text up to its 24th character.
    std::snprintf(text.data(), text.size(), "%08X%8s%08X", serial, tag ? tag : "", kib);
    std::memset(out, 0, 25);
    std::memcpy(out, text.data(), 24);
    return 24;
}

}  // namespace disk_serial
