#pragma once
// RSA encryption of one credential text with the public key in a PEM file.
//
// The key file holds an RSA public key in its PKCS#1 PEM form ("RSA PUBLIC
// KEY"); it is read anew for every Encrypt, so a replaced file takes effect
// at once. One thread at a time.

#include "foundation/CStringY.h"

class RSAEncode {
public:
    // Remembers the key file's path (GBK, see platform/Files.h); a null path
    // keeps the old one.
    void SetKeyFile(const char* path);
    const CStringY& GetKeyFile() const { return m_KeyFile; }

    // Encrypts length bytes of text (PKCS#1 v1.5 type 2), Base64-codes the
    // cipher with CR LF line breaks, then replaces "=" by "%3d", "+" by
    // "%2b", "/" by "%2f" and drops every CR LF, so the result can go into a
    // URL query as it is. Returns 0 with the result in out. Returns -1 and
    // leaves out unchanged when the key file cannot be read or holds no RSA
    // public key, when length is negative or above the key size less 11
    // bytes (117 for a 1024-bit key), or when the cipher fails.
    int Encrypt(const char* text, int length, CStringY& out);

private:
    CStringY m_KeyFile;
};
