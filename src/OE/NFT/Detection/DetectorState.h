#pragma once
// The natural-feature detector's state of one descriptor kind: its
// parameters, its model database and the models registered in it (held
// weakly, so the state never keeps a model alive).

#include <istream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/OE/Localizer/Matcher/Matcher.h"
#include "src/OE/NFT/Models.h"

namespace OE::NFT {

namespace DetectorConstants {
constexpr const char* BLURRY_TREE_FILE = "tree-b-20-d-2-r-10-numSig-168673445.bin";
constexpr const char* SHARP_TREE_FILE = "tree-ORB-sharp-b-20-d-2-r-10-numSig-195777265.bin";
constexpr int MAX_MATCH_DISTANCE = 70;
constexpr int MATCHES_PER_KEYFRAME = 3;
constexpr int GRAVITY_TOLERANCE_STEPS = 35;
constexpr int BLURRY_LAST_LEVEL = 2;
constexpr int BLURRY_FEATURES = 1500;
constexpr float BLURRY_SCALE = 1.4f;
constexpr int SHARP_FEATURES = 500;
constexpr float SHARP_SCALE = 1.41421354f;
constexpr float LN_SQRT2 = 0.34657356f;
constexpr float SHARP_SMALLEST_SIDE = 70.0f;
// Frames whose shorter side is this or less give the sharp pyramid no level.
constexpr int MIN_FRAME_SIDE = 49;
}  // namespace DetectorConstants

struct RegisteredModel {
    std::weak_ptr<const NaturalFeaturesModel> model;
    int objectId = -1;
    // Map keyframes by identity; an image model's one keyframe under null.
    std::unordered_map<const Keyframe*, std::int32_t> keyframeIds;
};

template <class Descriptor>
struct InternalData {
    InternalData(std::istream& treeFile, const DetectParameters& parameters)
        : parameters(parameters), matcher(treeFile) {}

    DetectParameters parameters;
    Localizer::Matcher<Descriptor> matcher;
    std::vector<RegisteredModel> models;
};

}  // namespace OE::NFT
