#pragma once
// A vocabulary tree of 32-byte ORB descriptors, flattened breadth-first from
// its tree file (io_vocab_tree::VocabularyTree): the root is node 0 and the
// children of a node are consecutive. A leaf's index is its word id.
// Elements without a usable centre are left out with their subtrees and the
// node ranges are counted over the kept elements only.

#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <vector>

#include "src/OE/Localizer/ORB.h"

namespace OE::Localizer {

// Differing bits, 0 to 256.
inline int descriptorDistance(const ORBBase& a, const ORBBase& b) {
    std::uint64_t wa[4];
    std::uint64_t wb[4];
    std::memcpy(wa, a.bits.data(), sizeof wa);
    std::memcpy(wb, b.bits.data(), sizeof wb);
    return std::popcount(wa[0] ^ wb[0]) + std::popcount(wa[1] ^ wb[1]) + std::popcount(wa[2] ^ wb[2]) +
           std::popcount(wa[3] ^ wb[3]);
}

template <class T>
struct VocabularyTreeNode {
    T centre;
    std::int32_t firstChild = 0;
    std::int32_t childCount = 0;  // 0: a leaf
};

template <class T>
struct VocabularyTree {
    std::vector<VocabularyTreeNode<T>> nodes;
    // The largest child list of the file's tree (1 for a lone root).
    std::uint32_t largestBranching = 0;
};

// Parses and flattens; false when the message cannot be parsed.
template <class T>
bool loadVocabularyTreeFromStream(std::istream& in, std::vector<T>& centres, std::vector<std::int32_t>& firstChildren,
                                  std::vector<std::int32_t>& childCounts, std::uint32_t& largestBranching);

// False when the stream is not good on entry or cannot be parsed.
template <class T>
bool loadVocabularyTree(VocabularyTree<T>& tree, std::istream& in);

}  // namespace OE::Localizer
