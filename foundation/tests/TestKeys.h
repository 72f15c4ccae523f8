#pragma once
// The server's side of the RSA keys for the tests: loads the test key pairs
// kept in tools/keys and performs the private-key operation the servers do.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/CRSACoderPub.h"

#ifndef VELMORA_TEST_KEYS_DIR
#error "VELMORA_TEST_KEYS_DIR must name tools/keys"
#endif

namespace testkeys {

using Bytes = std::vector<uint8_t>;

inline std::string KeyPath(const std::string& name) { return std::string(VELMORA_TEST_KEYS_DIR) + "/" + name; }

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// A private key of tools/keys with its parts.
class PrivateKey {
public:
    explicit PrivateKey(const std::string& file)
    {
        BIO* bio = BIO_new_file(KeyPath(file).c_str(), "r");
        if (!bio)
            throw std::runtime_error("cannot open " + file);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!pkey)
            throw std::runtime_error("no private key in " + file);
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        BIGNUM* d = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d);
        m_n.reset(n);
        m_e.reset(e);
        m_d.reset(d);
        m_pkey.reset(pkey);
    }

    int Size() const { return BN_num_bytes(m_n.get()); }
    EVP_PKEY* Pkey() const { return m_pkey.get(); }

    // N or E least significant byte first, as the engine loads them.
    Bytes ModulusLe() const { return Le(m_n.get(), Size()); }
    Bytes ExponentLe() const { return Le(m_e.get(), 4); }

    // Loads the public half into an engine and checks it.
    void LoadPublic(CRSACoderPub& rsa) const
    {
        const Bytes n = ModulusLe();
        const Bytes e = ExponentLe();
        rsa.SetKeyBits(unsigned(Size() * 8));
        rsa.SetKeyPart(0, n.data(), n.size());
        rsa.SetKeyPart(1, e.data(), e.size());
        rsa.CheckKey(1);
    }

    // x^d mod n over a big-endian block of Size() bytes.
    Bytes PrivateOp(const Bytes& block) const
    {
        BN_CTX* ctx = BN_CTX_new();
        BnPtr x(BN_bin2bn(block.data(), int(block.size()), nullptr));
        BnPtr y(BN_new());
        BN_mod_exp(y.get(), x.get(), m_d.get(), m_n.get(), ctx);
        BN_CTX_free(ctx);
        Bytes out(static_cast<size_t>(Size()));
        BN_bn2binpad(y.get(), out.data(), Size());
        return out;
    }

    // What the server sends: 00 01 FF..FF 00 message under the private key.
    Bytes SignType1(const Bytes& message) const
    {
        Bytes block(size_t(Size()), 0xFF);
        block[0] = 0x00;
        block[1] = 0x01;
        const size_t at = block.size() - message.size();
        block[at - 1] = 0x00;
        std::copy(message.begin(), message.end(), block.begin() + long(at));
        return PrivateOp(block);
    }

    // Opens a type-2 block the client made; empty when the padding is wrong.
    Bytes OpenType2(const Bytes& cipher) const
    {
        const Bytes plain = PrivateOp(cipher);
        if (plain.size() < 11 || plain[0] != 0x00 || plain[1] != 0x02)
            return {};
        size_t zero = 2;
        while (zero < plain.size() && plain[zero] != 0)
            ++zero;
        if (zero < 10 || zero == plain.size())
            return {};
        return Bytes(plain.begin() + long(zero) + 1, plain.end());
    }

private:
    static Bytes Le(const BIGNUM* v, int size)
    {
        Bytes out(static_cast<size_t>(size));
        BN_bn2lebinpad(v, out.data(), size);
        return out;
    }

    struct PkeyFree {
        void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    };
    std::unique_ptr<EVP_PKEY, PkeyFree> m_pkey;
    BnPtr m_n, m_e, m_d;
};

}  // namespace testkeys
