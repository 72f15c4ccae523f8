// Replies of every news, strategy and portfolio message, laid out field by
// field: u8 picking the request object, u8 version bit, then the body.

#include <string>
#include <vector>

#include "Seeds.h"
#include "tools/encoders/StoredZip.h"

namespace {

// Builds one reply body in wire order. The constructor writes the leading bytes and each appender
// adds at the end and returns *this, so the order of the chained calls is the order of the fields.
// The closing .b hands over the bytes while the temporary still lives, until the end of the whole
// Add statement.
class Body {
public:
    // pick: the request object (harness order); v101: the skipped u32 first.
    Body(uint8_t pick, bool v101, uint8_t result, const std::string& message)
    {
        b.push_back(pick);
        b.push_back(v101 ? 1 : 0);
        if (v101)
            U32(0);
        b.push_back(result);
        S(message);
    }
    Body& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Body& U16(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Body& U32(uint32_t v)
    {
        // High byte first: 20240102 is 0x0134D6E6 and goes out as 01 34 D6 E6.
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    // A u16 byte count, then the bytes with no terminator: "T1" becomes 00 02 54 31. The count is
    // cut to 16 bits while all bytes are still appended, so a text must stay within 65535 bytes;
    // longer ones belong in S4.
    Body& S(const std::string& s)
    {
        U16(static_cast<uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Body& S4(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // 1.0 as a big-endian double, 10.0 as a big-endian single.
    Body& One() { return U32(0x3FF00000).U32(0); }
    Body& Ten() { return U32(0x41200000); }
    std::vector<uint8_t> b;
};

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const std::string zip = storedzip::AsText(storedzip::Build({{"news1.htm", "<html>1</html>"}}));
    // The u32 of 2 matches the two records that follow, each a u32, a u8 and two texts. Change the
    // number of records and that count must change too.
    out.Add("3101-titles",
        Body(0, true, 1, "ok")
            .U32(7)
            .U32(2)
            .U32(10)
            .U8(1)
            .S("T1")
            .S("2012-03-05 10:20:30")
            .U32(11)
            .U8(0xFF)
            .S("T2")
            .S("2012-03-06")
            .b);
    out.Add("3101-class101", Body(132, true, 1, "").U32(1).U32(1).U32(5).U8(0).S("t").S("2024-01-02").b);
    // The result here is the character '0', byte 0x30, and not the zero byte that 3104-failed and
    // 3105-failed send. The body ends after the message.
    out.Add("3101-failed", Body(0, true, '0', "busy").b);
    // Without the version bit there is no skipped u32, so the body starts 00 00 01 00 00: pick,
    // version, result and an empty message.
    out.Add("3101-version100", Body(0, false, 1, "").U32(1).U32(0).b);
    out.Add("3102-archive",
        Body(1, true, 1, "").U32(1).U8(0).U32(100).S("t").S4("<p>a</p>").S("2024-01-03 15:00").S4(zip).b);
    // Same layout as 3102-archive, but the last field is an empty S4: its four count bytes are
    // still present, all zero.
    out.Add("3102-plain", Body(1, true, 1, "").U32(1).U8(0).U32(100).S("t").S4("c").S("d").S4("").b);
    out.Add(
        "3103-list", Body(2, true, 1, "").U32(2).U32(1).S(" 600000").S("a").S("d").U32(2).S("000001").S("b").S("e").b);
    out.Add("3104-item", Body(3, true, 1, "").U32(1).S("600000").S("t").S("2024-02-02 01:02").S4("body").b);
    out.Add("3104-failed", Body(3, true, 0, "none").b);
    out.Add("3105-day", Body(4, true, 1, "").U32(2).U16(0).S("600000").One().Ten().U16(1).S("999999").One().Ten().b);
    out.Add("3105-failed", Body(4, true, 0, "closed").b);
    out.Add("3106-curve", Body(5, true, 1, "").U32(2).U32(20240102).One().U32(20240103).One().b);
    out.Add("3107-portfolio", Body(6, true, 1, "ok").One().One().U32(1).S("1600000").S("x").One().One().One().One().b);
    out.Add("3107-empty", Body(6, true, 1, "ok").One().One().U32(0).b);
    out.Add("3108-stock", Body(7, true, 1, "").U32(1).U16(1).U32(20240102).One().Ten().b);
    out.Add("3109-search",
        Body(8, true, 1, "").U32(2).U8(0).U32(100).S("k").S("t").S4("c").S("2024-01-02 03:04").S4(zip).b);
    out.Add("3110-dates", Body(9, true, 1, "").U32(2).U32(20240102).U32(20240103).b);
    out.Add(
        "3111-history", Body(10, true, 1, "").One().One().U32(1).U32(88).S("1600000").S("x").One().One().One().One().b);
}
