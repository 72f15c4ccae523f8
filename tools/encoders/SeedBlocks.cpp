/*
 * Derives sector blocks from a seed and a code table, and emits them as a block file, as a packed
 * download, or as files in a program folder. One function assigns the shares to concept, industry
 * and region blocks, and both the block file and the folder writer use it, so equal seeds and
 * tables give equal blocks. The group file carries only ids and names, built from the same name
 * lists in the same section order. Integers here are written little-endian.
 */
#include "tools/encoders/SeedBlocks.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>

#include "marketdata/CGroup.h"
#include "marketdata/ModelFiles.h"
#include "platform/Files.h"
#include "tools/encoders/CodeTableGen.h"
#include "tools/encoders/SeedUniverse.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The number of names takes part in the random draws and their position gives the group ids, so
// adding or moving one changes the seeded blocks or their numbering.
const char* const kConcepts[] = {"新能源", "芯片", "人工智能", "军工", "医药", "稀土永磁"};
const char* const kRegions[] = {"北京", "上海", "广东", "浙江", "江苏"};

// names and members run in parallel: members[i] holds the goods of names[i]. Lengths and counts
// are u16, so each must stay below 65536.
void PutSection(
    std::vector<uint8_t>& out, const std::vector<std::string>& names, const std::vector<std::vector<uint32_t>>& members)
{
    Put16(out, static_cast<uint16_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        Put16(out, static_cast<uint16_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        Put16(out, static_cast<uint16_t>(members[i].size()));
        for (uint32_t id : members[i])
            Put32(out, id);
    }
}

// The blocks of one category: names, and the member ids of each.
struct SeedSection {
    std::vector<std::string> names;
    std::vector<std::vector<uint32_t>> members;
};

// The concept, industry and region sections of the block file.
std::array<SeedSection, 3> SeedSections(uint32_t seed, const std::vector<uint8_t>& codeTableRecords)
{
    // mt19937 gives the same numbers with every standard library, and the product wraps at 32
    // bits. Each draw below moves the later ones, so adding or reordering a draw changes the
    // blocks of all goods that follow.
    std::mt19937 rng(seed * 7919u + 5u);
    const std::vector<std::string>& industries = CSeedUniverse::Industries();
    // The table's goods are those of the universe of its size: a share's
    // industry block is the one of its industry.
    const CSeedUniverse universe(seed, static_cast<int>(codeTableRecords.size() / 12));
    std::vector<std::vector<uint32_t>> concepts(std::size(kConcepts)), industry(industries.size()),
        region(std::size(kRegions));
    // A trailing piece shorter than 12 bytes is ignored.
    for (std::size_t off = 0; off + 12 <= codeTableRecords.size(); off += 12) {
        const uint32_t id = static_cast<uint32_t>(codeTableRecords[off]) |
            static_cast<uint32_t>(codeTableRecords[off + 1]) << 8 |
            static_cast<uint32_t>(codeTableRecords[off + 2]) << 16 |
            static_cast<uint32_t>(codeTableRecords[off + 3]) << 24;
        const uint32_t code = id % 1000000;
        // The id is a market number times 1000000 plus the code: 1300750 gives market 1 and code
        // 300750, a share, while 1399001 gives code 399001 and is skipped.
        const bool share = (id / 1000000 == 0 && code >= 600000 && code < 700000) ||
            (id / 1000000 == 1 && (code < 4000 || (code >= 300001 && code < 301000)));
        if (!share)
            continue;
        const CSeedGoods* g = universe.Find(id);
        const auto named = g ? std::find(industries.begin(), industries.end(), g->industry) : industries.end();
        // The random industry is drawn only when the universe lacks the goods or its industry is
        // not in the list.
        industry[named != industries.end() ? static_cast<std::size_t>(named - industries.begin())
                                           : rng() % industry.size()]
            .push_back(id);
        region[rng() % region.size()].push_back(id);
        const std::size_t first = rng() % concepts.size();
        concepts[first].push_back(id);
        const std::size_t second = rng() % concepts.size();
        // The coin is drawn only when the two concepts differ. With six concepts a share gets a
        // second one in about 5 of 12 cases (5/6 times 1/2).
        if (second != first && rng() % 2 == 0)
            concepts[second].push_back(id);
    }
    return {SeedSection{{std::begin(kConcepts), std::end(kConcepts)}, std::move(concepts)},
        SeedSection{industries, std::move(industry)},
        SeedSection{{std::begin(kRegions), std::end(kRegions)}, std::move(region)}};
}

}  // namespace

std::vector<uint8_t> SeedBlockFile(uint32_t seed, const std::vector<uint8_t>& codeTableRecords)
{
    std::vector<uint8_t> out;
    for (const SeedSection& section : SeedSections(seed, codeTableRecords))
        PutSection(out, section.names, section.members);
    return out;
}

std::vector<uint8_t> SeedPackedBlockFile(uint32_t seed, const std::vector<uint8_t>& codeTableRecords)
{
    // Without this check an empty table would still give a packed file, one of named blocks
    // without members.
    if (codeTableRecords.empty())
        return {};
    return PackBlock(SeedBlockFile(seed, codeTableRecords));
}

std::vector<uint8_t> SeedGroupFile()
{
    const std::vector<std::string> concepts(std::begin(kConcepts), std::end(kConcepts));
    const std::vector<std::string> regions(std::begin(kRegions), std::end(kRegions));
    // The same order as the sections of the block file; the index sets the thousands of the ids
    // below.
    const std::vector<std::string>* sections[] = {&concepts, &CSeedUniverse::Industries(), &regions};
    constexpr std::size_t kStatisticsBytes = 33 * 4;
    std::vector<uint8_t> out;
    Put16(out, 3);
    // The count covers the groups of all three sections, so it must equal the number of entries
    // the loops write.
    Put32(out, static_cast<uint32_t>(concepts.size() + CSeedUniverse::Industries().size() + regions.size()));
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        const std::vector<std::string>& names = *sections[i];
        for (std::size_t b = 0; b < names.size(); ++b) {
            // The first industry has i = 1 and b = 0, which gives 2001. More than 1000 names in a
            // section would run into the ids of the next.
            Put32(out, static_cast<uint32_t>((i + 1) * 1000 + b + 1));
            Put16(out, static_cast<uint16_t>(names[b].size()));
            out.insert(out.end(), names[b].begin(), names[b].end());
            out.insert(out.end(), kStatisticsBytes, 0);
        }
    }
    return out;
}

bool WriteSeedBlocks(const std::string& programFolder, uint32_t seed, int goodsCount, std::string* problem)
{
    // Parallel to the sections array: concept, industry, region.
    const char* const categories[] = {kConceptCategory, kIndustryCategory, kRegionCategory};
    const std::array<SeedSection, 3> sections = SeedSections(seed, SeedCodeTable(seed, goodsCount));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Replaced whole, as the download replaces it: no block of an
        // earlier seed or table is left behind.
        if (!CGroup::DeleteCategoryFolder(programFolder, categories[i])) {
            *problem = std::string(categories[i]) + ": the folder cannot be deleted";
            return false;
        }
        for (std::size_t b = 0; b < sections[i].names.size(); ++b) {
            // The first failure ends the work; categories already replaced stay replaced.
            if (!CGroup::WriteBlockFile(programFolder, categories[i], sections[i].names[b], sections[i].members[b])) {
                *problem = std::string(categories[i]) + "/" + sections[i].names[b] + ".BLK cannot be written";
                return false;
            }
        }
    }
    const std::string groupFile = programFolder + "L2Data/Group2.dat";
    std::vector<std::unique_ptr<CGroup>> named;
    // The loader asks for a group per id and gets a raw pointer, while the vector owns the object.
    // Growing the vector moves only the unique_ptrs, so earlier pointers stay valid. Only whether
    // a group was made matters afterwards.
    LoadGroupFile(groupFile, [&named](uint32_t id) { return named.emplace_back(std::make_unique<CGroup>(id)).get(); });
    if (!named.empty())
        return true;
    const std::vector<uint8_t> bytes = SeedGroupFile();
    // The folder has to exist before the file can be written into it.
    if (!CreateFolders(programFolder + "L2Data") ||
        !WriteFileAtomically(groupFile, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        *problem = groupFile + " cannot be written";
        return false;
    }
    return true;
}
