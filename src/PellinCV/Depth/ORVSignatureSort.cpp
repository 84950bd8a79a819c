/*
 * Orders records by key without a second array. SortSignatureRecords sends short ranges to
 * insertion sort and longer ones to a radix pass on the top key byte, which recurses into its
 * buckets one byte lower until they are short or the bytes run out.
 */
#include "src/PellinCV/Depth/ORVSignatureSort.h"

#include <cstddef>
#include <utility>

namespace ORV_STEREO {
namespace {

// Byte 5, for example, is keyHigh >> 8. The constexpr test keeps the unused shift, which could be
// negative or too wide, from being compiled.
template <int BYTE>
unsigned byteOf(const ORVSignatureRecord& r) {
    if constexpr (BYTE >= 4)
        return (r.keyHigh >> (8 * (BYTE - 4))) & 0xFFu;
    else
        return (r.keyLow >> (8 * BYTE)) & 0xFFu;
}

}  // namespace

template <int BYTE>
void RadixSortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last) {
    static_assert(BYTE >= 0 && BYTE <= 7, "a key has bytes 0 to 7");
    std::ptrdiff_t count[256] = {};
    for (const ORVSignatureRecord* r = first; r != last; ++r)
        ++count[byteOf<BYTE>(*r)];

    // Bucket v still has to be filled from cursor[v] up to bucketEnd[v]. Counts 2, 0, 3 give
    // starts 0, 2, 2 and ends 2, 2, 5.
    ORVSignatureRecord* cursor[256];
    ORVSignatureRecord* bucketEnd[256];
    cursor[0] = first;
    for (int v = 0; v < 256; ++v) {
        if (v > 0)
            cursor[v] = bucketEnd[v - 1];
        bucketEnd[v] = cursor[v] + count[v];
    }

    for (unsigned v = 0; v < 256; ++v) {
        if (bucketEnd[v] == last)
            break;  // every later bucket is empty; what is left is in place
        // Follows one displacement cycle: the carried record is swapped into its own bucket until
        // one belonging to v turns up and fills the hole. Buckets below v are already complete, so
        // b is above v here.
        while (cursor[v] != bucketEnd[v]) {
            ORVSignatureRecord carried = *cursor[v];
            for (unsigned b = byteOf<BYTE>(carried); b != v; b = byteOf<BYTE>(carried))
                std::swap(carried, *cursor[b]++);
            *cursor[v]++ = carried;
        }
    }

    // After byte 0 the records of a bucket have equal keys, so nothing remains to be ordered.
    if constexpr (BYTE > 0) {
        ORVSignatureRecord* start = first;
        for (int v = 0; v < 256; ++v) {
            ORVSignatureRecord* const next = start + count[v];
            if (count[v] > SignatureSortLimits::INSERTION_SORT_MAX)
                RadixSortSignatureRecords<BYTE - 1>(start, next);
            else if (count[v] >= 2)
                InsertionSortSignatureRecords(start, next);
            start = next;
        }
    }
}

template void RadixSortSignatureRecords<0>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<1>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<2>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<3>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<4>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<5>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<6>(ORVSignatureRecord*, ORVSignatureRecord*);
template void RadixSortSignatureRecords<7>(ORVSignatureRecord*, ORVSignatureRecord*);

void InsertionSortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last) {
    // Also keeps first + 1 from passing last on an empty range.
    if (last - first < 2)
        return;
    for (ORVSignatureRecord* r = first + 1; r != last; ++r) {
        const std::uint64_t key = r->key();
        // A record already in order costs one comparison and no move.
        if (key >= (r - 1)->key())
            continue;
        const ORVSignatureRecord moving = *r;
        ORVSignatureRecord* gap = r;
        for (; gap != first && (gap - 1)->key() > key; --gap)
            *gap = *(gap - 1);
        *gap = moving;
    }
}

void SortSignatureRecords(ORVSignatureRecord* first, ORVSignatureRecord* last) {
    const std::ptrdiff_t n = last - first;
    if (n > SignatureSortLimits::INSERTION_SORT_MAX)
        RadixSortSignatureRecords<7>(first, last);
    else if (n >= 2)
        InsertionSortSignatureRecords(first, last);
}

}  // namespace ORV_STEREO
