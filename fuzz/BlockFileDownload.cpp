// The sector-block file of a kind-5 download, once unpacked: the input is the
// file. A file that reads is written out as member files below a private
// folder, as the download does.
// Checks: a file that reads is, written again section by section, the same
// bytes as the input's start; every file written lies in one of the three
// category folders and holds exactly its block's ids; nothing else appears.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "links/CDS_Downloads.h"
#include "marketdata/CGroup.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;

namespace {

void Put16(std::vector<uint8_t>& out, std::size_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

const char* const kCategories[3] = {"概念板块", "行业板块", "地区板块"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BlockFileSections sections;
    if (!ReadBlockFileSections(data, size, &sections)) {
        for (const auto& s : sections)
            if (!s.empty())
                std::abort();
        return 0;
    }
    std::vector<uint8_t> again;
    std::size_t blocks = 0;
    for (const auto& s : sections) {
        Put16(again, s.size());
        for (const BlockFileEntry& e : s) {
            Put16(again, e.name.size());
            again.insert(again.end(), e.name.begin(), e.name.end());
            Put16(again, e.ids.size());
            for (uint32_t id : e.ids)
                for (int i = 0; i < 4; ++i)
                    again.push_back(static_cast<uint8_t>(id >> (8 * i)));
        }
        blocks += s.size();
    }
    if (again.size() > size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    // Writing is the slow part; a few dozen files tell as much as thousands.
    if (blocks > 48)
        return 0;

    const std::string root = fuzzfiles::Scratch().Path() + "program/";
    std::error_code ec;
    fs::remove_all(root, ec);
    CreateFolders(root);
    std::vector<std::string> problems;
    const int written = WriteBlockFiles(root, sections, &problems);

    // What each category folder should hold: the last block of each safe name.
    std::map<std::string, const BlockFileEntry*> expected;
    for (int i = 0; i < 3; ++i)
        for (const BlockFileEntry& e : sections[static_cast<std::size_t>(i)])
            if (CGroup::IsSafeBlockName(e.name))
                expected[std::string("Group/") + kCategories[i] + "/" + e.name + ".BLK"] = &e;
    std::size_t found = 0;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (f.is_directory())
            continue;
        // Names are UTF-8 on disk and GBK in the program.
        const std::string rel = Utf8ToGbk(fs::relative(f.path(), root).generic_string());
        const auto it = expected.find(rel);
        if (it == expected.end())
            std::abort();
        std::string bytes;
        std::vector<uint32_t> ids;
        if (!ReadWholeFile(root + rel, bytes))
            std::abort();
        CGroup::ParseMemberFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &ids);
        if (ids != it->second->ids)
            std::abort();
        ++found;
    }
    if (found != expected.size() || written < static_cast<int>(found))
        std::abort();
    return 0;
}
