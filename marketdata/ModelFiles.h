#pragma once
// The model's files below the program folder: L2Data/Index3.dat (the eight
// index statistics blocks), L2Data/Goods5.dat (every listed goods with its
// static data, last quote, book and level-2 queues) and L2Data/Group2.dat
// (the sector blocks). Little-endian; each file is read whole and parsed in
// place, and written as one image that replaces the old file.
//
// Loading stops silently at the first missing byte and keeps what was read;
// a file that cannot be written is left as it was. Nothing is reported.
// The callers (CGlobalVar) hold the named mutex around the goods and index
// files; the functions take the model's guards themselves.

#include <cstdint>
#include <string>

class CBuffer;
class CGlobalVar;
class CIndex;

constexpr uint16_t kGoodsFileVersion = 23;
constexpr uint16_t kGroupFileVersion = 3;
constexpr uint32_t kIndexBlockSize = 6375;

void LoadIndexFile(CGlobalVar& model, const std::string& path);
void SaveIndexFile(CGlobalVar& model, const std::string& path);
void LoadGoodsFile(CGlobalVar& model, const std::string& path);
void SaveGoodsFile(CGlobalVar& model, const std::string& path);
void LoadGroupFile(CGlobalVar& model, const std::string& path);
void SaveGroupFile(CGlobalVar& model, const std::string& path);

// One statistics block of the index file (its first four bytes are written
// as zero and skipped on reading). Read throws int -1 when buf is short and
// then leaves stat as it was.
void WriteIndexBlock(CBuffer& buf, const CIndex& stat);
void ReadIndexBlock(CBuffer& buf, CIndex& stat);
