#pragma once
// The seeded sector blocks of the loopback quote server's code table: the
// block file it serves (file kind 5), the group file that names its blocks,
// and both written into a program folder the way the program keeps them,
// for a demo whose client never downloads the block file itself.

#include <cstdint>
#include <string>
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

// Writes the blocks of SeedBlockFile for the code table of a quote server of
// that seed and goods count into programFolder (GBK, with a trailing "/"):
// each category folder Group/<category>/ is replaced by the member files of
// its blocks, and L2Data/Group2.dat becomes SeedGroupFile when it is
// missing or names no group (a program that ran without it saves it empty);
// one that names groups is the user's and stays. False, with *problem,
// when something cannot be written.
bool WriteSeedBlocks(const std::string& programFolder, uint32_t seed, int goodsCount, std::string* problem);
