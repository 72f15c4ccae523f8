// Streams of values written with the bit writer, each with the operation
// list that reads them back with the same tables.

#include <string>
#include <vector>

#include "Seeds.h"
#include "marketdata/CodeTables.h"
#include "tools/encoders/CBitWriter.h"

void MakeSeeds(SeedWriter& out)
{
    struct Item {
        int table;  // index into the harness's table list
        uint32_t value;
    };
    const CCodeEntry* tables[] = {QuoteCodes01, QuoteCodes02, QuoteCodes03, QuoteCodes05, QuoteCodes10, QuoteCodes14,
        BarCodes04, BarCodes13, BarCodes14};
    const int32_t counts[] = {QuoteCodes01Count, QuoteCodes02Count, QuoteCodes03Count, QuoteCodes05Count,
        QuoteCodes10Count, QuoteCodes14Count, BarCodes04Count, BarCodes13Count, BarCodes14Count};
    const int indexes[] = {0, 1, 2, 4, 9, 13, 21, 30, 31};
    const std::vector<std::vector<Item>> runs = {
        {{0, 3}, {1, 5}, {1, uint32_t(-7)}, {2, 120}, {3, 1500}},
        {{4, 123456789}, {5, 999999}, {6, uint32_t(-300)}, {7, 12}, {8, 40}},
        {{1, 100000}, {3, 0}, {4, 0}, {6, 65535}, {2, 1}},
    };
    int n = 0;
    for (const std::vector<Item>& run : runs) {
        CBitWriter w;
        std::vector<uint8_t> ops;
        for (const Item& item : run) {
            w.WriteCode(item.value, tables[item.table], counts[item.table]);
            ops.push_back(uint8_t(indexes[item.table] << 3 | 2));  // ReadCode with that table
        }
        w.WriteBits(0x2A5, 10);
        ops.push_back(uint8_t(10 << 2 | 1));  // 10 raw bits
        const std::vector<uint8_t>& bytes = w.Finish();
        std::vector<uint8_t> in = {uint8_t(ops.size())};
        in.insert(in.end(), ops.begin(), ops.end());
        in.insert(in.end(), bytes.begin(), bytes.end());
        out.Add("codes-" + std::to_string(++n), in);
    }
}
