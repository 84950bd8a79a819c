/*
 * Checks the stream scrambler against a separate model of its key, and the header probe by where
 * it leaves the read position. transform gives the scrambled bytes of a string, and keyByte
 * recomputes a block's key from the shared seed. The round trip alone would also pass with a wrong
 * key, so the scrambled bytes are compared as well.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "src/ZavaVid/ObfuscationUtils.h"

using namespace ZavaVid;

namespace {
std::string transform(const std::string& bytes) {
    std::istringstream in(bytes);
    std::ostringstream out;
    ObfuscationUtils::Obfuscate(in, out);
    return out.str();
}

// The i-th key byte of the stream's generator.
unsigned char keyByte(int i) {
    std::mt19937 g(ObfuscationSettings::SEED);
    unsigned value = 0;
    // Block i uses draw i + 1 of the generator, so block 0 takes the first draw and block 2 the
    // third.
    for (int k = 0; k <= i; ++k)
        value = g();
    return static_cast<unsigned char>(value & 0xFF);
}
}  // namespace

TEST(ZavaVidObfuscation, InvolutionKeyedPerBlock) {
    // The sizes sit around the 4096-byte block: empty, one byte short, exact, just over, two full
    // blocks, and 10000, which ends in a partial third block.
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4100u, 8192u, 10000u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 31 + 7);
        const std::string once = transform(bytes);
        ASSERT_EQ(once.size(), size);
        std::istringstream in(once);
        std::ostringstream back;
        ObfuscationUtils::Deobfuscate(in, back);
        EXPECT_EQ(back.str(), bytes) << size;
        // A step of 1021 reaches different offsets in successive blocks: index 4084 is still in
        // block 0, 5105 is in block 1.
        for (std::size_t i = 0; i < size; i += 1021) {
            const auto expected = static_cast<unsigned char>(bytes[i]) ^ keyByte(static_cast<int>(i / 4096));
            EXPECT_EQ(static_cast<unsigned char>(once[i]), expected) << size << " at " << i;
        }
    }
}

TEST(ZavaVidObfuscation, HeaderCheckRewindsToTheStreamsStart) {
    std::istringstream scrambled("obfsDATA");
    EXPECT_TRUE(ObfuscationUtils::CheckObfuscationHeader(scrambled));
    // On a match the four header bytes stay consumed, so the next read is payload.
    EXPECT_EQ(scrambled.get(), 'D');

    std::istringstream plain("obfx1234");
    EXPECT_FALSE(ObfuscationUtils::CheckObfuscationHeader(plain));
    EXPECT_EQ(plain.tellg(), 0);
    EXPECT_EQ(plain.get(), 'o');
    // A stream of four bytes or fewer has no character left to discard: it is rewound all the same.
    for (const std::string body : {"", "ob", "obfx"}) {
        std::istringstream shortStream(body);
        EXPECT_FALSE(ObfuscationUtils::CheckObfuscationHeader(shortStream));
        // tellg returns -1 on a failed stream, so the state has to be cleared as well as the
        // position reset.
        EXPECT_FALSE(shortStream.fail()) << body;
        EXPECT_EQ(shortStream.tellg(), 0) << body;
    }

    // Without the header the stream goes back to position 0, not to where the check began.
    std::istringstream offset("HEADERplain-model");
    offset.seekg(6);
    EXPECT_FALSE(ObfuscationUtils::CheckObfuscationHeader(offset));
    EXPECT_EQ(offset.tellg(), 0);
    std::istringstream later("HEADERobfsX");
    later.seekg(6);
    EXPECT_TRUE(ObfuscationUtils::CheckObfuscationHeader(later));
    EXPECT_EQ(later.get(), 'X');
}
