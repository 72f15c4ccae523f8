// The readers of the device-manager record and the unit serial number page,
// on any bytes: a serial is empty or 1 to 20 printable ASCII characters. The
// readers are internal to coderkit, so the harness links their object.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/coderkit/DiskSerial.h"

namespace {

bool WellFormed(const std::string& serial)
{
    if (serial.size() > 20)
        return false;
    for (char c : serial)
        if (c < 0x20 || c > 0x7E)
            return false;
    return serial.empty() || (serial.front() != ' ' && serial.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!WellFormed(disk_serial::ParseVpdPage80(bytes)) || !WellFormed(disk_serial::ParseUdevSerial(bytes)) ||
        !WellFormed(disk_serial::CleanSerial(bytes)))
        std::abort();
    return 0;
}
