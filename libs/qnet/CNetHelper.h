#pragma once
// Byte order helpers for packet bodies. The data-centre link writes every
// number and text in network order (the N_ family); the quote link and the
// model's request bodies use host order, little-endian (the H_ family).
//
// Every operation returns the number of bytes it wrote or consumed, so a
// caller keeps one running offset and adds each result to it:
//
//     int off = 0;
//     off += CNetHelper::N_Int2Mem(buf + off, &id, 4);
//     off += CNetHelper::N_String2Mem(buf + off, name, 2);
//
// Writers trust the caller: the destination must have room for what the
// operation's comment says it writes. Readers trust nothing they read: each
// takes, as its last argument, the number of bytes that may be read at the
// source ("available"; a negative value counts as 0). A reader that would need
// more than that, or that meets a length field it cannot accept, returns
// CNetHelper::kDamaged (-1), reads nothing past the end and leaves its output
// as it was. A reader's non-negative result never exceeds available, so
//
//     int n = CNetHelper::N_Mem2Int(&v, buf + off, 4, len - off);
//     if (n < 0) return false;   // damaged reply
//     off += n;
//
// keeps off within len.
//
// 16-bit length prefixes carry 0..32767 bytes and 32-bit prefixes
// 0..2^31-1: the field is signed on the other side too, so a reader treats a
// 16-bit field of 0x8000 or more, or a 32-bit field of 0x80000000 or more, as
// damage; a writer never produces one (longer texts are cut, see below).
//
// No state is kept: every operation may run on any thread at the same time.

#include "libs/qnet/QnetExport.h"
#include "platform/AnsiString.h"

#include <cstdint>

class QNET_EXPORT CNetHelper {
public:
    // Result of a reader whose input was short or carried a bad length.
    static constexpr int kDamaged = -1;

    // Nothing to set up or tear down; kept so that code holding an instance builds.
    CNetHelper();
    ~CNetHelper();

    // ---- network order (big-endian) ----

    // Writes the value at `value` big-endian at dest. size 8: the 8 bytes in
    // reverse order (a little-endian 64-bit integer or double becomes
    // big-endian); size 4: the uint32_t at value, 4 bytes; any other size: the
    // uint16_t at value, 2 bytes. Returns size as passed, even where that is
    // not the number of bytes written (callers pass only 2, 4 and 8).
    static int N_Int2Mem(char* dest, const void* value, int size);

    // Mirror of N_Int2Mem: size 8 reverses 8 bytes into *value; size 4 stores
    // a uint32_t; any other positive size stores a uint16_t read from 2 bytes.
    // Needs max(size, bytes read) bytes available. Returns size, or kDamaged
    // (value untouched) when fewer bytes are available or size is not positive.
    static int N_Mem2Int(void* value, const char* src, int size, int available);

    // Writes s with a length prefix: lenSize 4 gives a u32 big-endian length,
    // any other value a u16 big-endian length; then the bytes, no terminator.
    // With a 2-byte prefix a text longer than 32767 bytes is cut to its first
    // 32767 bytes. Returns prefix size + bytes written (dest needs that much).
    static int N_String2Mem(char* dest, const AnsiString& s, int lenSize);

    // Reads a text written by N_String2Mem with the same lenSize into s (a
    // length of 0 makes s empty). Returns prefix size + length, or kDamaged
    // with s unchanged when the prefix or the text runs past available or the
    // length field is 0x8000 or more (2-byte) / 0x80000000 or more (4-byte).
    static int N_Mem2String(AnsiString& s, const char* src, int lenSize, int available);

    // ---- host order (little-endian) ----

    // Copies size bytes from value to dest as they lie in memory. Returns
    // size; a negative size copies nothing and returns 0.
    static int H_Int2Mem(char* dest, const void* value, int size);

    // Copies size bytes from src to value. Returns size, or kDamaged (value
    // untouched) when size is negative or more than available.
    static int H_Mem2Int(void* value, const char* src, int size, int available);

    // Writes a u16 little-endian length, then the bytes of s, no terminator.
    // A text longer than 32767 bytes is cut to its first 32767 bytes.
    // Returns 2 + bytes written.
    static int H_String2Mem(char* dest, const AnsiString& s);

    // As above for the first `length` bytes of text; length is clamped to
    // 0..32767 (a negative length writes an empty text). Returns 2 + bytes
    // written.
    static int H_String2Mem(char* dest, const char* text, int length);

    // Reads a text written by H_String2Mem into s (a length of 0 makes s
    // empty). Returns 2 + length, or kDamaged with s unchanged when the text
    // runs past available or the length field is 0x8000 or more.
    static int H_Mem2String(AnsiString& s, const char* src, int available);

    // As above, but copies the text's bytes to dest, which holds destCapacity
    // bytes; no terminator is added. Returns 2 + length, or kDamaged with dest
    // unchanged when the text runs past available, does not fit destCapacity
    // or the length field is 0x8000 or more.
    static int H_Mem2String(char* dest, int destCapacity, const char* src, int available);

    // ---- other ----

    // Parses "%d.%d.%d.%d" into a*2^24 + b*2^16 + c*2^8 + d (modulo 2^32, no
    // range check on the numbers; text after the fourth number is ignored).
    // Returns 0xFFFFFFFF when text is null or does not begin with four dotted
    // numbers.
    static std::uint32_t IPAddresstoLong(const char* text);

    // Sets the four bytes of value to 0xFF, the NaN pattern that marks a
    // value as missing.
    static void SetInvalid(float& value);
};
