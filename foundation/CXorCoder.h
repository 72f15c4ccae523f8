#pragma once
// Repeating-key XOR of the quote link.
//
// Byte j of a call's data is XORed with key byte (count mod keyLen + j) mod
// keyLen, count being that call's length: the key position depends on the
// length of the data, never on earlier calls, so the server can code each
// body on its own.
//
// No lock inside: the owner (CDataPackCoder) guards it.

#include <cstddef>
#include <cstdint>
#include <vector>

class CXorCoder {
public:
    // Replaces the key with a copy of length bytes at key. Returns 0, or -1
    // (old key kept) for a null key or a length outside 1 .. 65536.
    int SetKey(const uint8_t* key, int length);

    // Codes count bytes at data in place. Returns count, or 0 (data
    // untouched) when no key is set.
    size_t Crypt(uint8_t* data, size_t count) const;

    bool HasKey() const { return !m_key.empty(); }

private:
    std::vector<uint8_t> m_key;
};
