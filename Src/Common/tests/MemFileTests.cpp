#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/MemFile.h"

namespace {

TEST(MemFile, ReadsAndSeeksStayInsideTheBlock) {
    const char data[] = "0123456789";
    FILE* f = BV::MemFile::memFileRead(data, 10, false);
    ASSERT_NE(f, nullptr);
    std::fseek(f, 4, SEEK_SET);
    EXPECT_EQ(std::fseek(f, -5, SEEK_SET), 0);  // clamped to the start
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(std::fseek(f, 3, SEEK_END), 0);  // clamped to the end
    EXPECT_EQ(std::ftell(f), 10);
    std::fseek(f, 8, SEEK_SET);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, 4, f), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(std::fread(buffer, 1, 4, f), 0u);
    std::rewind(f);
    EXPECT_EQ(std::fgetc(f), '0');
    EXPECT_EQ(std::fputc('x', f), EOF);  // read-only
    std::fclose(f);
}

TEST(MemFile, SeeksLandExactlyInLargeBlocks) {
    std::string data(40000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 26);
    FILE* f = BV::MemFile::memFileRead(data.data(), data.size(), false);
    ASSERT_NE(f, nullptr);
    for (long target : {30001L, 5L, 16385L, 39999L, 0L}) {
        ASSERT_EQ(std::fseek(f, target, SEEK_SET), 0) << target;
        EXPECT_EQ(std::ftell(f), target);
        EXPECT_EQ(std::fgetc(f), data[target]) << target;
    }
    std::fseek(f, 20000, SEEK_SET);
    EXPECT_EQ(std::fseek(f, -30000, SEEK_CUR), 0);
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(std::fgetc(f), data[0]);
    EXPECT_EQ(std::fseek(f, -7, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f), data[39993]);
    std::vector<char> all(data.size() + 10);
    std::rewind(f);
    EXPECT_EQ(std::fread(all.data(), 1, all.size(), f), data.size());
    EXPECT_EQ(std::string(all.data(), data.size()), data);
    std::fclose(f);
}

// Unbuffered: each read takes its bytes from the block as it is at that moment,
// never from a copy stdio read ahead.
TEST(MemFile, ReadsTheBlockAsItIsAtEachRead) {
    std::string data(40000, 'a');
    FILE* f = BV::MemFile::memFileRead(data.data(), data.size(), false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'a');
    data[1] = 'b';
    data[30000] = 'c';
    EXPECT_EQ(std::fgetc(f), 'b');
    std::fseek(f, 30000, SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 'c');
    std::fclose(f);
}

TEST(MemFile, OwnedBlockIsFreedAndCallbackRunsOnceAtClose) {
    int closed = 0;
    auto* block = new char[4]{'a', 'b', 'c', 'd'};
    FILE* f = BV::MemFile::memFileRead(block, 4, true, [&closed] { ++closed; });
    ASSERT_NE(f, nullptr);
    char buffer[4];
    EXPECT_EQ(std::fread(buffer, 1, 4, f), 4u);
    EXPECT_EQ(closed, 0);
    std::fclose(f);  // ASan reports a leak if the block is not freed
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(BV::MemFile::memFileRead(nullptr, 4, true), nullptr);
}

// A stream over a block whose reads are counted, and that fails every read reaching past
// `failAt` as a whole (as a damaged compressed block does).
struct CountedBlock {
    std::string data;
    std::size_t position = 0;
    std::size_t reads = 0;
    std::size_t failAt = std::string::npos;

    static ssize_t read(void* cookie, char* buffer, std::size_t count) {
        auto* self = static_cast<CountedBlock*>(cookie);
        ++self->reads;
        if (self->failAt != std::string::npos && self->position + count > self->failAt)
            return -1;
        const std::size_t n = std::min(count, std::min(self->data.size(), self->failAt) - self->position);
        std::memcpy(buffer, self->data.data() + self->position, n);
        self->position += n;
        return static_cast<ssize_t>(n);
    }
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<CountedBlock*>(cookie);
        const off64_t base = whence == SEEK_CUR   ? static_cast<off64_t>(self->position)
                             : whence == SEEK_END ? static_cast<off64_t>(self->data.size())
                                                  : 0;
        self->position = static_cast<std::size_t>(std::max<off64_t>(0, base + *offset));
        *offset = static_cast<off64_t>(self->position);
        return 0;
    }
    FILE* open() { return BV::MemFile::openReadStream(this, {&read, nullptr, &seek, nullptr}); }
};

std::string lettersOf(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    return data;
}

// stdio hands an unbuffered cookie stream its bytes one call each: a model of 300 KB read out of
// a lens took 300,000 calls. Whole reads reach the cookie in calls as large as they are.
TEST(MemFile, WholeReadsReachTheCookieInLargeCalls) {
    CountedBlock block{lettersOf(300000)};
    FILE* f = block.open();
    ASSERT_NE(f, nullptr);
    const std::vector<std::uint8_t> bytes = BV::FileUtils::readFileToVector(f);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), block.data);
    EXPECT_LT(block.reads, 40u);
    EXPECT_EQ(std::ftell(f), 300000);
    EXPECT_TRUE(std::feof(f));
    std::fclose(f);

    const std::string text(5000, 'z');
    FILE* g = BV::MemFile::memFileRead(text.data(), text.size(), false);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(BV::FileUtils::readFileToString(g), text);
    std::fclose(g);
}

// The fast read answers as fread does: a character pushed back comes first, the position moves
// on, a short read at the end sets the end flag, a failing cookie the error flag.
TEST(MemFile, ReadAnswersAsFreadDoes) {
    CountedBlock block{lettersOf(100000)};
    FILE* f = block.open();
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(200000);
    ASSERT_EQ(std::fgetc(f), 'a');
    ASSERT_EQ(std::ungetc('#', f), '#');
    ASSERT_EQ(BV::MemFile::read(f, buffer.data(), 10), 10u);
    EXPECT_EQ(std::string(buffer.data(), 10), "#bcdefghij");
    EXPECT_EQ(std::ftell(f), 10);
    std::fseek(f, 99990, SEEK_SET);
    EXPECT_EQ(BV::MemFile::read(f, buffer.data(), 50), 10u);
    EXPECT_EQ(std::string(buffer.data(), 10), block.data.substr(99990));
    EXPECT_TRUE(std::feof(f));
    EXPECT_FALSE(std::ferror(f));
    EXPECT_EQ(BV::MemFile::read(f, buffer.data(), 50), 0u);
    std::rewind(f);
    block.failAt = 70000;
    EXPECT_EQ(BV::MemFile::read(f, buffer.data(), buffer.size()), 70000u);
    EXPECT_TRUE(std::string(buffer.data(), 70000) == block.data.substr(0, 70000));
    EXPECT_TRUE(std::ferror(f));
    std::fclose(f);

    // Streams of the system's own go to fread.
    FILE* plain = std::tmpfile();
    ASSERT_NE(plain, nullptr);
    std::fputs("plain", plain);
    std::rewind(plain);
    EXPECT_EQ(BV::MemFile::read(plain, buffer.data(), 100), 5u);
    EXPECT_EQ(std::string(buffer.data(), 5), "plain");
    EXPECT_TRUE(std::feof(plain));
    std::fclose(plain);
}

}  // namespace
