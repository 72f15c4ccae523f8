#pragma once
// AES in the quote link's counter mode.
//
// Each 16-byte step encrypts the counter block with AES (FIPS-197, 128-, 192-
// or 256-bit key) and XORs the next up to 16 data bytes with it. Between two
// steps of one call the counter goes up by one: bytes 0-7 are a 64-bit
// little-endian number, and when it wraps to zero bytes 8-15 (another
// little-endian number) go up by one. The last step of a call does not
// advance the counter, so the next call, in either direction, starts with
// the counter value the previous call ended on. The server keeps its counter
// the same way, so both sides must code the same bodies in the same order.
//
// On a processor with the AES instructions the counter blocks are made,
// encrypted and XORed in registers, several at a time; elsewhere they are
// encrypted in batches through the library's cipher. Both give the same
// bytes.
//
// No lock inside: the owner (CDataPackCoder) guards it.

#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;

class CAESCoder {
public:
    // Which way the blocks are encrypted: kAuto takes the AES instructions
    // when the processor has them; kLibrary always goes through the
    // library's cipher (tests compare the two).
    enum class Engine { kAuto, kLibrary };

    explicit CAESCoder(Engine engine = Engine::kAuto);
    virtual ~CAESCoder();
    CAESCoder(const CAESCoder&) = delete;
    CAESCoder& operator=(const CAESCoder&) = delete;

    // Sets the key (bits / 8 bytes at key) and the 16-byte counter block.
    // Returns 0. Returns 1 for a length other than 128, 192 or 256 bits, a
    // null argument, or a cipher that cannot be set up; the coder then has no
    // key.
    int SetKey(const uint8_t* key, int bits, const uint8_t counter[16]);

    // Codes count bytes at data in place (encoding and decoding are the same
    // operation). Returns count. Returns 0 when no key is set (data
    // untouched) or the cipher fails (data may be partly coded, the counter
    // stays where it was).
    size_t CtrCrypt(uint8_t* data, size_t count);

    bool IsReady() const { return m_ready != 0; }
    // Key rounds: 10, 12 or 14; 0 without a key.
    int Rounds() const { return m_rounds; }
    // The counter block the next call starts with.
    const uint8_t* Counter() const { return m_counter; }

private:
    size_t CtrCryptLibrary(uint8_t* data, size_t count);

    Engine m_engine;
    evp_cipher_ctx_st* m_ctx = nullptr;  // AES-ECB with the key schedule (library engine)
    // The round keys for the AES instructions, in the standard's byte order;
    // m_rounds + 1 of them are set when m_native.
    alignas(16) uint8_t m_roundKeys[15][16] = {};
    bool m_native = false;
    int m_rounds = 0;
    uint8_t m_counter[16] = {};
    int m_ready = 0;
};
