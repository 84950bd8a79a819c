// Checks the cipher against the published AES-256 test vector (FIPS-197 /
// SP 800-38A F.1.5): with an all-zero IV the first CBC block is the ECB block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Src/Encryption/Cryptor.h"

namespace {

TEST(CryptorKnownAnswer, Aes256CbcWithZeroIvAndPkcs7) {
    BV::CryptorKeySetting setting;
    const std::uint8_t key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                  0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                  0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    std::memcpy(setting.storedBytes.data(), key, 32);
    const char* before = BV::Cryptor::getKey();
    EXPECT_TRUE(std::all_of(before, before + 32, [](char c) { return c == 0; })) << "no key before first use";
    ASSERT_TRUE(BV::Cryptor::setKeySetting(setting));

    unsigned char block[32] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                               0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    const unsigned char expected[16] = {0xf3, 0xee, 0xd1, 0xbd, 0xb5, 0xd2, 0xa0, 0x3c,
                                        0x06, 0x4b, 0x5a, 0x7e, 0x3d, 0xb1, 0x81, 0xf8};
    ASSERT_EQ(BV::Cryptor::encryptData(block, block, 16), 32u);
    EXPECT_EQ(std::memcmp(block, expected, 16), 0);
    // The second block is a whole block of padding (sixteen 0x10 bytes) chained on the first.
    ASSERT_EQ(BV::Cryptor::decryptData(block, block, 32), 16u);
    EXPECT_EQ(block[0], 0x6b);
    EXPECT_EQ(block[15], 0x2a);
}

}  // namespace
