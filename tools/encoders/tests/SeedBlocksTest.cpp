// The seeded sector blocks written into a program folder, read back the way
// the program reads them (the group file, then each group's member file):
// every block of the quote server's block file has a named group with the
// same members, a share's industry group is the one named for its industry,
// a user's group file stays, and a folder that cannot hold the files fails
// with a problem instead of a half-seeded folder reported as done.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "links/DownloadChunks.h"
#include "marketdata/CGroup.h"
#include "marketdata/ModelFiles.h"
#include "platform/Files.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/CodeTableGen.h"
#include "tools/encoders/SeedBlocks.h"
#include "tools/encoders/SeedUniverse.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeed = 1;
constexpr int kGoods = 400;

// A program folder whose path holds a blank and Chinese, as a user's may:
// GBK for the program's functions, UTF-8 for std::filesystem.
struct ProgramFolder {
    TestFolder base;
    std::string system = base.Path() + "程序 目录/";
    std::string gbk;
    ProgramFolder()
    {
        fs::create_directories(system + "L2Data");
        gbk = PathFromSystem(system).value_or("");
    }
};

std::map<uint32_t, std::unique_ptr<CGroup>> LoadGroups(const std::string& gbkFolder)
{
    std::map<uint32_t, std::unique_ptr<CGroup>> groups;
    LoadGroupFile(gbkFolder + "L2Data/Group2.dat", [&groups](uint32_t id) {
        auto& g = groups[id];
        g = std::make_unique<CGroup>(id);
        return g.get();
    });
    const CGroupGoodsTable none{[](uint32_t) -> CGoods* { return nullptr; }, [](const auto&) {}};
    for (auto& [id, g] : groups)
        g->ReadBlockFile(gbkFolder, none);
    return groups;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(WriteSeedBlocks, TheProgramReadsTheServersBlocksWithTheirNames)
{
    ProgramFolder folder;
    ASSERT_FALSE(folder.gbk.empty());
    std::string problem;
    ASSERT_TRUE(WriteSeedBlocks(folder.gbk, kSeed, kGoods, &problem)) << problem;
    const auto groups = LoadGroups(folder.gbk);

    // What the server of the same seed and table serves as the block file.
    const std::vector<uint8_t> file = SeedBlockFile(kSeed, SeedCodeTable(kSeed, kGoods));
    BlockFileSections sections;
    ASSERT_TRUE(ReadBlockFileSections(file.data(), file.size(), &sections));
    const char* const categories[] = {kConceptCategory, kIndustryCategory, kRegionCategory};
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < sections.size(); ++i)
        for (const BlockFileEntry& block : sections[i]) {
            ++blocks;
            const auto named = std::find_if(
                groups.begin(), groups.end(), [&](const auto& g) { return g.second->m_strName == block.name.c_str(); });
            ASSERT_NE(named, groups.end()) << block.name;
            EXPECT_EQ(named->second->m_strCategory, categories[i]) << block.name;
            EXPECT_EQ(named->second->m_MemberIds, block.ids) << block.name;
        }
    EXPECT_EQ(groups.size(), blocks);

    // Each share of the table is a member of the industry group of its own
    // industry's name, which the asset manager's industry pie shows.
    const CSeedUniverse universe(kSeed, kGoods);
    int shares = 0;
    for (const CSeedGoods& g : universe.Goods()) {
        if (g.industry.empty())
            continue;
        ++shares;
        int industries = 0;
        for (const auto& [id, group] : groups)
            if (group->m_strCategory == kIndustryCategory && group->Contains(g.id)) {
                ++industries;
                EXPECT_EQ(group->m_strName, g.industry.c_str()) << g.id;
            }
        EXPECT_EQ(industries, 1) << g.id;
    }
    EXPECT_GT(shares, 20);
}

TEST(WriteSeedBlocks, TheGroupFileIsSeededWhenMissingOrEmptyAndKeptWhenItNamesGroups)
{
    // A group file saved by a program that had no groups: version 3, none.
    const std::string empty("\x03\x00\x00\x00\x00\x00", 6);
    // One of the user's own: version 3, group 2001 named "自选" (GBK) with
    // zero statistics.
    std::string mine("\x03\x00\x01\x00\x00\x00\xd1\x07\x00\x00\x04\x00", 12);
    mine += "\xd7\xd4\xd1\xa1";
    mine += std::string(33 * 4, '\0');
    const std::vector<uint8_t> seeded = SeedGroupFile();
    const std::string seededText(seeded.begin(), seeded.end());
    struct Case {
        const char* name;
        bool present;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"missing", false, "", seededText},
        {"saved empty", true, empty, seededText},
        {"the user's", true, mine, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        if (c.present)
            std::ofstream(folder.system + "L2Data/Group2.dat", std::ios::binary) << c.before;
        std::string problem;
        ASSERT_TRUE(WriteSeedBlocks(folder.gbk, kSeed, kGoods, &problem)) << problem;
        EXPECT_EQ(FileText(folder.system + "L2Data/Group2.dat"), c.after);
    }
}

TEST(WriteSeedBlocks, ACategoryFolderIsReplacedWhole)
{
    ProgramFolder folder;
    const std::string stale = folder.system + "Group/行业板块/旧板块.BLK";
    fs::create_directories(folder.system + "Group/行业板块");
    std::ofstream(stale, std::ios::binary) << "\x01\x00\x00\x00";
    std::string problem;
    ASSERT_TRUE(WriteSeedBlocks(folder.gbk, kSeed, kGoods, &problem)) << problem;
    EXPECT_FALSE(fs::exists(stale));
    // Names are GBK in the program and UTF-8 on disk.
    EXPECT_TRUE(fs::exists(
        folder.system + "Group/行业板块/" + PathToSystem(CSeedUniverse::Industries().front()).value_or("?") + ".BLK"));
}

TEST(WriteSeedBlocks, AFolderThatCannotHoldTheFilesFailsWithAProblem)
{
    struct Case {
        const char* name;
        const char* file;  // a plain file where a folder must go
    };
    const Case cases[] = {
        {"Group is a file", "Group"},
        {"L2Data is a file", "L2Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        fs::remove_all(folder.system + c.file);
        std::ofstream(folder.system + c.file) << "x";
        std::string problem;
        EXPECT_FALSE(WriteSeedBlocks(folder.gbk, kSeed, kGoods, &problem));
        EXPECT_FALSE(problem.empty());
    }
}
