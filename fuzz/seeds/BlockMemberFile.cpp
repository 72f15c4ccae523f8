// Member files (mode 0) and block names (mode 1).

#include <string>
#include <vector>

#include "Seeds.h"

void MakeSeeds(SeedWriter& out)
{
    // Three ids whose bytes include 0x0A, 0x0D and 0x1A: 0x1A0D0A00, 600000, 1.
    out.Add("file-three-ids",
        std::vector<uint8_t>{0, 0x00, 0x0A, 0x0D, 0x1A, 0xC0, 0x27, 0x09, 0x00, 0x01, 0x00, 0x00, 0x00});
    out.Add("file-thirteen-bytes", std::vector<uint8_t>(14, 0));
    out.Add("file-empty", std::vector<uint8_t>{0});
    out.Add("name-gbk", std::string("\x01\xD2\xF8\xD0\xD0", 5));
    out.Add("name-trail-5c", std::string("\x01\x81\x5C", 3));
    out.Add("name-climbs", std::string("\x01../../x", 8));
    out.Add("name-dot", std::string("\x01.", 2));
}
