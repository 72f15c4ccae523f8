#pragma once
// The built-in public key of the quote link and the data-centre link.
//
// Its PEM text is compiled in from the file chosen at build time (CMake cache
// variable VELMORA_QUOTE_PUBLIC_KEY); it must be the public half of the key
// the servers sign and decrypt with.

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/CRSACoderPub.h"

// PEM text of the built-in key ("RSA PUBLIC KEY" or "PUBLIC KEY"), NUL
// terminated, static.
extern const char kQuotePublicKeyPem[];

// Loads the built-in key into rsa: SetKeyBits with the key's size, SetKeyPart
// for N and E (least significant byte first), CheckKey(1). Returns 0 with rsa
// ready, or -1 when the compiled-in text holds no usable RSA public key (rsa
// is then not ready and every operation on it returns -1). The text is
// parsed once per process; any thread.
int LoadQuotePublicKey(CRSACoderPub& rsa);

// An RSA public key as the engine takes it: the modulus size in bits and
// both parts least significant byte first, each a whole number of 32-bit
// words.
struct CRsaPublicParts {
    unsigned bits = 0;
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> exponent;
};

// Reads the first PEM block of pem: "RSA PUBLIC KEY" (PKCS#1) or "PUBLIC
// KEY" (a SubjectPublicKeyInfo of rsaEncryption). Returns true with *out
// filled; false, *out unchanged, when the text holds no such block or its
// base64, a DER length or tag, or a part is damaged. Pure, any thread; it
// leaves the crypto library's providers and configuration unloaded, which
// would keep megabytes of the library resident for one key.
bool ReadRsaPublicKeyPem(std::string_view pem, CRsaPublicParts* out);
