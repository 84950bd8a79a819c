#include <gtest/gtest.h>

#include <cstring>

#include "Src/Common/IO/MemFile.h"

namespace {

TEST(MemFile, ReadsAndSeeksStayInsideTheBlock) {
    const char data[] = "0123456789";
    FILE* f = BV::MemFile::memFileRead(data, 10, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fseek(f, -5, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(f), 0);
    EXPECT_EQ(std::fseek(f, 3, SEEK_END), 0);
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
