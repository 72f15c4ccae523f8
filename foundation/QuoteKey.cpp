#include "foundation/QuoteKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

// The key as the engine takes it: parts least significant byte first, each
// a whole number of 32-bit words.
struct BuiltInKey {
    bool ok = false;
    unsigned bits = 0;
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> exponent;
};

std::vector<uint8_t> LittleEndianWords(const BIGNUM* value)
{
    const int bytes = (BN_num_bytes(value) + 3) / 4 * 4;
    std::vector<uint8_t> out(size_t(bytes > 0 ? bytes : 4));
    BN_bn2lebinpad(value, out.data(), int(out.size()));
    return out;
}

BuiltInKey ParseBuiltInKey()
{
    BuiltInKey key;
    EVP_PKEY* pkey = nullptr;
    OSSL_DECODER_CTX* dctx =
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    BIO* bio = BIO_new_mem_buf(kQuotePublicKeyPem, int(std::strlen(kQuotePublicKeyPem)));
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (dctx && bio && OSSL_DECODER_from_bio(dctx, bio) == 1 && pkey &&
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e) == 1) {
        key.bits = unsigned(EVP_PKEY_get_bits(pkey));
        key.modulus = LittleEndianWords(n);
        key.exponent = LittleEndianWords(e);
        key.ok = true;
    }
    BN_free(n);
    BN_free(e);
    BIO_free(bio);
    OSSL_DECODER_CTX_free(dctx);
    EVP_PKEY_free(pkey);
    return key;
}

}  // namespace

int LoadQuotePublicKey(CRSACoderPub& rsa)
{
    static const BuiltInKey key = ParseBuiltInKey();
    if (!key.ok)
        return -1;
    rsa.SetKeyBits(key.bits);
    if (rsa.SetKeyPart(0, key.modulus.data(), key.modulus.size()) != 0 ||
        rsa.SetKeyPart(1, key.exponent.data(), key.exponent.size()) != 0)
        return -1;
    return rsa.CheckKey(1);
}
