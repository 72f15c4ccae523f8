#pragma once
// Encryption of account names and passwords for the web pages of the
// servers: RSA with the public key in "public.pem" beside the program,
// Base64, URL-escaped (see RSAEncode).
//
// One instance (GetCryptoEx) serves the web dialogs; main thread only.

#include <string>

#include "foundation/RSAEncode.h"

class CCryptoEx {
public:
    // Start-up step: forms the key path from the program's folder and makes
    // it the key file. When "public.pem" is missing there, writes a line
    // naming the path to standard error and ends the process with exit code
    // 1: the program cannot log in to any web page without it.
    void CheckPublicKeyAtStartup();
    // The same for the given folder.
    void CheckPublicKeyAtStartup(const std::string& programFolder);

    // Encrypts the bytes of text, writes the result and a line end to
    // standard output, and returns it; returns "" (and writes an empty line)
    // when encryption failed (no readable key, a text longer than the key
    // allows).
    std::string Encrypt(const std::string& text);

    RSAEncode& GetEncoder() { return m_Rsa; }

private:
    RSAEncode m_Rsa;
};

// The program's one credential encryptor.
CCryptoEx& GetCryptoEx();
