// The personal asset book as found on disk, whatever its bytes: the whole
// input is data/grzcglq.xml under a program folder of the harness's own.
// Reading never throws; a book that does not load gives no point and zeros;
// a row costs at least 16 bytes of the file (<set a=',,,,,'/>); reading
// again gives the same; and the points are exactly those of the
// comma-joined rows of the chart library, split and counted as six fields.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/TextFunctions.h"
#include "fuzz/FuzzFiles.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "platform/Files.h"

namespace {

using Points = std::vector<CLSSYChartData::ChartData>;

const std::string& BookPath()
{
    static const std::string path = [] {
        const std::string folder = fuzzfiles::Scratch().Path();
        std::filesystem::create_directory(folder + "data");
        SetProgramFolderForTests(folder);
        return folder + "data/grzcglq.xml";
    }();
    return path;
}

bool Same(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].date != b[i].date ||
            std::memcmp(&a[i].value, &b[i].value, sizeof(double)) != 0)
            return false;
    return true;
}

// The rows as the chart library joins them, read the way a joined row reads.
bool JoinedRows(const std::string& path, Points& out)
{
    CStockXml book;
    try {
        if (!book.LoadXML(path.c_str()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    for (const std::string& row : book.GetDataSet("", true, "set")) {
        const std::vector<std::string> f = SplitString(row, ",");
        if (f.size() != 6)
            continue;
        CLSSYChartData::ChartData d;
        d.first = static_cast<uint32_t>(std::strtol(f[1].c_str(), nullptr, 10));
        d.date = static_cast<uint32_t>(std::strtol(f[3].c_str(), nullptr, 10));
        d.value = std::strtod(f[4].c_str(), nullptr);
        out.push_back(d);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = BookPath();
    fuzzfiles::WriteWholeFile(path, data, size);

    CKSVar store;
    double money = -1, total = -1;
    const Points points = store.LoadAssetChart(money, total);
    if (points.size() * 16 > size)
        std::abort();

    double money2 = -2, total2 = -2;
    if (!Same(store.LoadAssetChart(money2, total2), points))
        std::abort();
    if (std::memcmp(&money, &money2, sizeof money) != 0 || std::memcmp(&total, &total2, sizeof total) != 0)
        std::abort();

    Points joined;
    if (!JoinedRows(path, joined)) {
        if (!points.empty() || money != 0 || total != 0 || store.m_nMinDate.load() != 0)
            std::abort();
        return 0;
    }
    if (!Same(points, joined))
        std::abort();
    return 0;
}
