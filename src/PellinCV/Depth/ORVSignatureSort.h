#pragma once
// In-place sort of signature records by their 64-bit key: an MSD radix sort
// on the key bytes (most significant first, American flag permutation, no
// memory beyond the per-level count and cursor tables) that hands groups of
// 64 records or fewer to insertion sort. Not stable.

#include <cstdint>

namespace ORV_STEREO {

// 12 bytes, the layout of one element of a three-channel 32-bit signature
// image: the key as two little-endian halves (low word first), then the
// pixel's column and row, which travel with the key.
struct ORVSignatureRecord {
    std::uint32_t keyLow;
    std::uint32_t keyHigh;
    std::int16_t x;
    std::int16_t y;

    std::uint64_t key() const { return (std::uint64_t{keyHigh} << 32) | keyLow; }
    void setKey(std::uint64_t key) {
        keyLow = static_cast<std::uint32_t>(key);
        keyHigh = static_cast<std::uint32_t>(key >> 32);
    }
};
static_assert(sizeof(ORVSignatureRecord) == 12, "a record is one signature image element");

namespace SignatureSortLimits {
constexpr long INSERTION_SORT_MAX = 64;  // larger groups get another radix pass
}

// Ascending unsigned key order over [first, last).
void SortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last);
// One partition pass on key byte BYTE (7 down to 0), then every bucket on
// the next lower byte; over a range whose higher bytes are equal it sorts.
// Built for each byte 0 to 7.
template <int BYTE>
void RadixSortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last);
void InsertionSortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last);

}  // namespace ORV_STEREO
