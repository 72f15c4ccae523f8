// Bodies written with the writers, with the operation list that reads them
// back in order.

#include <string>
#include <vector>

#include "Seeds.h"
#include "libs/qnet/CNetHelper.h"

namespace {

// One case under construction: every write goes to bytes + used and adds its length to used, while
// ops lists the reads in the same order. The writes of a case must fit in 512 bytes together.
struct Body {
    std::vector<uint8_t> ops;
    char bytes[512] = {};
    int used = 0;
};

// Lays out the op count in one byte, the ops, then only the used bytes. A case can therefore hold
// at most 255 ops.
std::vector<uint8_t> Input(const Body& b)
{
    std::vector<uint8_t> in = {uint8_t(b.ops.size())};
    in.insert(in.end(), b.ops.begin(), b.ops.end());
    in.insert(in.end(), b.bytes, b.bytes + b.used);
    return in;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    {
        Body b;
        uint32_t id = 600000;
        uint16_t count = 3;
        double price = 10.52;
        b.used += CNetHelper::N_Int2Mem(b.bytes + b.used, &id, 4);
        // The low three bits pick the kind of read and the upper five carry its argument: 0 | 1 <<
        // 3 is 8, and 5 | 16 << 3 further down is 133.
        b.ops.push_back(0 | 1 << 3);  // size 4
        b.used += CNetHelper::N_Int2Mem(b.bytes + b.used, &count, 2);
        b.ops.push_back(0 | 0 << 3);  // size 2
        b.used += CNetHelper::N_Int2Mem(b.bytes + b.used, &price, 8);
        b.ops.push_back(0 | 2 << 3);  // size 8
        b.used += CNetHelper::N_String2Mem(b.bytes + b.used, AnsiString("PFYH"), 2);
        b.ops.push_back(1);
        b.used += CNetHelper::N_String2Mem(b.bytes + b.used, AnsiString("data centre"), 4);
        b.ops.push_back(2);
        out.Add("network-order", Input(b));
    }
    {
        Body b;
        int32_t v = -5;
        b.used += CNetHelper::H_Int2Mem(b.bytes + b.used, &v, 4);
        b.ops.push_back(3 | 12 << 3);  // size 4
        b.used += CNetHelper::H_String2Mem(b.bytes + b.used, AnsiString("600000"));
        b.ops.push_back(4);
        b.used += CNetHelper::H_String2Mem(b.bytes + b.used, "short name", 10);
        b.ops.push_back(5 | 16 << 3);  // capacity 16
        const std::string ip = "192.168.1.20";
        // The + 1 takes the terminating zero along: 12 characters give 13 bytes.
        b.used += CNetHelper::H_Int2Mem(b.bytes + b.used, ip.c_str(), int(ip.size()) + 1);
        b.ops.push_back(6);
        // Op 7 is listed without any bytes written for it.
        b.ops.push_back(7);
        out.Add("host-order", Input(b));
    }
}
