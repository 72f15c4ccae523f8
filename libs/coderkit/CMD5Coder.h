#pragma once
// MD5 digests of byte strings, as 16 raw bytes and as lowercase hex text, and
// the step functions of the digest for callers that build their own rounds.
// No state is kept: every function may run on any thread at the same time.

#include "libs/coderkit/CoderkitExport.h"

#include <cstdint>

class CODERKIT_EXPORT CMD5Coder {
public:
    // The 16-byte digest of the length bytes at data into out (16 bytes, no
    // terminator: it is binary). data may be null only when length is 0.
    static void EncodeMD5Raw(const std::uint8_t* data, std::uint32_t length, char* out);
    // The digest as 32 lowercase hex digits and a NUL: out must hold 33
    // bytes, all of which are written.
    static void EncodeMD5(const std::uint8_t* data, std::uint32_t length, char* out);

    // The auxiliary functions of the rounds.
    static std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    static std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    static std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    static std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    // x rotated left by n bits (n taken modulo 32).
    static std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n);
    // a = b + RotateLeft(a + f(b, c, d) + x + t, s) with f = F, G, H or I.
    static void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
        std::uint32_t t);
    static void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
        std::uint32_t t);
    static void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
        std::uint32_t t);
    static void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
        std::uint32_t t);
};
