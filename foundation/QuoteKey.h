#pragma once
// The built-in public key of the quote link and the data-centre link.
//
// Its PEM text is compiled in from the file chosen at build time (CMake cache
// variable VELMORA_QUOTE_PUBLIC_KEY); it must be the public half of the key
// the servers sign and decrypt with.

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
