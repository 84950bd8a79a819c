/*
 * Checks an in-place sort of signature records by their unsigned 64-bit key, first as a whole and
 * then as a radix pass that starts at a lower byte. Each record carries a position beside its key,
 * so a lost, doubled or mixed-up record shows even among equal keys. The order of records with
 * equal keys is left open, because contents are compared only after both sides are sorted again by
 * key and position. The random keys come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "src/PellinCV/Depth/ORVSignatureSort.h"

namespace ORV_STEREO {
namespace {

// Splitting the position by 320 keeps both parts within 16 bits and the pair unique: position
// 76799 becomes x 319, y 239.
ORVSignatureRecord record(std::uint64_t key, int position) {
    ORVSignatureRecord r{};
    r.setKey(key);
    r.x = static_cast<std::int16_t>(position % 320);
    r.y = static_cast<std::int16_t>(position / 320);
    return r;
}

auto whole(const ORVSignatureRecord& r) { return std::make_tuple(r.key(), r.x, r.y); }

// Sorted by key, and the same (key, x, y) records as before.
void expectSortedPermutation(std::vector<ORVSignatureRecord> records) {
    // Copied before the sort, as the reference for the contents.
    std::vector<ORVSignatureRecord> expected = records;
    SortSignatureRecords(records.data(), records.data() + records.size());
    // The key order has to be checked before the records are sorted again below, which would hide
    // a wrong order.
    EXPECT_TRUE(
        std::is_sorted(records.begin(), records.end(), [](const auto& l, const auto& r) { return l.key() < r.key(); }));
    auto byWhole = [](const auto& l, const auto& r) { return whole(l) < whole(r); };
    std::sort(expected.begin(), expected.end(), byWhole);
    std::sort(records.begin(), records.end(), byWhole);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(whole(records[i]), whole(expected[i])) << "record " << i;
}

TEST(SignatureSortTest, RandomRecordsAroundTheInsertionLimitAndBeyond) {
    std::mt19937_64 random(7);
    // Keys drawn over the whole range, and keys sharing their upper bytes so
    // that the passes reach byte 0.
    for (const bool sharedUpperBytes : {false, true}) {
        // 64 and 65 lie on the two sides of the insertion limit. For 0 records the start and end
        // pointers are equal and nothing may be read.
        for (const int count : {0, 1, 2, 64, 65, 300, 76800}) {
            std::vector<ORVSignatureRecord> records;
            for (int i = 0; i < count; ++i) {
                // Only the lowest byte varies here, which leaves 256 possible keys, so the runs of
                // 300 and 76800 records are certain to hold duplicates.
                const std::uint64_t key = sharedUpperBytes ? (0xABCDEF0123456700ull | (random() & 0xFF)) : random();
                records.push_back(record(key, i));
            }
            SCOPED_TRACE(testing::Message() << count << " records, shared upper bytes " << sharedUpperBytes);
            expectSortedPermutation(records);
        }
    }
}

TEST(SignatureSortTest, KeysCompareUnsignedAndEqualKeysKeepEveryRecord) {
    // Compared as signed numbers, this key would be the smallest and ~0 would be -1, ahead of 0.
    constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
    for (const int padding : {0, 70}) {  // insertion sort alone, and radix passes first
        std::vector<ORVSignatureRecord> records = {record(TOP_BIT, 0), record(TOP_BIT - 1, 1), record(~0ull, 2),
                                                   record(0, 3)};
        // The padding key lies between 0 and TOP_BIT - 1, so the first record and the last three
        // are the same with and without it.
        for (int i = 0; i < padding; ++i)
            records.push_back(record(0x5555555555555555ull, 4 + i));
        std::vector<ORVSignatureRecord> sorted = records;
        SortSignatureRecords(sorted.data(), sorted.data() + sorted.size());
        EXPECT_EQ(sorted.front().key(), 0u);
        EXPECT_EQ(sorted.front().x, 3);
        EXPECT_EQ(sorted.back().key(), ~0ull);
        EXPECT_EQ(sorted.back().x, 2);
        EXPECT_EQ(sorted[sorted.size() - 3].key(), TOP_BIT - 1);
        EXPECT_EQ(sorted[sorted.size() - 2].key(), TOP_BIT);
        expectSortedPermutation(records);
    }
    // No byte tells these keys apart, so each pass puts all 100 records, more than the insertion
    // limit, into one bucket and still has to come to an end.
    std::vector<ORVSignatureRecord> equal;
    for (int i = 0; i < 100; ++i)
        equal.push_back(record(0x0102030405060708ull, i));
    expectSortedPermutation(equal);
}

// A pass on a lower byte partitions by that byte alone, and sorts a range
// whose higher bytes are equal.
TEST(SignatureSortTest, APassOnALowerBytePartitionsByThatByte) {
    std::mt19937_64 random(11);
    std::vector<ORVSignatureRecord> shared;
    // The upper six bytes are equal, so ordering by byte 1 and then byte 0 is already the full key
    // order.
    for (int i = 0; i < 500; ++i)
        shared.push_back(record(0x0123456789AB0000ull | (random() & 0xFFFF), i));
    RadixSortSignatureRecords<1>(shared.data(), shared.data() + shared.size());
    EXPECT_TRUE(
        std::is_sorted(shared.begin(), shared.end(), [](const auto& l, const auto& r) { return l.key() < r.key(); }));

    std::vector<ORVSignatureRecord> records;
    for (int i = 0; i < 500; ++i)
        records.push_back(record(random(), i));
    std::vector<ORVSignatureRecord> expected = records;
    RadixSortSignatureRecords<1>(records.data(), records.data() + records.size());
    const auto byte1 = [](const ORVSignatureRecord& r) { return (r.key() >> 8) & 0xFFu; };
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [&](const auto& l, const auto& r) { return byte1(l) < byte1(r); }));
    // The higher bytes are random here and a pass on byte 1 ignores them. A full key order would
    // mean that it had looked at more than its own byte and the one below.
    EXPECT_FALSE(
        std::is_sorted(records.begin(), records.end(), [](const auto& l, const auto& r) { return l.key() < r.key(); }));
    auto byWhole = [](const auto& l, const auto& r) { return whole(l) < whole(r); };
    std::sort(expected.begin(), expected.end(), byWhole);
    std::sort(records.begin(), records.end(), byWhole);
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(whole(records[i]), whole(expected[i])) << "record " << i;
}

}  // namespace
}  // namespace ORV_STEREO
