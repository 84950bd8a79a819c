#pragma once
// The natural-feature detector's model database over a vocabulary tree:
// registered targets (objects) with their 3D points and indexed keyframe
// features (observations), their keyframes, and per tree word an inverted
// file of postings of the active keyframes. Descends the tree greedily (one
// leaf) or along several near branches. Copies are deep and self-contained.

#include <Eigen/Core>
#include <cstdint>
#include <istream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/OE/Localizer/GravityOrientation.h"
#include "src/OE/Localizer/Matcher/SlotTable.h"
#include "src/OE/Localizer/VocabularyTree.h"

namespace OE {
class Keyframe;
class Map;
struct GPSFrame;
struct Measurement;
namespace NFT {
class ImageModel;
class MapDescriptorModel;
}  // namespace NFT
}  // namespace OE

namespace OE::Localizer {

namespace MatcherConstants {
constexpr std::int32_t ASSIGN_KEYFRAMES_GREEDY = 1;
constexpr std::int32_t ASSIGN_KEYFRAMES_MULTI_BRANCH = 2;
constexpr float DEFAULT_BRANCH_RATIO = 1.1f;
constexpr float DEFAULT_BRANCH_FRACTION = 0.15f;
constexpr std::int32_t DEFAULT_MAX_BRANCHES = 3;
// Degrees to 1/256 turns.
constexpr float DEGREES_TO_STEPS = 0.7111111f;
}  // namespace MatcherConstants

struct ObjectPoint {
    Eigen::Vector3f position = Eigen::Vector3f::Zero();
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
};

template <class T>
class Observation {
public:
    virtual ~Observation() = default;

    T descriptor;
    float x = 0.0f;  // level position
    float y = 0.0f;
    float scaleFactor = 1.0f;
    float orientation = -1.0f;  // degrees, negative without one
    float score = 0.0f;
    std::int32_t level = 0;
    std::int32_t landmarkId = -1;
    std::int32_t keyframeId = -1;
    const ObjectPoint* point = nullptr;
    std::vector<std::int32_t> wordIds;
};

template <class T>
struct MatcherObject {
    SlotTable<ObjectPoint> points;  // by landmark index
    SlotTable<Observation<T>> observations;
};

template <class T>
struct InvertedFileEntry {
    T descriptor;
    std::int32_t objectId = -1;
    std::int32_t keyframeId = -1;
    std::int32_t landmarkId = -1;
    std::uint8_t keyframeGravityAngle = 0;
    std::uint8_t keypointOrientation = 0;
    std::uint8_t level = 0;
    bool hasGravity = false;
    const Observation<T>* observation = nullptr;
};

struct KeyframeFeature {
    float x = 0.0f;
    float y = 0.0f;
    float scaleFactor = 1.0f;
    float orientation = -1.0f;
    float score = 0.0f;
    std::int32_t level = 0;
    std::int32_t landmarkId = -1;
};

// The kept features of a measurement list (inlier, with a landmark whose
// status is not 0) and their descriptor rows, row i for feature i.
std::vector<KeyframeFeature> extractKeyframeFeatures(
    const std::vector<Measurement, Eigen::aligned_allocator<Measurement>>& measurements, cv::Mat& descriptors);

// A matcher keyframe is a LocalizerKeyframe: `id` holds its object id,
// `gravityValid` / `gravityOrientation` its gravity, `pointIndices` the
// observation id of each descriptor row (-1 for none) and `modelFlag`
// whether its postings are in the inverted files.
template <class T>
class Matcher {
public:
    // An unreadable tree leaves the tree empty, no inverted files and maxBranches 3.
    explicit Matcher(std::istream& treeFile);
    Matcher(const Matcher& other);
    Matcher& operator=(const Matcher&) = delete;

    bool treeLoaded() const { return loaded_; }

    std::int32_t createObject();
    // Logs an unknown id. A known one's keyframes stay, inactive from the
    // next setActiveKeyframes on; the caller then removes the object.
    void removeObjectFromVocabularyTree(std::int32_t objectId);

    std::unordered_map<const Keyframe*, std::int32_t> addMapToVocabularyTree(std::int32_t objectId, const Map& map);
    std::int32_t addImageToVocabularyTree(std::int32_t objectId, const NFT::ImageModel& model);
    std::int32_t addKeyframeToVocabularyTree(std::int32_t objectId, const Keyframe& keyframe);
    std::vector<const Keyframe*> selectKeyframesByLocation(const NFT::MapDescriptorModel& model,
                                                           const GPSFrame& fix) const;

    void setActiveKeyframes(const std::vector<std::int32_t>& wanted);
    void activateKeyframe(std::int32_t id);
    void deactivateKeyframe(std::int32_t id);

    // -1 on a tree without nodes.
    std::int32_t quantizeGreedy(const T& descriptor) const;
    void quantizeMultiBranch(const T& descriptor, std::int32_t node, std::int32_t branchLimit,
                             std::vector<std::int32_t>& leaves, float branchRatio) const;

    SlotTable<MatcherObject<T>> objects;
    SlotTable<LocalizerKeyframe> keyframes;
    VocabularyTree<T> tree;
    std::vector<std::vector<InvertedFileEntry<T>>> invertedFiles;
    std::int32_t assignmentMode = MatcherConstants::ASSIGN_KEYFRAMES_GREEDY;
    float branchRatio = MatcherConstants::DEFAULT_BRANCH_RATIO;
    float branchFraction = MatcherConstants::DEFAULT_BRANCH_FRACTION;
    std::int32_t maxBranches = MatcherConstants::DEFAULT_MAX_BRANCHES;

private:
    // Points of landmarks with a status, under their index; indices at or
    // past the landmark count are refused.
    template <class Landmarks>
    void addPoints(MatcherObject<T>& object, const Landmarks& landmarks);
    std::int32_t addKeyframe(std::int32_t objectId,
                             const std::vector<Measurement, Eigen::aligned_allocator<Measurement>>& measurements,
                             bool hasGravity, float gravityAngle);
    // One observation per descriptor row whose landmark is a point of the object, with its
    // words; the keyframe lists each row's observation id, or -1. Nothing is posted yet.
    void indexKeyframeFeatures(MatcherObject<T>& object, std::int32_t keyframeId,
                               const std::vector<KeyframeFeature>& features, const cv::Mat& descriptors);
    std::vector<std::int32_t> wordsOf(const T& descriptor, bool multiBranch) const;

    bool loaded_ = false;
};

}  // namespace OE::Localizer
