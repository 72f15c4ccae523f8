#pragma once
// RSA public-key engine of the two server links.
//
// Holds one public key and performs the two operations the links need:
// PKCS#1 v1.5 type-2 encryption of a short message (the quote-link login
// body, the data-centre request envelope), and the public-key operation
// followed by the type-1 padding check, which recovers a message the server
// produced with its private key. The server mirrors the lax type-1 check
// below (any non-zero padding bytes, any padding length), so it stays lax.
//
// Order of use: SetKeyBits, SetKeyPart for N (0) and E (1), CheckKey(1),
// then any number of PublicEncrypt / PublicDecrypt calls.
//
// Threads: set-up from one thread. Afterwards the key is only read and each
// operation works on its own temporaries, so PublicOperation, PublicEncrypt
// and PublicDecrypt may run concurrently from any threads.

#include <cstddef>
#include <cstdint>

struct bignum_st;

class CRSACoderPub {
public:
    // Result codes of the engine.
    static constexpr int kPublicFailed = 800;   // public operation: lengths or input range
    static constexpr int kKeyInvalid = 864;     // key check
    static constexpr int kEncryptFailed = 896;  // PublicEncrypt
    static constexpr int kDecryptFailed = 928;  // PublicDecrypt

    CRSACoderPub();
    virtual ~CRSACoderPub();
    CRSACoderPub(const CRSACoderPub&) = delete;
    CRSACoderPub& operator=(const CRSACoderPub&) = delete;

    // Clears every key part, makes the key unusable until the next CheckKey,
    // and sets the key length to bits / 8 bytes. Returns 0.
    int SetKeyBits(unsigned bits);

    // Loads length bytes, least significant byte first, as part index: 0 N,
    // 1 E, 2 D, 3 P, 4 Q, 5 DP, 6 DQ, 7 QP (only N and E are ever used).
    // Makes the key unusable until the next CheckKey. Returns 0, -1 for
    // another index or a null bytes with a nonzero length, 1 when memory
    // runs out.
    int SetKeyPart(int index, const uint8_t* bytes, size_t length);

    // With mode 1 validates N and E (ValidatePublicKey) and makes the key
    // usable. Returns 0, or -1 (key stays unusable) for another mode or a
    // key that fails validation.
    int CheckKey(uint8_t mode);

    // 0 when N and E are loaded, both odd, N has 128 to 4096 significant
    // bits and E 2 to 64; kKeyInvalid otherwise.
    int ValidatePublicKey() const;

    // Y = X^E mod N with X and Y big-endian in exactly KeyLength() bytes
    // each (out may equal in). Returns 0, or kPublicFailed when a length is
    // not KeyLength() or X is not below N (kPublicFailed or-ed with 0x10 when
    // the arithmetic itself fails). Does not look at IsReady.
    int PublicOperation(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen) const;

    // Pads message (n bytes) as 00 02 <non-zero random bytes> 00 <message>
    // into out and encrypts it in place. The padding comes from the system's
    // random source. Returns 0; -1 before a successful CheckKey;
    // kEncryptFailed when outLen is not KeyLength(), n + 11 exceeds outLen,
    // the random source fails, or the public operation fails (out is then
    // meaningless).
    int PublicEncrypt(const uint8_t* message, size_t n, uint8_t* out, size_t outLen) const;

    // Recovers the message of a block the server made with its private key:
    // public operation, then 00 01, non-zero padding, 00, message. On entry
    // *outLen is the capacity of out; on success it becomes the message
    // length and 0 is returned. Returns -1 before a successful CheckKey;
    // kDecryptFailed (out and *outLen untouched) when n is not KeyLength() or
    // lies outside 48..512, the operation fails, the padding is malformed, or
    // the message exceeds the capacity.
    int PublicDecrypt(const uint8_t* block, size_t n, uint8_t* out, size_t* outLen) const;

    // Key length in bytes (bits / 8 of SetKeyBits).
    int KeyLength() const { return m_len; }
    bool IsReady() const { return m_ready != 0; }

private:
    void ClearParts();

    uint8_t m_ready = 0;
    int m_len = 0;
    // N, E, D, P, Q, DP, DQ, QP; null until loaded. Cleared before freeing.
    bignum_st* m_parts[8] = {};
};
