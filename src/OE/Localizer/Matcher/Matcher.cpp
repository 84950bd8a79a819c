/*
 * Stores the descriptors of reference views under the words of a vocabulary tree and keeps posting
 * lists for the views that are currently active. Adding an image or a map first stores its
 * landmarks as object points, then turns each view into a keyframe whose observations get their
 * words at once. No posting is written at that stage: setActiveKeyframes later adds and removes
 * postings to match the wanted ids. Objects, points, observations and keyframes refer to each
 * other by slot id, and postings also hold raw pointers to observations, so an observation must
 * outlive its postings.
 */
#include "src/OE/Localizer/Matcher/Matcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/Measurement.h"
#include "src/OE/NFT/Geodesy.h"
#include "src/OE/NFT/Models.h"

namespace OE::Localizer {

using namespace MatcherConstants;

namespace {

constexpr const char* SOURCE = "src/OE/Localizer/Matcher";

// The mask wraps the truncated product into a byte instead of clamping it: a product of 260
// becomes 4 and -1 becomes 255.
std::uint8_t angleByte(float degrees) {
    return static_cast<std::uint8_t>(static_cast<int>(degrees * DEGREES_TO_STEPS) & 0xff);
}

template <class T>
T descriptorOfRow(const cv::Mat& descriptors, int row) {
    return T(descriptors.ptr<unsigned char>(row));
}

}  // namespace

// Keeps the measurements that are inliers with a live landmark, and builds the descriptor matrix
// so that row i belongs to feature i. Callers rely on that pairing. If no kept measurement has a
// single-row descriptor, the matrix is returned empty although features may exist.
std::vector<KeyframeFeature> extractKeyframeFeatures(
    const std::vector<Measurement, Eigen::aligned_allocator<Measurement>>& measurements, cv::Mat& descriptors) {
    std::vector<KeyframeFeature> features;
    descriptors.release();
    for (const Measurement& m : measurements) {
        if (!m.inlier || m.landmark == nullptr || m.landmark->status == 0)
            continue;
        const Keypoint& k = m.keypoint;
        features.push_back({static_cast<float>(k.position.x()), static_cast<float>(k.position.y()),
                            static_cast<float>(k.scaleFactor), static_cast<float>(k.orientation),
                            static_cast<float>(k.score), k.level, m.landmark->index});
        if (k.descriptor.rows == 1) {
            // The matrix is allocated at the first descriptor with one row per measurement, an
            // upper bound, since the number of kept ones is not known yet. Zero filling gives a
            // defined row to a feature that has no descriptor.
            if (descriptors.rows != static_cast<int>(measurements.size()) || descriptors.cols != k.descriptor.cols ||
                descriptors.type() != k.descriptor.type())
                descriptors =
                    cv::Mat::zeros(static_cast<int>(measurements.size()), k.descriptor.cols, k.descriptor.type());
            // The feature was pushed just above, so its row is the current size minus one.
            k.descriptor.copyTo(descriptors.row(static_cast<int>(features.size()) - 1));
        }
    }
    // Cuts the unused rows; the clone releases the larger buffer, which a plain row range would
    // keep alive.
    if (!descriptors.empty())
        descriptors = descriptors.rowRange(0, static_cast<int>(features.size())).clone();
    return features;
}

// On success there is one posting list per tree node, inner nodes included, so a leaf's node index
// is its word id and indexes the lists directly. On failure the nodes are cleared, and descriptors
// then get no words.
template <class T>
Matcher<T>::Matcher(std::istream& treeFile) {
    loaded_ = loadVocabularyTree(tree, treeFile);
    if (loaded_) {
        invertedFiles.resize(tree.nodes.size());
        // The cast truncates: a branching of 10 and a fraction of 0.25 give 2. A result of 0 is
        // raised to 1 during quantization.
        maxBranches = static_cast<std::int32_t>(static_cast<float>(tree.largestBranching) * branchFraction);
    } else {
        tree.nodes.clear();
    }
}

// Deep copy that keeps every slot id. Empty slots and free id lists are copied as well, so ids
// held by callers mean the same thing in both matchers and later additions reuse the same slots.
// Raw pointers are redirected to the new objects; otherwise the copy would depend on the lifetime
// of the source.
template <class T>
Matcher<T>::Matcher(const Matcher& other)
    : tree(other.tree),
      assignmentMode(other.assignmentMode),
      branchRatio(other.branchRatio),
      branchFraction(other.branchFraction),
      maxBranches(other.maxBranches),
      loaded_(other.loaded_) {
    // Maps each source observation to its copy, for redirecting the postings at the end.
    std::unordered_map<const Observation<T>*, const Observation<T>*> copies;
    objects.freeIds = other.objects.freeIds;
    objects.slots.resize(other.objects.slots.size());
    for (std::size_t o = 0; o < other.objects.slots.size(); ++o) {
        const MatcherObject<T>* source = other.objects.slots[o].get();
        if (!source)
            continue;
        auto object = std::make_unique<MatcherObject<T>>();
        object->points.freeIds = source->points.freeIds;
        object->points.slots.resize(source->points.slots.size());
        for (std::size_t p = 0; p < source->points.slots.size(); ++p)
            if (source->points.slots[p])
                object->points.slots[p] = std::make_unique<ObjectPoint>(*source->points.slots[p]);
        object->observations.freeIds = source->observations.freeIds;
        object->observations.slots.resize(source->observations.slots.size());
        for (std::size_t i = 0; i < source->observations.slots.size(); ++i) {
            const Observation<T>* from = source->observations.slots[i].get();
            if (!from)
                continue;
            auto copy = std::make_unique<Observation<T>>(*from);
            // The points were copied before the observations so that this lookup finds the new
            // point and not the source's.
            copy->point = object->points.get(from->landmarkId);
            copies[from] = copy.get();
            object->observations.slots[i] = std::move(copy);
        }
        objects.slots[o] = std::move(object);
    }
    keyframes.freeIds = other.keyframes.freeIds;
    keyframes.slots.resize(other.keyframes.slots.size());
    for (std::size_t k = 0; k < other.keyframes.slots.size(); ++k)
        if (other.keyframes.slots[k])
            keyframes.slots[k] = std::make_unique<LocalizerKeyframe>(*other.keyframes.slots[k]);
    // The copied postings still point into the source until the loop below replaces each pointer.
    // A posting whose observation was not copied makes at() throw instead of leaving a foreign
    // pointer behind.
    invertedFiles = other.invertedFiles;
    for (auto& file : invertedFiles)
        for (InvertedFileEntry<T>& entry : file)
            entry.observation = copies.at(entry.observation);
}

template <class T>
std::int32_t Matcher<T>::createObject() {
    return objects.add(std::make_unique<MatcherObject<T>>());
}

template <class T>
void Matcher<T>::removeObjectFromVocabularyTree(std::int32_t objectId) {
    if (!objects.get(objectId)) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, SOURCE, "removeObjectFromVocabularyTree", 199,
                        formatToString("Model with ID %i could not be removed from search since it does not exist "
                                       "in the database\n",
                                       objectId));
        return;
    }
    // The object's keyframes stay, inactive from the next setActiveKeyframes on, which takes
    // their postings out before a frame is matched.
}

// Points are stored under the landmark's own index, because features refer to landmarks by that
// number. Indices outside the list size and landmarks with status 0 are skipped, and features that
// name them find no point later. This has to run before the keyframes are added.
template <class T>
template <class Landmarks>
void Matcher<T>::addPoints(MatcherObject<T>& object, const Landmarks& landmarks) {
    const auto count = static_cast<std::int32_t>(landmarks.size());
    for (const auto& landmark : landmarks) {
        if (landmark->status == 0 || landmark->index < 0 || landmark->index >= count)
            continue;
        auto point = std::make_unique<ObjectPoint>();
        point->position = landmark->position.template cast<float>();
        point->normal = landmark->normal.template cast<float>();
        object.points.insertAt(landmark->index, std::move(point));
    }
}

// Returns leaf node indices: one for greedy descent, one or more for multi-branch descent, and
// none when the tree is empty.
template <class T>
std::vector<std::int32_t> Matcher<T>::wordsOf(const T& descriptor, bool multiBranch) const {
    std::vector<std::int32_t> words;
    if (tree.nodes.empty())
        return words;
    if (multiBranch)
        quantizeMultiBranch(descriptor, 0, maxBranches, words, branchRatio);
    else
        words.push_back(quantizeGreedy(descriptor));
    return words;
}

// Returns the new keyframe's slot id, or -1 for an unknown object, in which case nothing is
// stored. The keyframe's own id field holds the object id, not this slot id; activation uses it to
// find the object again.
template <class T>
std::int32_t Matcher<T>::addKeyframe(
    std::int32_t objectId, const std::vector<Measurement, Eigen::aligned_allocator<Measurement>>& measurements,
    bool hasGravity, float gravityAngle) {
    cv::Mat descriptors;
    const std::vector<KeyframeFeature> features = extractKeyframeFeatures(measurements, descriptors);
    MatcherObject<T>* object = objects.get(objectId);
    if (!object)
        return -1;
    const std::int32_t keyframeId =
        keyframes.add(std::make_unique<LocalizerKeyframe>(objectId, hasGravity, gravityAngle));
    indexKeyframeFeatures(*object, keyframeId, features, descriptors);
    return keyframeId;
}

// Turns each descriptor row into an observation owned by the object and records its id in the
// keyframe. The words are computed here, so changing the assignment mode later does not affect
// keyframes already added.
template <class T>
void Matcher<T>::indexKeyframeFeatures(MatcherObject<T>& object, std::int32_t keyframeId,
                                       const std::vector<KeyframeFeature>& features, const cv::Mat& descriptors) {
    LocalizerKeyframe& keyframe = *keyframes.get(keyframeId);
    const bool multiBranch = assignmentMode == ASSIGN_KEYFRAMES_MULTI_BRANCH;
    // A row is read through a raw pointer as a fixed-size descriptor, so width and type must fit
    // first. If they do not, the keyframe stays but has no observations.
    const bool usable = descriptors.cols == ORBConstants::DESCRIPTOR_BYTES && descriptors.type() == CV_8U;
    for (int r = 0; usable && r < descriptors.rows; ++r) {
        const KeyframeFeature& feature = features[static_cast<std::size_t>(r)];
        const ObjectPoint* point = object.points.get(feature.landmarkId);
        if (!point) {
            // The placeholder keeps pointIndices aligned with the descriptor rows.
            keyframe.pointIndices.push_back(-1);
            continue;
        }
        auto observation = std::make_unique<Observation<T>>();
        observation->descriptor = descriptorOfRow<T>(descriptors, r);
        observation->x = feature.x;
        observation->y = feature.y;
        observation->scaleFactor = feature.scaleFactor;
        observation->orientation = feature.orientation;
        observation->score = feature.score;
        observation->level = feature.level;
        observation->landmarkId = feature.landmarkId;
        observation->keyframeId = keyframeId;
        observation->point = point;
        observation->wordIds = wordsOf(observation->descriptor, multiBranch);
        keyframe.pointIndices.push_back(object.observations.add(std::move(observation)));
    }
}

// Landmarks go in before the measurements, since an observation is created only if its point is
// already there. A model without a gravity angle is stored with 0 and marked invalid.
template <class T>
std::int32_t Matcher<T>::addImageToVocabularyTree(std::int32_t objectId, const NFT::ImageModel& model) {
    if (MatcherObject<T>* object = objects.get(objectId))
        addPoints(*object, model.landmarks);
    return addKeyframe(objectId, model.measurements, model.gravityTheta.has_value(), model.gravityTheta.value_or(0.0f));
}

// Derives the gravity direction from the frame's attitude before adding the view. Without a valid
// attitude the keyframe is still added, with its gravity marked invalid.
template <class T>
std::int32_t Matcher<T>::addKeyframeToVocabularyTree(std::int32_t objectId, const Keyframe& keyframe) {
    bool hasGravity = false;
    float angle = 0.0f;
    if (keyframe.frame.attitudeValid) {
        Eigen::Matrix3d flip;
        // A proper rotation with determinant +1 that swaps and negates x and y and negates z. The
        // gravity vector computed below thus becomes (R21, R20, R22) of the attitude matrix R,
        // counting from 0, and the angle is that of (R21, R20).
        flip << 0, -1, 0, -1, 0, 0, 0, 0, -1;
        const Eigen::Matrix3d r = keyframe.frame.attitude.toRotationMatrix() * flip;
        cv::Mat rotation(3, 3, CV_64F);
        // Copied by element because Eigen stores columns first by default and OpenCV rows first; a
        // raw memory copy would transpose the rotation.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation.at<double>(i, j) = r(i, j);
        const auto [gravity, valid] = ComputeGravityOrientation(rotation, GravityConstants::MIN_TILT_DEGREES);
        hasGravity = valid;
        angle = gravity;
    }
    return addKeyframe(objectId, keyframe.measurements, hasGravity, angle);
}

// Adds the landmarks once for the whole map, then each keyframe whose kind is not 0. The result is
// keyed by pointers into the map, so it is usable only while those keyframes live. With an unknown
// object id every entry is -1.
template <class T>
std::unordered_map<const Keyframe*, std::int32_t> Matcher<T>::addMapToVocabularyTree(std::int32_t objectId,
                                                                                     const Map& map) {
    std::unordered_map<const Keyframe*, std::int32_t> ids;
    ids.max_load_factor(1.0f);
    if (MatcherObject<T>* object = objects.get(objectId))
        addPoints(*object, map.landmarks);
    for (const std::unique_ptr<Keyframe>& keyframe : map.keyframes) {
        if (keyframe->kind == 0)
            continue;
        const std::int32_t id = addKeyframeToVocabularyTree(objectId, *keyframe);
        ids.emplace(keyframe.get(), id);
    }
    return ids;
}

// Picks the keyframes that may be visible from the device position. Without a valid fix all are
// returned, and a keyframe without its own fix is kept because it cannot be ruled out. Kind is not
// checked here, so a returned keyframe need not have an entry in the map from
// addMapToVocabularyTree.
template <class T>
std::vector<const Keyframe*> Matcher<T>::selectKeyframesByLocation(const NFT::MapDescriptorModel& model,
                                                                   const GPSFrame& fix) const {
    std::vector<const Keyframe*> selected;
    const std::vector<std::unique_ptr<Keyframe>>& all = model.map->keyframes;
    if (!fix.valid) {
        for (const auto& keyframe : all)
            selected.push_back(keyframe.get());
        return selected;
    }
    // Both altitudes are set to 0, so height errors do not enter the distance.
    const Eigen::Vector3d device = NFT::LlaToEcef({fix.latitude, fix.longitude, 0.0});
    std::vector<std::pair<double, const Keyframe*>> others;
    for (const auto& keyframe : all) {
        const GPSFrame& own = keyframe->frame.gps;
        if (!own.valid) {
            selected.push_back(keyframe.get());
            continue;
        }
        const double d = (NFT::LlaToEcef({own.latitude, own.longitude, 0.0}) - device).norm();
        // Both accuracies widen the radius: 50 with accuracies 10 and 5 accepts distances up to
        // 65.
        if (d <= static_cast<double>(model.gpsRadius) + fix.horizontalAccuracy + own.horizontalAccuracy)
            selected.push_back(keyframe.get());
        else
            others.emplace_back(d, keyframe.get());
    }
    const auto wanted = static_cast<std::size_t>(std::max(model.gpsMinFrames, 0));
    if (selected.size() < wanted) {
        // Too few hits are topped up with the nearest rejected keyframes: 3 selected and 5 wanted
        // adds up to 2. Only those few need sorting.
        const std::size_t n = std::min(others.size(), wanted - selected.size());
        std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(n), others.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < n; ++i)
            selected.push_back(others[i].second);
    }
    return selected;
}

// Makes the active set equal to the wanted ids that exist. Keyframes active before and after keep
// their postings untouched, so the cost follows the change. The sorted copy serves the binary
// search, while activation follows the caller's order.
template <class T>
void Matcher<T>::setActiveKeyframes(const std::vector<std::int32_t>& wanted) {
    std::vector<std::int32_t> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    for (std::int32_t id = 0; id < keyframes.size(); ++id) {
        const LocalizerKeyframe* keyframe = keyframes.get(id);
        if (keyframe && keyframe->modelFlag && !std::binary_search(sorted.begin(), sorted.end(), id))
            deactivateKeyframe(id);
    }
    for (const std::int32_t id : wanted)
        activateKeyframe(id);
}

// Appends one posting per observation and word. The flag makes a repeated call do nothing, so
// duplicate ids in the wanted list do not produce duplicate postings.
template <class T>
void Matcher<T>::activateKeyframe(std::int32_t id) {
    LocalizerKeyframe* keyframe = keyframes.get(id);
    if (!keyframe || keyframe->modelFlag)
        return;
    const MatcherObject<T>* object = objects.get(keyframe->id);
    if (!object) {
        std::cout << "ERROR. Existing keyframe with non-existent object ID assigned. Logic error. " << std::endl;
        return;
    }
    const std::uint8_t gravity = angleByte(static_cast<float>(keyframe->gravityOrientation));
    for (const std::int32_t observationId : keyframe->pointIndices) {
        const Observation<T>* observation = object->observations.get(observationId);
        if (!observation)
            continue;
        for (const std::int32_t word : observation->wordIds) {
            if (word < 0 || static_cast<std::size_t>(word) >= invertedFiles.size())
                continue;
            invertedFiles[static_cast<std::size_t>(word)].push_back(
                {observation->descriptor, keyframe->id, observation->keyframeId, observation->landmarkId, gravity,
                 angleByte(observation->orientation), static_cast<std::uint8_t>(observation->level & 0xff),
                 keyframe->gravityValid, observation});
        }
    }
    // Set only after the postings are in; a keyframe whose object is missing stays inactive and is
    // tried again next time.
    keyframe->modelFlag = true;
}

// Scans all posting lists for the keyframe's slot id and removes its entries, keeping the order of
// the others. The scan is skipped for an inactive keyframe, which has no postings.
template <class T>
void Matcher<T>::deactivateKeyframe(std::int32_t id) {
    LocalizerKeyframe* keyframe = keyframes.get(id);
    if (!keyframe)
        return;
    if (keyframe->modelFlag)
        for (auto& file : invertedFiles)
            file.erase(std::remove_if(file.begin(), file.end(), [id](const auto& e) { return e.keyframeId == id; }),
                       file.end());
    keyframe->modelFlag = false;
}

// Walks from the root to a leaf, taking the nearest child at each level. The strict comparison
// keeps the first child on a tie, and starting from the first child gives a valid step even if no
// distance compares lower. Children must lie next to each other in the node array.
template <class T>
std::int32_t Matcher<T>::quantizeGreedy(const T& descriptor) const {
    if (tree.nodes.empty())
        return -1;
    std::int32_t node = 0;
    while (tree.nodes[static_cast<std::size_t>(node)].childCount > 0) {
        const VocabularyTreeNode<T>& current = tree.nodes[static_cast<std::size_t>(node)];
        float best = FLT_MAX;
        std::int32_t next = current.firstChild;
        for (std::int32_t c = current.firstChild; c < current.firstChild + current.childCount; ++c) {
            const auto d =
                static_cast<float>(descriptorDistance(descriptor, tree.nodes[static_cast<std::size_t>(c)].centre));
            if (d < best) {
                best = d;
                next = c;
            }
        }
        node = next;
    }
    return node;
}

// Descends into the nearest child and also into others nearly as close, collecting every leaf
// reached. The limit applies per node, so two branches over three levels can give up to 8 leaves.
template <class T>
void Matcher<T>::quantizeMultiBranch(const T& descriptor, std::int32_t node, std::int32_t branchLimit,
                                     std::vector<std::int32_t>& leaves, float ratio) const {
    if (node < 0 || static_cast<std::size_t>(node) >= tree.nodes.size())
        return;
    const VocabularyTreeNode<T>& current = tree.nodes[static_cast<std::size_t>(node)];
    if (current.childCount <= 0) {
        leaves.push_back(node);
        return;
    }
    std::vector<std::pair<float, std::int32_t>> children;
    children.reserve(static_cast<std::size_t>(current.childCount));
    for (std::int32_t c = current.firstChild; c < current.firstChild + current.childCount; ++c)
        children.emplace_back(
            static_cast<float>(descriptorDistance(descriptor, tree.nodes[static_cast<std::size_t>(c)].centre)), c);
    // At least one branch is followed even for a limit of 0, so each inner node with children
    // leads to a leaf.
    const auto k = static_cast<std::size_t>(std::max(1, std::min(branchLimit, current.childCount)));
    std::partial_sort(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(k), children.end());
    quantizeMultiBranch(descriptor, children[0].second, branchLimit, leaves, ratio);
    // With distances 20, 22 and 30 and a ratio of 1.2 the limit is 24, so the first two are
    // followed. A best distance of 0 makes the limit 0 and leaves only the best child.
    const float limit = children[0].first * ratio;
    for (std::size_t j = 1; j < k; ++j) {
        // The first k children are in ascending order, so once one fails the later ones fail too.
        if (!(limit > children[j].first))
            break;
        quantizeMultiBranch(descriptor, children[j].second, branchLimit, leaves, ratio);
    }
}

template class Matcher<ORBBlurry>;
template class Matcher<ORBSharp>;

}  // namespace OE::Localizer
