#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
