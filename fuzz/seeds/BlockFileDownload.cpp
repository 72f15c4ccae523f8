// Unpacked sector-block files: the smallest, one worked by hand, one with
// names the writer must refuse, and a larger one of every section.

#include <string>
#include <vector>

#include "Seeds.h"

namespace {

// Low byte first: 600 (0x0258) becomes 58 02. Higher bits are dropped, so v must stay below 65536.
void Put16(std::vector<uint8_t>& out, std::size_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

struct Block {
    std::string name;
    std::vector<uint32_t> ids;
};

// A section is a block count, then for each block the name's length in bytes, the name, the id
// count and the ids. Ids take four bytes, low byte first: 600000 (0x000927C0) becomes C0 27 09 00.
void PutSection(std::vector<uint8_t>& out, const std::vector<Block>& blocks)
{
    Put16(out, blocks.size());
    for (const Block& b : blocks) {
        Put16(out, b.name.size());
        out.insert(out.end(), b.name.begin(), b.name.end());
        Put16(out, b.ids.size());
        for (uint32_t id : b.ids)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    // Three 16-bit block counts of zero, one for each section.
    out.Add("empty-sections", std::vector<uint8_t>(6, 0));
    // Worked by hand: concept "AI" {600000, 1}, no industry, region "上海" {}.
    out.Add("tiny",
        std::vector<uint8_t>{0x01, 0x00, 0x02, 0x00, 'A', 'I', 0x02, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x01, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0xC9, 0xCF, 0xBA, 0xA3, 0x00, 0x00});
    std::vector<uint8_t> refused;
    PutSection(refused, {{"../../x", {1}}, {"a/b", {2}}, {"ok", {3}}});
    // The explicit length 3 keeps the zero byte, where a plain literal would end after the n.
    PutSection(refused, {{"..", {4}}, {std::string("n\0l", 3), {5}}, {"\xB0", {6}}});
    // The second byte of the two-byte name, 0x5C, is also the ASCII backslash.
    PutSection(refused, {{"ok", {7, 8}}, {"\x81\x5C", {9}}});
    out.Add("refused-names", refused);
    std::vector<uint8_t> many;
    // The last block has no ids, so its id count is 0.
    PutSection(many, {{"新能源", {600000, 600001, 600002}}, {"芯片", {600001, 1000001}}, {"军工", {}}});
    PutSection(many, {{"银行", {600000, 601398, 601939, 1000001}}, {"钢铁", {600019}}});
    PutSection(many, {{"北京", {601398, 601939}}, {"上海", {600000, 600019}}, {"广东", {1000001, 1000002}}});
    out.Add("three-sections", many);
}
