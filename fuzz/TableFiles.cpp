// The downloaded dividend and fundamentals tables as found on disk,
// whatever their bytes. Input: u8 kind (even: dividends "fhspL2.dat", odd:
// fundamentals "jbmL2.dat"), then the file. The table loads the file; the
// events or records of the goods named in the file are looked up and worked
// on as the charts do; the table is saved, and what it saved must load and
// save again to the very same bytes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Goods ids of the first few records of a file in the table frame.
template <class F> void ForFirstIds(const uint8_t* file, size_t size, size_t recordSize, F f)
{
    for (size_t off = 14, n = 0; off + 4 <= size && n < 8; off += recordSize, ++n)
        f(U32(file + off));
}

void Dividends(const std::string& folder, const std::string& other, const uint8_t* file, size_t size)
{
    CFHSPAll table;
    table.Load(folder);
    ForFirstIds(file, size, kFHSPFileRecordSize, [&](uint32_t id) {
        CSortArrayEx<CFHSP> events;
        if (!table.GetGoodsFHSP(id, events))
            return;
        for (int i = 0; i < events.GetSize(); ++i) {
            Check(events[i].goodsId == id);
            if (i > 0)
                Check(events[i - 1].date < events[i].date);
            double a = 0, b = 0;
            for (uint8_t type : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
                CalcFHSPFactor(events[i], type, a, b);
                CalcFHSPHoldingFactor(events[i], type, a, b);
            }
        }
    });
    const int count = table.GetCount();
    Check(table.Save(other));
    const std::string saved = ReadAll(other + CFHSPAll::kFileName);
    CFHSPAll again;
    again.Load(other);
    Check(again.GetCount() == count);
    Check(again.Save(other));
    Check(ReadAll(other + CFHSPAll::kFileName) == saved);
}

void Fundamentals(const std::string& folder, const std::string& other, const uint8_t* file, size_t size)
{
    CJBMAll table;
    table.Load(folder);
    ForFirstIds(file, size, kGoodsJBMImageSize, [&](uint32_t id) {
        CGoodsJBM rec;
        if (!table.Find(id, rec))
            return;
        Check(rec.goodsId == id);
        for (int16_t n = -1; n <= kJBMFieldCount; ++n) {
            GetJBMField(rec, n);
            GetJBMValue(rec, n);
        }
        GetJBMField(rec, 103);
    });
    const int count = table.GetCount();
    Check(table.Save(other));
    const std::string saved = ReadAll(other + CJBMAll::kFileName);
    CJBMAll again;
    again.Load(other);
    Check(again.GetCount() == count);
    Check(again.Save(other));
    Check(ReadAll(other + CJBMAll::kFileName) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzzfiles::Scratch().Path() + "in/L2Data");
    std::filesystem::create_directories(fuzzfiles::Scratch().Path() + "out/L2Data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string folder = fuzzfiles::Scratch().Path() + "in/";
    const std::string other = fuzzfiles::Scratch().Path() + "out/";
    const bool dividends = data[0] % 2 == 0;
    fuzzfiles::WriteWholeFile(folder + (dividends ? CFHSPAll::kFileName : CJBMAll::kFileName), data + 1, size - 1);
    if (dividends)
        Dividends(folder, other, data + 1, size - 1);
    else
        Fundamentals(folder, other, data + 1, size - 1);
    return 0;
}
