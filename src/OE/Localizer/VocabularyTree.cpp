/*
 * Turns a serialised vocabulary tree into flat arrays. loadVocabularyTreeFromStream parses the
 * message and walks it breadth-first with a queue, appending kept nodes to three parallel vectors;
 * loadVocabularyTree then zips these into the nodes of the tree. An index into one vector is valid
 * in the others, so they must grow together.
 */
#include "src/OE/Localizer/VocabularyTree.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <iostream>
#include <optional>
#include <utility>

#include "OE/Localizer/vocab_tree.pb.h"
#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::Localizer {

namespace {

constexpr const char* SOURCE = "src/OE/Localizer/VocabularyTree";

// Turns an exception from createDescriptor into a log entry and an empty result, so one bad
// element costs its own subtree and not the whole load.
template <class T>
std::optional<T> centreOf(const io_vocab_tree::Tree& element) {
    try {
        return T::createDescriptor(element.centre());
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(
                LogLevel::ERROR, SOURCE, "loadVocabularyTreeFromStream", 167,
                formatToString("ERROR. Exception triggered when building tree from protobuf file: %s", e.what()));
        return std::nullopt;
    }
}

}  // namespace

template <class T>
bool loadVocabularyTreeFromStream(std::istream& in, std::vector<T>& centres, std::vector<std::int32_t>& firstChildren,
                                  std::vector<std::int32_t>& childCounts, std::uint32_t& largestBranching) {
    io_vocab_tree::VocabularyTree message;
    // Nothing has been written to the outputs yet, so they keep their contents when parsing fails.
    if (!message.ParseFromIstream(&in)) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, SOURCE, "loadVocabularyTreeFromStream", 121,
                        "ERROR. Failed to parse the content of the vocabulary tree file");
        return false;
    }
    centres.clear();
    firstChildren.clear();
    childCounts.clear();
    largestBranching = 1;
    const io_vocab_tree::Tree& root = message.tree();
    std::optional<T> rootCentre = centreOf<T>(root);
    // An unusable root still counts as a successful load, with empty vectors and a largest
    // branching of 1.
    if (!rootCentre)
        return true;
    centres.push_back(*rootCentre);
    firstChildren.push_back(0);
    childCounts.push_back(0);
    // Nodes whose children are still to be placed, in index order.
    std::deque<std::pair<std::int32_t, const io_vocab_tree::Tree*>> pending{{0, &root}};
    // First in, first out gives the breadth-first numbering. For a root with children A and B,
    // where A has two children and B one, the root is 0, A and B are 1 and 2, A's children 3 and
    // 4, and B's child 5.
    while (!pending.empty()) {
        const auto [index, element] = pending.front();
        pending.pop_front();
        const auto& children = element->subtree();
        if (children.empty())
            continue;
        // Counts the children in the file, including those dropped below.
        largestBranching = std::max(largestBranching, static_cast<std::uint32_t>(children.size()));
        // All children of this node are appended before the next node is taken, which keeps their
        // indices consecutive.
        const auto first = static_cast<std::int32_t>(centres.size());
        for (const io_vocab_tree::Tree& child : children) {
            std::optional<T> centre = centreOf<T>(child);
            if (!centre)
                continue;
            // The index is read before the push_back that fills it. The pointer stays valid
            // because `message` outlives the queue and is not modified.
            pending.emplace_back(static_cast<std::int32_t>(centres.size()), &child);
            centres.push_back(*centre);
            firstChildren.push_back(0);
            childCounts.push_back(0);
        }
        const auto kept = static_cast<std::int32_t>(centres.size()) - first;
        // A node whose children were all dropped becomes a leaf with firstChild 0, which cannot be
        // mistaken for a child because index 0 is the root.
        firstChildren[static_cast<std::size_t>(index)] = kept > 0 ? first : 0;
        childCounts[static_cast<std::size_t>(index)] = kept;
    }
    return true;
}

template <class T>
bool loadVocabularyTree(VocabularyTree<T>& tree, std::istream& in) {
    if (!in.good()) {
        std::cout << "ERROR: Vocabulary tree file could not be opened." << std::endl;
        return false;
    }
    // Loaded into locals first, so a failed parse leaves the caller's tree as it was.
    std::vector<T> centres;
    std::vector<std::int32_t> firstChildren;
    std::vector<std::int32_t> childCounts;
    std::uint32_t largest = 0;
    if (!loadVocabularyTreeFromStream(in, centres, firstChildren, childCounts, largest))
        return false;
    tree.nodes.clear();
    tree.nodes.reserve(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i)
        tree.nodes.push_back({centres[i], firstChildren[i], childCounts[i]});
    tree.largestBranching = largest;
    return true;
}

// The template bodies live in this source file, so another descriptor type needs its own
// instantiations here to link.
template bool loadVocabularyTreeFromStream<ORBBlurry>(std::istream&, std::vector<ORBBlurry>&,
                                                      std::vector<std::int32_t>&, std::vector<std::int32_t>&,
                                                      std::uint32_t&);
template bool loadVocabularyTreeFromStream<ORBSharp>(std::istream&, std::vector<ORBSharp>&, std::vector<std::int32_t>&,
                                                     std::vector<std::int32_t>&, std::uint32_t&);
template bool loadVocabularyTree<ORBBlurry>(VocabularyTree<ORBBlurry>&, std::istream&);
template bool loadVocabularyTree<ORBSharp>(VocabularyTree<ORBSharp>&, std::istream&);

}  // namespace OE::Localizer
