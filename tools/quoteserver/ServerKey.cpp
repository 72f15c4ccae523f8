/*
 * Loads an RSA private key from a PEM file and does raw private-key arithmetic with it, adding or
 * stripping the block padding by hand. The constructor reports no failure itself: it leaves the
 * numbers null, and IsReady tells. Signing and opening both check that before they reach
 * PrivateOp, which does not.
 */
#include "tools/quoteserver/ServerKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>

#ifndef VELMORA_TEST_KEYS_DIR
#error "VELMORA_TEST_KEYS_DIR must name tools/keys"
#endif

struct CServerKey::Parts {
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    ~Parts()
    {
        BN_free(n);
        BN_clear_free(d);
    }
};

CServerKey::CServerKey(const std::string& pemPath) : m_Parts(std::make_unique<Parts>())
{
    BIO* bio = BIO_new_file(pemPath.c_str(), "r");
    if (!bio)
        return;
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!pkey)
        return;
    // Each call allocates a fresh number because the target is null; Parts owns it, so the key
    // object can go.
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &m_Parts->n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &m_Parts->d);
    EVP_PKEY_free(pkey);
}

CServerKey::~CServerKey() = default;

bool CServerKey::IsReady() const { return m_Parts->n && m_Parts->d; }

int CServerKey::Size() const { return m_Parts->n ? BN_num_bytes(m_Parts->n) : 0; }

std::string CServerKey::DefaultPath() { return std::string(VELMORA_TEST_KEYS_DIR) + "/quote_private.pem"; }

CServerKey::Bytes CServerKey::PrivateOp(const Bytes& block) const
{
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* x = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
    BIGNUM* y = BN_new();
    BN_mod_exp(y, x, m_Parts->d, m_Parts->n, ctx);
    Bytes out(static_cast<size_t>(Size()));
    // Pads with leading zeros to the modulus length, so the 0x00 that OpenType2 expects first is
    // kept.
    BN_bn2binpad(y, out.data(), Size());
    BN_free(x);
    BN_free(y);
    BN_CTX_free(ctx);
    return out;
}

CServerKey::Bytes CServerKey::SignType1(const Bytes& message) const
{
    // 11 is three fixed bytes plus at least eight of 0xFF.
    if (!IsReady() || message.size() + 11 > static_cast<size_t>(Size()))
        return {};
    Bytes block(static_cast<size_t>(Size()), 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // With a 128-byte key and 20-byte message, at is 108, the separator sits at 107 and 0xFF fills
    // 2 to 106.
    const size_t at = block.size() - message.size();
    block[at - 1] = 0x00;
    std::copy(message.begin(), message.end(), block.begin() + static_cast<long>(at));
    return PrivateOp(block);
}

bool CServerKey::OpenType2(const Bytes& cipher, Bytes* message) const
{
    if (!IsReady() || cipher.size() != static_cast<size_t>(Size()))
        return false;
    const Bytes plain = PrivateOp(cipher);
    if (plain.size() < 11 || plain[0] != 0x00 || plain[1] != 0x02)
        return false;
    size_t zero = 2;
    while (zero < plain.size() && plain[zero] != 0)
        ++zero;
    // Padding takes at least bytes 2 to 9, so the separator comes at 10 or later; as the last byte
    // it gives an empty message.
    if (zero < 10 || zero == plain.size())
        return false;
    message->assign(plain.begin() + static_cast<long>(zero) + 1, plain.end());
    return true;
}
