// Member files and their names as the block reader meets them. Input: u8
// mode, then the rest. Mode even: the rest is a member file, read through a
// group of a model (ReadBlockFile). Mode odd: the rest is a block name from
// the server or the group file.
// Checks: a member file gives its ids exactly when its size is a non-zero
// multiple of 4 within the limit, and they are its words in order; a name
// that is accepted yields a path of one file directly inside its category
// folder, and writing it creates exactly that file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "marketdata/CGroup.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

CGlobalVar& Model()
{
    static CGlobalVar* model = [] {
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = fuzzfiles::Scratch().Path();
        auto* m = new CGlobalVar(setup);
        for (uint32_t id : {0u, 1u, 600000u, 0x0A0D1A00u % 256000000u})
            m->GetOrAddGoods(id);
        return m;
    }();
    return *model;
}

void MemberFile(const uint8_t* data, size_t size)
{
    CGlobalVar& m = Model();
    static CGroup* group = [&] {
        CGroup* g = m.GetOrAddGroup(2001);
        g->m_strName = "fuzz";
        return g;
    }();
    const std::string path = CGroup::BlockFilePath(m.GetProgramFolder(), group->m_strCategory, group->m_strName);
    CreateFolders(fs::path(path).parent_path().string());
    // The model names the file in GBK; on disk it is UTF-8.
    fuzzfiles::WriteWholeFile(GbkToUtf8(path), data, size);
    group->ReadBlockFile(m.GetProgramFolder(),
        {[&m](uint32_t id) { return m.FindGoods(id); },
            [&m](const std::function<void(CGoods&)>& f) { m.ForEachGoods(f); }});
    const bool whole = size > 0 && size % 4 == 0 && size / 4 <= kMaxBlockMembers;
    if (group->m_MemberIds.size() != (whole ? size / 4 : 0))
        std::abort();
    std::size_t found = 0;
    for (std::size_t i = 0; i < group->m_MemberIds.size(); ++i) {
        const uint8_t* p = data + 4 * i;
        const uint32_t id = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (group->m_MemberIds[i] != id)
            std::abort();
        found += m.FindGoods(id) ? 1 : 0;
    }
    if (group->m_Members.size() > found)
        std::abort();
}

void Name(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string root = fuzzfiles::Scratch().Path() + "names/";
    const std::string path = CGroup::BlockFilePath(root, "概念板块", name);
    if (!CGroup::IsSafeBlockName(name)) {
        if (!path.empty() || CGroup::WriteBlockFile(root, "概念板块", name, {1}) != 0)
            std::abort();
        return;
    }
    const fs::path folder = fs::path(root + "Group/概念板块");
    if (fs::path(path).lexically_normal().parent_path() != folder.lexically_normal())
        std::abort();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (CGroup::WriteBlockFile(root, "概念板块", name, {1, 2}) != 1)
        std::abort();
    int files = 0;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (f.is_directory())
            continue;
        if (f.path() != fs::path(GbkToUtf8(path)))
            std::abort();
        ++files;
    }
    if (files != 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        MemberFile(data + 1, size - 1);
    else
        Name(data + 1, size - 1);
    return 0;
}
