/*
 * Pins the byte layout of XorEncryptor and its errors. Scrambled text is a four-byte header
 * holding the key version, then the plain bytes XORed with that version's repeating key.
 * Encrypting uses the version set on the object, 2 by default, while decrypting takes it from the
 * header. The failing calls tried here must leave the output string as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/XorEncryptor.h"

using BV::Diorel::Infrastructure::XorEncryptor;
namespace Keys = BV::Diorel::Infrastructure::ScramblerKeys;

namespace {
// The braces build a string of exactly four chars, zeros included: header(2) is the bytes 2, 0, 0,
// 0.
std::string header(int version) { return std::string{char(version), 0, 0, 0}; }
}  // namespace

TEST(Scrambler, KeysAreTheirFixedLengths) {
    EXPECT_EQ(std::strlen(Keys::VERSION_1), 23u);
    EXPECT_EQ(std::strlen(Keys::VERSION_2), 32u);
}

TEST(Scrambler, WritesTheVersionThenTheTextXoredWithItsKey) {
    XorEncryptor scrambler;
    std::string out;
    scrambler.encrypt("", out);
    EXPECT_EQ(out, header(2));

    // 70 bytes run past two passes of the 32-byte key and three of the 23-byte one, so both
    // versions reach the wrap-around.
    const std::string plain(70, 'a');
    scrambler.encrypt(plain, out);
    ASSERT_EQ(out.size(), plain.size() + 4);
    EXPECT_EQ(out.substr(0, 4), header(2));
    EXPECT_EQ(out[4 + 0], char('a' ^ Keys::VERSION_2[0]));
    EXPECT_EQ(out[4 + 32], char('a' ^ Keys::VERSION_2[0])) << "the key starts again after 32 bytes";
    EXPECT_EQ(out[4 + 33], char('a' ^ Keys::VERSION_2[1]));

    scrambler.setVersion(1);
    scrambler.encrypt(plain, out);
    EXPECT_EQ(out.substr(0, 4), header(1));
    EXPECT_EQ(out[4 + 23], char('a' ^ Keys::VERSION_1[0]));

    scrambler.setVersion(0);
    // The output still holds the version 1 result, so even a header written before the throw would
    // show.
    const std::string before = out;
    try {
        scrambler.encrypt(plain, out);
        ADD_FAILURE() << "a version without a key cannot scramble";
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "Wrong encryptor version");
    }
    EXPECT_EQ(out, before) << "nothing written";
}

TEST(Scrambler, RoundTripsUnderBothVersions) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    for (int version : {1, 2}) {
        XorEncryptor scrambler;
        scrambler.setVersion(version);
        for (const std::string& text : {std::string(), std::string("var x = 1;"), all + all}) {
            std::string scrambled, plain;
            scrambler.encrypt(text, scrambled);
            XorEncryptor reader;  // the stored version chooses the key, not the reader's
            reader.decrypt(scrambled, plain);
            EXPECT_EQ(plain, text) << version;
        }
    }
}

TEST(Scrambler, RefusesShortTextsAndUnknownVersions) {
    XorEncryptor scrambler;
    struct Case {
        std::string input;
        const char* error;
    };
    // The first input is one byte short of a header and needs its explicit length because of the
    // zeros; the fourth is a bare header, refused for its version alone.
    const Case cases[] = {
        {std::string("\x02\x00\x00", 3), "wrong encrypted file"},
        {header(3) + "x", "wrong encrypted file version"},
        {header(0) + "x", "wrong encrypted file version"},
        {std::string("\xff\xff\xff\xff", 4), "wrong encrypted file version"},
    };
    for (const auto& c : cases) {
        std::string out = "kept";
        try {
            scrambler.decrypt(c.input, out);
            ADD_FAILURE() << c.error;
        } catch (const BV::Exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        EXPECT_EQ(out, "kept");
    }
    // Version 0 can be set and fails only in encrypt; -1 and 3 throw here and leave the default 2
    // in place.
    for (int version : {-1, 3}) {
        EXPECT_THROW(scrambler.setVersion(version), BV::Exception) << version;
        EXPECT_EQ(scrambler.getVersion(), 2);
    }
}
