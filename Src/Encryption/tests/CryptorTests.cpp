#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Encryption/Cryptor.h"
#include "testing/base/TempFolder.h"

using QuorTesting::TempFolder;

namespace {

using BV::Cryptor;

std::string encrypted(const std::string& plain) {
    std::vector<unsigned char> buffer(Cryptor::alignSize(plain.size(), Cryptor::encrypt));
    std::memcpy(buffer.data(), plain.data(), plain.size());
    unsigned long n = Cryptor::encryptData(buffer.data(), buffer.data(), plain.size());
    return std::string(reinterpret_cast<char*>(buffer.data()), n);
}

std::string readStream(FILE* file) {
    std::string text;
    char chunk[7];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, n);
    return text;
}

TEST(Cryptor, PreparedKeyIsTheDefaultSettingAndStays) {
    Cryptor::prepareKey();
    auto expected = BV::CryptorKeySetting::defaults().deriveKey();
    EXPECT_EQ(std::memcmp(Cryptor::getKey(), expected.data(), 32), 0);
    // Once in use the key cannot change.
    EXPECT_FALSE(Cryptor::setKeySetting(BV::CryptorKeySetting{}));
    EXPECT_EQ(std::memcmp(Cryptor::getKey(), expected.data(), 32), 0);
}

TEST(Cryptor, PaddedLengths) {
    struct Case {
        unsigned long plain, cipher;
    } cases[] = {{0, 16}, {5, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cryptor::alignSize(c.plain, Cryptor::encrypt), c.cipher) << c.plain;
        EXPECT_EQ(encrypted(std::string(c.plain, 'x')).size(), c.cipher) << c.plain;
        EXPECT_EQ(Cryptor::alignSize(c.cipher, Cryptor::decrypt), c.cipher);
    }
    EXPECT_EQ(Cryptor::getAlignmentBytes(), 16);
}

TEST(Cryptor, FileRoundTripThroughEveryForm) {
    TempFolder folder;
    std::string plain = "hello";
    std::string cipherPath = folder.write("five.enc", encrypted(plain));
    std::string plainPath = folder.write("five.txt", plain);

    unsigned char* out = nullptr;
    unsigned long length = 0;
    Cryptor::cryptFileToMemory(cipherPath.c_str(), out, length, Cryptor::decrypt);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), plain);
    delete[] out;

    auto bytes = Cryptor::cryptFileToMemory(cipherPath.c_str(), Cryptor::decrypt);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);

    FILE* stream = Cryptor::decryptFile(cipherPath.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readStream(stream), plain);
    std::fclose(stream);

    std::string again = folder.file("again.enc");
    ASSERT_EQ(Cryptor::encryptFileToFile(plainPath.c_str(), again.c_str()), 0);
    EXPECT_EQ(TempFolder::read(again), TempFolder::read(cipherPath));  // deterministic: zero IV
    std::string back = folder.file("back.txt");
    ASSERT_EQ(Cryptor::decryptFileToFile(again.c_str(), back.c_str()), 0);
    EXPECT_EQ(TempFolder::read(back), plain);

    // An empty file encrypts to one block of pure padding.
    std::string empty = folder.write("empty.txt", "");
    auto padded = Cryptor::cryptFileToMemory(empty.c_str(), Cryptor::encrypt);
    EXPECT_EQ(padded.size(), 16u);
}

TEST(Cryptor, BadCiphertextFailsInEveryForm) {
    TempFolder folder;
    // 20 bytes: not a whole number of blocks.
    std::string ragged = folder.write("ragged.enc", std::string(20, 'r'));
    // Whole blocks whose padding is wrong: a valid ciphertext with its last byte flipped.
    std::string good = encrypted("0123456789abcdef0123");
    std::string wrong = good;
    wrong.back() ^= 0x5A;
    std::string badPadding = folder.write("pad.enc", wrong);

    for (const std::string& path : {ragged, badPadding}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Cryptor::decryptFile(path.c_str()), nullptr);
        EXPECT_EQ(Cryptor::decryptFileToFile(path.c_str(), folder.file("out").c_str()), -1);
        EXPECT_TRUE(Cryptor::cryptFileToMemory(path.c_str(), Cryptor::decrypt).empty());
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        unsigned long length = 7;
        Cryptor::cryptFileToMemory(path.c_str(), out, length, Cryptor::decrypt);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("ACHTUNG Decryption!!!! "), std::string::npos) << path;
    }
}

TEST(Cryptor, CipherStepFailuresPrintTheirConsoleLines) {
    Cryptor::prepareKey();
    std::vector<unsigned char> in(20, 'r'), out(20 + 16);
    struct Case {
        const char* name;
        const void* key;
        void* input;
        void* output;
        std::string secondLine;
    } cases[] = {
        // Not a whole number of blocks: only the first line.
        {"ragged", Cryptor::getKey(), in.data(), out.data(), ""},
        {"no input", Cryptor::getKey(), nullptr, out.data(), "Param!"},
        {"no output", Cryptor::getKey(), in.data(), nullptr, "Param!"},
        {"no key", nullptr, in.data(), out.data(), "Param!"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(Cryptor::_cryptData(c.key, c.input, c.output, in.size(), Cryptor::decrypt), 0u) << c.name;
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::size_t firstEnd = printed.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << c.name;
        // The first line gives the input length, then the bytes written.
        EXPECT_EQ(printed.rfind("ACHTUNG Decryption!!!! 20 ", 0), 0u) << c.name;
        EXPECT_EQ(printed.substr(firstEnd + 1), c.secondLine) << c.name;
    }
}

TEST(Cryptor, MissingFileAndUnwritableDestination) {
    TempFolder folder;
    std::string missing = folder.file("missing.enc");
    EXPECT_EQ(Cryptor::decryptFile(missing.c_str()), nullptr);
    EXPECT_EQ(Cryptor::decryptFileToFile(missing.c_str(), folder.file("x").c_str()), -1);
    try {
        Cryptor::cryptFileToMemory(missing.c_str(), Cryptor::decrypt);
        FAIL() << "a missing file must throw";
    } catch (const BV::FilterException& e) {
        EXPECT_EQ(e.description, "Cryptor: Can't open file");
        EXPECT_EQ(e.additionalInfo, missing);
        EXPECT_EQ(e.type, 0);
    }
    std::string plain = folder.write("p.txt", "abc");
    EXPECT_EQ(Cryptor::encryptFileToFile(plain.c_str(), folder.file("no/such/folder/x").c_str()), -1);
    // A full disk: the short write must not count as success.
    EXPECT_EQ(Cryptor::encryptFileToFile(plain.c_str(), "/dev/full"), -1);
}

TEST(Cryptor, ConcurrentFirstUseSeesWholeKey) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = encrypted("same text"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
    auto expected = BV::CryptorKeySetting::defaults().deriveKey();
    EXPECT_EQ(std::memcmp(Cryptor::getKey(), expected.data(), 32), 0);
}

TEST(CryptorKeySetting, ZeroSeedTakesStoredBytesAndDefaultScramblesTheTail) {
    BV::CryptorKeySetting raw;
    for (int i = 0; i < 32; ++i)
        raw.storedBytes[i] = static_cast<std::uint8_t>(i);
    raw.multiplier = 48271;
    raw.modulus = 2147483647;
    EXPECT_EQ(raw.deriveKey(), raw.storedBytes);

    auto defaults = BV::CryptorKeySetting::defaults();
    auto key = defaults.deriveKey();
    EXPECT_TRUE(std::equal(key.begin(), key.begin() + 5, defaults.storedBytes.begin()));
    EXPECT_FALSE(std::equal(key.begin() + 5, key.end(), defaults.storedBytes.begin() + 5));
    // Resources encrypted with earlier builds open only with this exact key
    // (worked out apart from this code: each byte from the sixth on XORs the
    // low byte of the next step of seed * 48271^n mod 2^31 - 1).
    const std::array<std::uint8_t, 32> expected = {0x5B, 0x91, 0x2E, 0xC4, 0x07, 0x34, 0x50, 0xA2, 0xCA, 0x67, 0x0B,
                                                   0x4E, 0x40, 0x31, 0x78, 0xDD, 0xE6, 0x98, 0x78, 0xCB, 0x72, 0x3E,
                                                   0x88, 0x7A, 0x20, 0xD8, 0xE1, 0xDF, 0x82, 0x90, 0x8C, 0xB1};
    EXPECT_EQ(key, expected);
}

}  // namespace
