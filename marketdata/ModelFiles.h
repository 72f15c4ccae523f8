#pragma once
// The model's files below the program folder: L2Data/Index3.dat (the eight
// index statistics blocks), L2Data/Goods5.dat (every listed goods with its
// static data, last quote, book and level-2 queues) and L2Data/Group2.dat
// (the sector blocks). Little-endian; each file is read whole and parsed in
// place, and written as one image that replaces the old file.
//
// Loading stops silently at the first missing byte and keeps what was read.
// Saving writes a temporary file and renames it over the old one, so a crash
// leaves the old file or the new one whole; a file that cannot be written is
// left as it was, the save returns false and a log notice says so.
// The functions know nothing of the model: they reach its tables through the
// callbacks the caller (CGlobalVar) passes, which take the model's guards.
// The caller holds the named mutex around the goods and index files.

#include <cstdint>
#include <functional>
#include <string>

class CBuffer;
class CGoods;
class CGroup;
class CIndex;

constexpr uint16_t kGoodsFileVersion = 23;
constexpr uint16_t kGroupFileVersion = 3;
constexpr uint32_t kIndexBlockSize = 6375;

// The index file: store receives each block read, in kIndexStatIds order;
// copy gives the block of an id to write.
void LoadIndexFile(const std::string& path, const std::function<void(uint32_t id, const CIndex& block)>& store);
bool SaveIndexFile(const std::string& path, const std::function<CIndex(uint32_t id)>& copy);
// The goods file: getOrAdd gives the goods of a record's id (null stops the
// load); forEach calls its argument for every goods in id order, and only
// listed goods with a code other than 0 are written. A record whose id
// getOrAdd cannot hold (null) is read and dropped, and loading goes on.
void LoadGoodsFile(const std::string& path, const std::function<CGoods*(uint32_t id)>& getOrAdd);
bool SaveGoodsFile(
    const std::string& path, const std::function<void(const std::function<void(const CGoods&)>&)>& forEach);
// The group file, the same way (a null group stops the load).
void LoadGroupFile(const std::string& path, const std::function<CGroup*(uint32_t id)>& getOrAdd);
bool SaveGroupFile(
    const std::string& path, const std::function<void(const std::function<void(const CGroup&)>&)>& forEach);

// One statistics block of the index file (its first four bytes are written
// as zero and skipped on reading). Read returns false when buf holds less
// than a whole block and then leaves stat and buf as they were; a value
// count above 10 reads as 10.
void WriteIndexBlock(CBuffer& buf, const CIndex& stat);
bool ReadIndexBlock(CBuffer& buf, CIndex& stat);
