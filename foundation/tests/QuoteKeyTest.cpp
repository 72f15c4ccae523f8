#include "foundation/QuoteKey.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(QuoteKeyTest, BuiltInKeyLoadsAsA1024BitKey)
{
    EXPECT_EQ(std::strncmp(kQuotePublicKeyPem, "-----BEGIN ", 11), 0);
    CRSACoderPub rsa;
    ASSERT_EQ(LoadQuotePublicKey(rsa), 0);
    EXPECT_TRUE(rsa.IsReady());
    EXPECT_EQ(rsa.KeyLength(), 128);
    // Loading again gives the same, usable key.
    CRSACoderPub again;
    ASSERT_EQ(LoadQuotePublicKey(again), 0);
    uint8_t message[4] = {1, 2, 3, 4};
    uint8_t block[128];
    EXPECT_EQ(again.PublicEncrypt(message, 4, block, sizeof block), 0);
}
