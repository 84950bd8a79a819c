#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OE/Localizer/vocab_tree.pb.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Localizer/Matcher/Matcher.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/NFT/Models.h"

namespace {

using OE::Localizer::ORBBlurry;
using Matcher = OE::Localizer::Matcher<ORBBlurry>;

// 32 bytes whose first n bits are set: distance(bits(a), bits(b)) = |a - b|.
std::string bits(int n) {
    std::string bytes(32, '\0');
    for (int i = 0; i < n; ++i)
        bytes[static_cast<std::size_t>(i / 8)] =
            static_cast<char>(bytes[static_cast<std::size_t>(i / 8)] | (1 << (i % 8)));
    return bytes;
}

ORBBlurry descriptor(int n) {
    const std::string b = bits(n);
    return ORBBlurry(reinterpret_cast<const unsigned char*>(b.data()));
}

// A node with a centre of n bits (or raw bytes) and children.
io_vocab_tree::Tree node(int n, std::vector<io_vocab_tree::Tree> children = {}) {
    io_vocab_tree::Tree t;
    t.mutable_centre()->set_orb(bits(n));
    for (auto& c : children)
        *t.add_subtree() = std::move(c);
    return t;
}

std::string treeFile(const io_vocab_tree::Tree& root) {
    io_vocab_tree::VocabularyTree message;
    *message.mutable_tree() = root;
    return message.SerializeAsString();
}

std::unique_ptr<Matcher> matcherOf(const io_vocab_tree::Tree& root) {
    std::istringstream in(treeFile(root));
    return std::make_unique<Matcher>(in);
}

// Root, three children at 10, 20, 22 bits, each with three leaves around it.
io_vocab_tree::Tree twoLevels() {
    std::vector<io_vocab_tree::Tree> children;
    for (const int c : {10, 20, 22})
        children.push_back(node(c, {node(c - 1), node(c), node(c + 1)}));
    return node(0, std::move(children));
}

TEST(VisionVocabularyTree, FlattensBreadthFirst) {
    const auto matcher = matcherOf(twoLevels());
    ASSERT_TRUE(matcher->treeLoaded());
    const auto& nodes = matcher->tree.nodes;
    ASSERT_EQ(nodes.size(), 13u);
    EXPECT_EQ(nodes[0].firstChild, 1);
    EXPECT_EQ(nodes[0].childCount, 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(nodes[static_cast<std::size_t>(i)].firstChild, 4 + 3 * (i - 1));
        EXPECT_EQ(nodes[static_cast<std::size_t>(i)].childCount, 3);
    }
    for (std::size_t i = 4; i < 13; ++i)
        EXPECT_EQ(nodes[i].childCount, 0);
    EXPECT_EQ(OE::Localizer::descriptorDistance(nodes[5].centre, descriptor(10)), 0);  // second leaf of child 1
    EXPECT_EQ(matcher->tree.largestBranching, 3u);
    EXPECT_EQ(matcher->maxBranches, 0);  // int(3 x 0.15)
    EXPECT_EQ(matcher->invertedFiles.size(), 13u);

    std::vector<io_vocab_tree::Tree> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(node(i * 5));
    EXPECT_EQ(matcherOf(node(0, std::move(twenty)))->maxBranches, 3);
}

TEST(VisionVocabularyTree, LoneRootAndUnreadableFiles) {
    const auto lone = matcherOf(node(7));
    ASSERT_EQ(lone->tree.nodes.size(), 1u);
    EXPECT_EQ(lone->tree.largestBranching, 1u);
    EXPECT_EQ(lone->maxBranches, 0);
    EXPECT_EQ(lone->quantizeGreedy(descriptor(100)), 0);
    std::vector<std::int32_t> leaves;
    lone->quantizeMultiBranch(descriptor(100), 0, 3, leaves, 1.1f);
    EXPECT_EQ(leaves, std::vector<std::int32_t>{0});

    OE::Testing::VisionLogCapture log;
    std::istringstream garbage(std::string("\xff\xff\xff\xff not a tree", 16));
    const Matcher broken(garbage);
    EXPECT_FALSE(broken.treeLoaded());
    EXPECT_TRUE(broken.tree.nodes.empty());
    EXPECT_TRUE(broken.invertedFiles.empty());
    EXPECT_EQ(broken.maxBranches, 3);
    EXPECT_EQ(broken.quantizeGreedy(descriptor(1)), -1);
    leaves.clear();
    broken.quantizeMultiBranch(descriptor(1), 0, 3, leaves, 1.1f);
    EXPECT_TRUE(leaves.empty());

    std::istringstream ended;
    ended.setstate(std::ios::eofbit);
    EXPECT_FALSE(Matcher(ended).treeLoaded());
}

// A refused centre drops its subtree; the kept nodes' ranges stay inside the array.
TEST(VisionVocabularyTree, RefusedElementIsLeftOutConsistently) {
    io_vocab_tree::Tree root = twoLevels();
    root.mutable_subtree(1)->mutable_centre()->set_orb("short");
    root.mutable_subtree(2)->mutable_subtree(0)->mutable_centre()->clear_orb();
    OE::Testing::VisionLogCapture log;
    const auto matcher = matcherOf(root);
    ASSERT_TRUE(matcher->treeLoaded());
    const auto& nodes = matcher->tree.nodes;
    ASSERT_EQ(nodes.size(), 1u + 2u + 3u + 2u);
    EXPECT_EQ(nodes[0].childCount, 2);
    EXPECT_EQ(nodes[2].childCount, 2);
    for (const auto& n : nodes)
        EXPECT_LE(n.firstChild + n.childCount, static_cast<std::int32_t>(nodes.size()));
    EXPECT_EQ(log.texts().size(), 2u);
    // Every descent ends on a leaf that has an inverted file.
    for (int q = 0; q < 40; q += 3) {
        const std::int32_t leaf = matcher->quantizeGreedy(descriptor(q));
        ASSERT_GE(leaf, 0);
        ASSERT_LT(static_cast<std::size_t>(leaf), matcher->invertedFiles.size());
        EXPECT_EQ(nodes[static_cast<std::size_t>(leaf)].childCount, 0);
    }
    // Without a usable root centre there are no nodes, yet the load succeeds.
    io_vocab_tree::Tree headless = twoLevels();
    headless.mutable_centre()->set_orb("x");
    const auto empty = matcherOf(headless);
    EXPECT_TRUE(empty->treeLoaded());
    EXPECT_TRUE(empty->tree.nodes.empty());
    EXPECT_EQ(empty->quantizeGreedy(descriptor(3)), -1);
}

TEST(VisionVocabularyTree, Descents) {
    // One level: leaves 1, 2, 3 at 10, 20, 22 bits (and a tie for the greedy case).
    const auto flat = matcherOf(node(0, {node(10), node(20), node(22)}));
    struct Case {
        std::string name;
        int query;
        std::int32_t maxBranches;
        float ratio;
        std::vector<std::int32_t> leaves;
    };
    const std::vector<Case> cases{
        {"exactly best x ratio is not followed", 0, 3, 2.0f, {1}},
        {"within the ratio", 0, 3, 2.1f, {1, 2}},
        {"all three", 0, 3, 2.3f, {1, 2, 3}},
        {"limit 1 follows the nearest only", 0, 1, 5.0f, {1}},
        {"limit 0 follows the nearest only", 0, 0, 5.0f, {1}},
        {"limit above the child count", 0, 9, 5.0f, {1, 2, 3}},
        {"a zero best distance", 10, 3, 5.0f, {1}},
        {"equal distances by index", 21, 3, 5.0f, {2, 3}},
        {"nearest first", 21, 3, 12.0f, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> leaves;
        flat->quantizeMultiBranch(descriptor(c.query), 0, c.maxBranches, leaves, c.ratio);
        EXPECT_EQ(leaves, c.leaves) << c.name;
    }
    const auto ties = matcherOf(node(0, {node(30), node(10), node(10)}));
    EXPECT_EQ(ties->quantizeGreedy(descriptor(12)), 2);
    std::vector<std::int32_t> leaves;
    ties->quantizeMultiBranch(descriptor(12), 0, 3, leaves, 1.1f);
    EXPECT_EQ(leaves, (std::vector<std::int32_t>{2, 3}));

    // Two levels with three branches reach at most nine leaves, none twice.
    const auto deep = matcherOf(twoLevels());
    leaves.clear();
    deep->quantizeMultiBranch(descriptor(16), 0, 3, leaves, 10.0f);
    EXPECT_EQ(leaves.size(), 9u);
    EXPECT_EQ(deep->quantizeGreedy(descriptor(23)), 12);
}

// An image model whose landmarks and measurements exercise the feature rules.
struct Target {
    Target() {
        for (int i = 0; i < 6; ++i) {
            auto landmark = std::make_unique<OE::Landmark>(Eigen::Vector3d(i, 0, 0), Eigen::Vector3d(0, 0, 1));
            landmark->index = i;
            landmark->status = 1;
            landmarks.push_back(landmark.get());
            model.landmarks.push_back(std::move(landmark));
        }
        model.landmarks[4]->status = 0;  // no point, no feature
        model.landmarks[5]->index = 1;   // a second landmark with index 1: the first point stays
        model.landmarks[5]->position.x() = 99;
        for (int i = 0; i < 6; ++i) {
            const std::string b = bits(3 + 40 * i);
            const cv::Mat row(1, 32, CV_8U, const_cast<char*>(b.data()));
            OE::Measurement m(landmarks[static_cast<std::size_t>(i)],
                              OE::Keypoint(Eigen::Vector2d(i, 2 * i), 0, row, 1.0, 359.0, 1.2));
            m.inlier = i != 2;  // measurement 2 does not count
            model.measurements.push_back(m);
        }
        model.gravityTheta = 270.0f;
    }
    std::vector<OE::Landmark*> landmarks;
    OE::NFT::ImageModel model;
};

TEST(VisionMatcher, RegistersAnImageModel) {
    const auto matcher = matcherOf(twoLevels());
    Target target;
    const std::int32_t object = matcher->createObject();
    const std::int32_t keyframe = matcher->addImageToVocabularyTree(object, target.model);
    ASSERT_EQ(keyframe, 0);
    const auto& points = matcher->objects.get(object)->points;
    EXPECT_EQ(points.get(1)->position.x(), 1.0f);
    EXPECT_EQ(points.get(4), nullptr);
    // Features: measurements 0, 1, 3, 5 (2 is no inlier, 4's landmark has no status).
    const OE::Localizer::LocalizerKeyframe& k = *matcher->keyframes.get(keyframe);
    ASSERT_EQ(k.pointIndices.size(), 4u);
    EXPECT_TRUE(k.gravityValid);
    EXPECT_EQ(k.gravityOrientation, 270);
    EXPECT_FALSE(k.modelFlag);
    const auto& observations = matcher->objects.get(object)->observations;
    const auto* fifth = observations.get(k.pointIndices[3]);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->landmarkId, 1);
    EXPECT_EQ(fifth->point, points.get(1));
    EXPECT_EQ(fifth->x, 5.0f);
    EXPECT_EQ(fifth->wordIds.size(), 1u);  // greedy for keyframes by default

    // A removed object takes nothing.
    matcher->removeObjectFromVocabularyTree(object);
    matcher->objects.remove(object);
    EXPECT_EQ(matcher->addImageToVocabularyTree(object, target.model), -1);
}

TEST(VisionMatcher, RefusesLandmarkIndicesPastTheLandmarkCount) {
    const auto matcher = matcherOf(twoLevels());
    Target target;
    target.model.landmarks[3]->index = 2000000000;
    const std::int32_t object = matcher->createObject();
    matcher->addImageToVocabularyTree(object, target.model);
    EXPECT_LE(matcher->objects.get(object)->points.size(), 6);
    EXPECT_EQ(matcher->objects.get(object)->points.get(3), nullptr);
}

TEST(VisionMatcher, ActivationPostsAndRemovesObservations) {
    auto matcher = matcherOf(twoLevels());
    Target target;
    const std::int32_t a = matcher->createObject();
    const std::int32_t b = matcher->createObject();
    const std::int32_t ka = matcher->addImageToVocabularyTree(a, target.model);
    const std::int32_t kb = matcher->addImageToVocabularyTree(b, target.model);
    const auto postings = [&] {
        std::size_t n = 0;
        for (const auto& file : matcher->invertedFiles)
            n += file.size();
        return n;
    };
    matcher->setActiveKeyframes({kb, ka, kb});
    EXPECT_EQ(postings(), 8u);
    // Postings carry the angle bytes the gravity check takes.
    for (const auto& file : matcher->invertedFiles)
        for (const auto& entry : file) {
            EXPECT_EQ(entry.keyframeGravityAngle, 192);  // int(270 x 0.7111111f) in single precision
            EXPECT_EQ(entry.keypointOrientation, 255);   // int(359 x 0.7111111)
            EXPECT_TRUE(entry.hasGravity);
            EXPECT_EQ(entry.observation->landmarkId, entry.landmarkId);
        }
    // The second keyframe's postings come first in each file: it was wanted first.
    const std::int32_t word = matcher->objects.get(a)->observations.get(0)->wordIds[0];
    EXPECT_EQ(matcher->invertedFiles[static_cast<std::size_t>(word)].front().keyframeId, kb);

    matcher->setActiveKeyframes({ka});
    EXPECT_EQ(postings(), 4u);
    matcher->deactivateKeyframe(kb);  // already inactive
    EXPECT_EQ(postings(), 4u);

    // Removing an object changes nothing in the database: its keyframe keeps its slot, and
    // the next activation round takes its postings out.
    OE::Testing::VisionLogCapture log;
    matcher->removeObjectFromVocabularyTree(a);
    EXPECT_EQ(postings(), 4u);
    EXPECT_TRUE(log.texts().empty());
    matcher->objects.remove(a);
    matcher->setActiveKeyframes({});
    EXPECT_EQ(postings(), 0u);
    ASSERT_NE(matcher->keyframes.get(ka), nullptr);
    EXPECT_FALSE(matcher->keyframes.get(ka)->modelFlag);
    // A new object does not take the old keyframe's id.
    const std::int32_t c = matcher->createObject();
    EXPECT_NE(matcher->addImageToVocabularyTree(c, target.model), ka);
    matcher->removeObjectFromVocabularyTree(7);
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find("Model with ID 7 could not be removed"), std::string::npos);
}

TEST(VisionMatcher, CopiesAreSelfContained) {
    auto source = matcherOf(twoLevels());
    Target target;
    const std::int32_t object = source->createObject();
    source->setActiveKeyframes({source->addImageToVocabularyTree(object, target.model)});
    const Matcher copy(*source);
    source.reset();  // AddressSanitizer reports any posting left pointing into it
    const auto& observations = copy.objects.get(object)->observations;
    std::size_t seen = 0;
    for (const auto& file : copy.invertedFiles)
        for (const auto& entry : file) {
            ++seen;
            EXPECT_EQ(entry.observation->point, copy.objects.get(object)->points.get(entry.landmarkId));
            bool owned = false;
            for (const auto& slot : observations.slots)
                owned = owned || slot.get() == entry.observation;
            EXPECT_TRUE(owned);
        }
    EXPECT_EQ(seen, 4u);
}

OE::GPSFrame fixAt(double northMetres, double accuracy, bool valid = true) {
    OE::GPSFrame fix;
    fix.latitude = northMetres / 111132.95;  // near the equator
    fix.horizontalAccuracy = accuracy;
    fix.valid = valid;
    return fix;
}

TEST(VisionMatcher, SelectsMapKeyframesByLocation) {
    OE::NFT::MapDescriptorModel model;
    model.gpsRadius = 30.0f;
    model.gpsMinFrames = 0;
    const std::vector<OE::GPSFrame> fixes{fixAt(0, 5), fixAt(100, 5), fixAt(0, 5, false), fixAt(500, 5),
                                          fixAt(1000, 5)};
    for (const OE::GPSFrame& fix : fixes) {
        OE::FrameData frame(1, OE::ImagePyramid::Box2x2);
        frame.gps = fix;
        model.map->keyframes.push_back(std::make_unique<OE::Keyframe>(frame, OE::Pose(), 2.0));
    }
    const auto matcher = matcherOf(twoLevels());
    const auto& k = model.map->keyframes;
    const auto select = [&](const OE::GPSFrame& fix) { return matcher->selectKeyframesByLocation(model, fix); };
    // Without a fix, all of them in order.
    EXPECT_EQ(select(fixAt(0, 5, false)).size(), 5u);
    // Near the first: the first and the one without a fix.
    EXPECT_EQ(select(fixAt(0, 5)), (std::vector<const OE::Keyframe*>{k[0].get(), k[2].get()}));
    // 100 m away (99.5 m on the meridian) is within radius + both accuracies: 30 + 65 + 5.
    EXPECT_EQ(select(fixAt(0, 65)).size(), 3u);
    EXPECT_EQ(select(fixAt(0, 64)).size(), 2u);
    // Too few selected: the nearest others fill up; more wanted than there are gives all.
    model.gpsMinFrames = 3;
    const auto filled = select(fixAt(0, 5));
    ASSERT_EQ(filled.size(), 3u);
    EXPECT_EQ(filled[2], k[1].get());
    model.gpsMinFrames = 50;
    EXPECT_EQ(select(fixAt(0, 5)).size(), 5u);
}

}  // namespace
