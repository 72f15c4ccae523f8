#pragma once
// Where CGetHWInfo finds disk serials, under a root folder that stands for
// "/" so that tests can lay out a fake machine. Internal to coderkit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace disk_serial {

// The disks under root/sys/block: entries with a device/ folder whose
// "removable" file does not say 1, in name order, at most 16.
std::vector<std::string> ListDisks(const std::string& root);

// raw without surrounding blanks, tabs and line ends, when what is left is
// 1 to 20 printable ASCII characters (a longer serial is cut to 20); "" for
// anything else.
std::string CleanSerial(std::string_view raw);

// The value of the line "E:ID_SERIAL_SHORT=" in a device-manager record,
// cleaned; "" when there is none.
std::string ParseUdevSerial(std::string_view record);

// The serial of a unit serial number page (byte 1 the page code 0x80, bytes
// 2 and 3 the big-endian length of what follows), cleaned; "" when the page
// code is wrong or the length runs past the bytes that exist.
std::string ParseVpdPage80(std::string_view page);

// The serial of disk from each source; "" when the source is missing or
// holds no serial.
std::string SysfsSerial(const std::string& root, const std::string& disk);
std::string UdevSerial(const std::string& root, const std::string& disk);
std::string VpdSerial(const std::string& root, const std::string& disk);

// The three look-ups of CGetHWInfo under root: each clears 24 bytes of out,
// copies the serial found and returns its length (0 for none).
int FirstDiskSerial(const std::string& root, char* out);
int UdevDiskSerial(const std::string& root, char* out);
int AnyDiskSerial(const std::string& root, char* out);

// GetIdeDiskSerialNumber under root: the three look-ups above in that order,
// then, when none gives a serial, volumeText(out, tag). Returns the serial's
// length or volumeText's result.
int IdeDiskSerial(const std::string& root, char* out, const char* tag, int (*volumeText)(char*, const char*));

// The volume text: "%08X%8s%08X" of serial, tag and kib, first 24 characters,
// NUL-terminated; out must hold 25 bytes. Returns 24.
int FormatVolumeText(char* out, std::uint32_t serial, const char* tag, std::uint32_t kib);

}  // namespace disk_serial
