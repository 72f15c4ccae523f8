#pragma once
// A 64-bit block cipher built from the DES tables and round count, but with
// its own bit order: bytes are expanded least significant bit first, the
// key halves rotate towards higher positions, the S-box row and column bits
// and the S-box output bits are taken in the opposite order, and each round
// feeds the first half into the round function. Its results therefore differ
// from DES for the same key and block; EnCode with mode 0 undoes EnCode with
// any other mode under the same key.
//
// Bit arrays hold one bit per byte (0 or 1). No state is kept: every
// function may run on any thread at the same time. Outputs are binary blocks,
// not texts, and carry no terminator.

#include "libs/coderkit/CoderkitExport.h"

#include <cstdint>

class CODERKIT_EXPORT CDESCoder {
public:
    // bits[8*j + k] = bit k (0 = least significant) of bytes[j], for the 8
    // bytes at bytes.
    static void Bit2Byte(std::uint8_t bits[64], const std::uint8_t bytes[8]);
    // The inverse of Bit2Byte: byte j gets bits[8*j + k] as its bit k. Any
    // non-zero entry counts as 1.
    static void Byte2Bit(std::uint8_t bytes[8], const std::uint8_t bits[64]);

    // The sixteen 48-bit round keys of key, round 1 first.
    static void GetKeys(const std::uint8_t key[8], std::uint8_t subkeys[16][48]);

    // The round function's substitution: the eight 6-bit groups of in through
    // the S-boxes, then the P permutation, into out. Each input entry must be
    // 0 or 1.
    static void S_Replace(std::uint8_t out[32], const std::uint8_t in[48]);

    // One block: mode 0 decrypts, any other mode encrypts. out may be the
    // same array as block.
    static void EnCode(const std::uint8_t block[8], const std::uint8_t key[8], std::uint8_t out[8], int mode);

    // EnCode on the 8 bytes at in, the 8 bytes of the result written to out.
    // No chaining and no padding: callers pass whole 8-byte blocks. in and
    // out may overlap.
    static void EnCodeDES(const char* in, const std::uint8_t* key, char* out, int mode);
};
