// The three model files as a model writes them when it ends: goods of
// several markets with names, quotes and queues, index statistics and a
// sector block.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Seeds.h"
#include "fuzz/FuzzFiles.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/Globalvar.h"

// Fills a model, lets it end, then turns each file it left into a seed. The reading has to stay
// outside the model's block, because the files are written when the model ends.
void MakeSeeds(SeedWriter& out)
{
    const std::string folder = fuzzfiles::Scratch().Path();
    std::filesystem::create_directories(folder + "L2Data");
    std::filesystem::create_directories(folder + "work");
    CGlobalVarSetup s;
    s.programFolder = folder;
    s.workingFolder = folder + "work/";
    {
        CGlobalVar m(s);
        CGoods* g = m.GetOrAddGoods(600000);
        std::memcpy(g->m_ShortName.data(), "PFYH", 4);
        g->m_nPreClose = 10000;
        g->m_nLast = 10523;
        g->m_strEnglishName = "SPDB";
        g->Queues().m_nValue2 = 42;
        m.GetOrAddGoods(1399001)->m_nLast = 12345;
        m.GetOrAddGoods(4000001)->m_nLast = 33000;
        m.GetOrAddGoods(3000005)->m_nPreClose = 880;
        // This is a local copy: the changed fields reach the model only through SetIndexStat
        // below.
        CIndex stat = m.CopyIndexStat(1399305);
        stat.m_nFalling = 9;
        stat.m_Series32[2][240] = 77;
        m.SetIndexStat(1399305, stat);
        CGroup* group = m.GetOrAddGroup(2005);
        group->m_strName = "BANKS";
        group->m_Stats[32] = MakePacked(-5);
        m.GetOrAddGroup(2006)->m_strName = "METALS";
    }
    // The two arrays run in parallel, and the index also becomes the first byte of the seed, so
    // their order must match the numbering the input uses.
    const char* const files[] = {"L2Data/Index3.dat", "L2Data/Goods5.dat", "L2Data/Group2.dat"};
    const char* const names[] = {"index", "goods", "groups"};
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(folder + files[i], std::ios::binary);
        std::string bytes(1, char(i));
        // If a file cannot be opened, nothing is appended and the seed is just its index byte.
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.Add(names[i], bytes);
    }
}
