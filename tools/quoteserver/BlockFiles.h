#pragma once
// The loopback quote server's sector-block file (file kind 5): a seeded set
// of concept, industry and region blocks whose members are goods of the
// server's code table.

#include <cstdint>
#include <vector>

// The unpacked file, little-endian: three sections (concept, industry,
// region blocks), each a u16 block count, then per block a u16 name length,
// the GBK name, a u16 member count and the u32 member ids. Members are drawn
// from the Shanghai and Shenzhen goods of codeTableRecords (12-byte records,
// as SeedCodeTable makes them); every such goods lies in one industry block
// (that of its industry in the seed's universe) and one region block and in
// up to two concept blocks. The industry blocks are named and ordered as
// CSeedUniverse::Industries. Blocks may be empty when
// the table holds few goods.
std::vector<uint8_t> SeedBlockFile(uint32_t seed, const std::vector<uint8_t>& codeTableRecords);

// SeedBlockFile packed as the download carries it; empty without a table.
std::vector<uint8_t> SeedPackedBlockFile(uint32_t seed, const std::vector<uint8_t>& codeTableRecords);

// The model's group file (L2Data/Group2.dat, version 3) that names the
// blocks of SeedBlockFile: concept blocks 1001, 1002, ..., industry blocks
// 2001, ... and region blocks 3001, ..., in the file's order, statistics
// zero. The program's goods learn their industry from the block files only
// through groups of these names, and groups come only from this file.
std::vector<uint8_t> SeedGroupFile();
