/*
 * Runs RSA public-key operations on OpenSSL big numbers. The set-up calls store key parts and drop
 * the ready flag, which only a successful CheckKey raises again. PublicEncrypt builds a padded
 * block and PublicDecrypt takes one apart, and both pass through PublicOperation, which works on
 * exactly m_len bytes.
 */
#include "foundation/CRSACoderPub.h"

#include "platform/Random.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BnClearFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnClearFree>;

// Or-ed into kPublicFailed, whose bit 0x10 is clear, so an arithmetic failure reads as 816 rather
// than 800.
constexpr int kArithmeticFailure = 0x10;

// Fills p with n random bytes from the system, none of them zero.
bool FillNonZeroRandom(uint8_t* p, size_t n)
{
    if (!FillRandomBytes(p, n))
        return false;
    // The receiver takes the first zero byte after the type as the end of the padding, so a zero
    // drawn here would cut the padding short. Only the zero bytes are drawn again.
    for (size_t i = 0; i < n; ++i) {
        while (p[i] == 0) {
            if (!FillRandomBytes(&p[i], 1))
                return false;
        }
    }
    return true;
}

}  // namespace

CRSACoderPub::CRSACoderPub() = default;

CRSACoderPub::~CRSACoderPub() { ClearParts(); }

void CRSACoderPub::ClearParts()
{
    for (auto*& part : m_parts) {
        BN_clear_free(part);
        // Nulling the slot lets SetKeyBits and the destructor both call this without freeing a
        // part twice.
        part = nullptr;
    }
}

int CRSACoderPub::SetKeyBits(unsigned bits)
{
    ClearParts();
    m_ready = 0;
    // The division drops a remainder: 1024 bits give 128 bytes, 1023 give 127.
    m_len = static_cast<int>(bits / 8);
    return 0;
}

int CRSACoderPub::SetKeyPart(int index, const uint8_t* bytes, size_t length)
{
    if (index < 0 || index > 7 || (!bytes && length))
        return -1;
    m_ready = 0;
    // The new number is made before the old one is freed, so when memory runs out the earlier part
    // stays loaded, though the key already needs another CheckKey.
    BIGNUM* value = BN_lebin2bn(bytes, static_cast<int>(length), nullptr);
    if (!value)
        return 1;
    BN_clear_free(m_parts[index]);
    m_parts[index] = value;
    return 0;
}

int CRSACoderPub::ValidatePublicKey() const
{
    const BIGNUM* n = m_parts[0];
    const BIGNUM* e = m_parts[1];
    if (!n || !e)
        return kKeyInvalid;
    if (!BN_is_odd(n) || !BN_is_odd(e))
        return kKeyInvalid;
    const int nBits = BN_num_bits(n);
    const int eBits = BN_num_bits(e);
    if (nBits < 128 || nBits > 4096 || eBits < 2 || eBits > 64)
        return kKeyInvalid;
    return 0;
}

int CRSACoderPub::CheckKey(uint8_t mode)
{
    if (mode != 1)
        return -1;
    if (ValidatePublicKey() != 0) {
        m_ready = 0;
        return -1;
    }
    m_ready = 1;
    return 0;
}

int CRSACoderPub::PublicOperation(const uint8_t* in, size_t inLen, uint8_t* out, size_t outLen) const
{
    if (m_len <= 0 || inLen != size_t(m_len) || outLen != size_t(m_len) || !in || !out)
        return kPublicFailed;
    const BIGNUM* n = m_parts[0];
    const BIGNUM* e = m_parts[1];
    if (!n || !e)
        return kPublicFailed | kArithmeticFailure;

    BnCtxPtr ctx(BN_CTX_new());
    BnPtr x(BN_bin2bn(in, m_len, nullptr));
    BnPtr y(BN_new());
    if (!ctx || !x || !y)
        return kPublicFailed | kArithmeticFailure;
    // RSA is defined only for values below the modulus; a larger one would be reduced and could
    // not be recovered.
    if (BN_cmp(x.get(), n) >= 0)
        return kPublicFailed;
    if (!BN_mod_exp(y.get(), x.get(), e, n, ctx.get()))
        return kPublicFailed | kArithmeticFailure;
    // A modulus longer than the stated key length cannot be written back.
    if (BN_bn2binpad(y.get(), out, m_len) != m_len)
        return kPublicFailed | kArithmeticFailure;
    return 0;
}

int CRSACoderPub::PublicEncrypt(const uint8_t* message, size_t n, uint8_t* out, size_t outLen) const
{
    if (!m_ready)
        return -1;
    // The 11 bytes are 00, 02, the 00 separator and at least 8 of padding.
    if (outLen != size_t(m_len) || n + 11 > outLen || !out || (!message && n))
        return kEncryptFailed;
    // For a 128-byte key and a 20-byte message the padding is 105 bytes: 2 + 105 + 1 + 20 = 128.
    const size_t padding = outLen - n - 3;
    out[0] = 0x00;
    out[1] = 0x02;
    if (!FillNonZeroRandom(out + 2, padding))
        return kEncryptFailed;
    out[2 + padding] = 0x00;
    if (n)
        std::memmove(out + 3 + padding, message, n);
    // Working in place is fine because PublicOperation has read its whole input into a BIGNUM
    // before it writes the output.
    if (PublicOperation(out, outLen, out, outLen) != 0)
        return kEncryptFailed;
    return 0;
}

int CRSACoderPub::PublicDecrypt(const uint8_t* block, size_t n, uint8_t* out, size_t* outLen) const
{
    if (!m_ready)
        return -1;
    if (!block || !outLen || n != size_t(m_len) || n < 48 || n > 512)
        return kDecryptFailed;
    // The block is recovered into a separate buffer, so a bad padding or a short capacity is found
    // before the caller's out is written.
    std::vector<uint8_t> work(n);
    if (PublicOperation(block, n, work.data(), n) != 0)
        return kDecryptFailed;
    if (work[0] != 0x00 || work[1] != 0x01)
        return kDecryptFailed;
    // Finds the separator after the type byte. In a 128-byte block with the zero at index 107, the
    // message is the last 128 - 107 - 1 = 20 bytes; a zero in the last byte gives an empty
    // message.
    size_t zero = 2;
    while (zero < n && work[zero] != 0)
        ++zero;
    if (zero == n)
        return kDecryptFailed;
    const size_t length = n - zero - 1;
    if (length > *outLen || (length && !out))
        return kDecryptFailed;
    if (length)
        std::memcpy(out, work.data() + zero + 1, length);
    *outLen = length;
    return 0;
}
