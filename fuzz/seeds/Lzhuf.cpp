// Packed blocks of a few kinds of text: repeats, a table-like text, bytes
// of every value, and a single byte.

#include <string>
#include <vector>

#include "Seeds.h"
#include "foundation/CCompress.h"

namespace {

std::vector<uint8_t> Pack(const std::string& text)
{
    CCompress c;
    c.input = reinterpret_cast<const uint8_t*>(text.data());
    c.inputLength = static_cast<int32_t>(text.size());
    c.Compress();
    return std::vector<uint8_t>(c.output, c.output + c.outputLength);
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    out.Add("one-byte", Pack("A"));
    out.Add("repeats", Pack(std::string(3000, 'x') + std::string(500, 'y')));
    std::string table;
    for (int i = 0; i < 120; ++i)
        table += "600" + std::to_string(100 + i) + "\tPFYH" + std::to_string(i % 7) + "\t10.52\r\n";
    out.Add("table", Pack(table));
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>((b * 37 + round) & 0xFF));
    out.Add("all-bytes", Pack(all));
}
