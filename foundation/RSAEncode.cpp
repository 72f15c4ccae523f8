#include "foundation/RSAEncode.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CBase64Coding.h"
#include "platform/Files.h"

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Reads the PKCS#1 public key ("RSA PUBLIC KEY") from the PEM file at path;
// null when the file cannot be opened or holds no such key. Other key forms
// are refused as the servers' key files never use them.
PkeyPtr ReadPublicKey(const char* path)
{
    // A key file is a few hundred bytes; the bound only keeps a wrong file
    // from being read whole.
    constexpr std::size_t kMaxKeyFileBytes = 1 << 20;
    std::string text;
    if (!ReadWholeFile(path, text, kMaxKeyFileBytes))
        return nullptr;
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!bio)
        return nullptr;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    const int read = PEM_read_bio(bio, &name, &header, &der, &length);
    BIO_free_all(bio);

    EVP_PKEY* pkey = nullptr;
    if (read == 1 && std::strcmp(name, "RSA PUBLIC KEY") == 0) {
        OSSL_DECODER_CTX* dctx =
            OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
        const unsigned char* data = der;
        size_t remaining = size_t(length);
        if (dctx)
            OSSL_DECODER_from_data(dctx, &data, &remaining);
        OSSL_DECODER_CTX_free(dctx);
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    return PkeyPtr(pkey);
}

}  // namespace

void RSAEncode::SetKeyFile(const char* path)
{
    if (path)
        m_KeyFile = path;
}

int RSAEncode::Encrypt(const char* text, int length, CStringY& out)
{
    if (length < 0 || (!text && length > 0) || m_KeyFile.GetLength() == 0)
        return -1;
    PkeyPtr key = ReadPublicKey(m_KeyFile.GetData());
    if (!key)
        return -1;
    const int keySize = EVP_PKEY_get_size(key.get());
    if (keySize <= 11 || length > keySize - 11)
        return -1;

    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::vector<uint8_t> cipher(static_cast<size_t>(keySize));
    size_t cipherLength = cipher.size();
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(
            ctx.get(), cipher.data(), &cipherLength, reinterpret_cast<const uint8_t*>(text), size_t(length)) != 1)
        return -1;

    CCOMByteArray bytes;
    bytes.Append(cipher.data(), int32_t(cipherLength));
    CStringY encoded;
    CBase64Coding().Encode(bytes, encoded);
    encoded.Replace("=", "%3d");
    encoded.Replace("+", "%2b");
    encoded.Replace("/", "%2f");
    encoded.Replace("\r\n", "");
    out = encoded;
    return 0;
}
