// The natural-feature detector: frame ORB features looked up in the model
// database's vocabulary tree, filtered by rotation voting per keyframe and
// verified per model by PnP.
#include "src/OE/NFT/Detection/Detector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Localizer/GravityOrientation.h"
#include "src/OE/Localizer/Matcher/GeometryVerification.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/Geodesy.h"
#include "src/OE/NFT/Trackers.h"

namespace OE::NFT {

using namespace DetectorConstants;

namespace {

template <class Descriptor>
const char* builtInTreeFile();
template <>
const char* builtInTreeFile<Localizer::ORBBlurry>() {
    return BLURRY_TREE_FILE;
}
template <>
const char* builtInTreeFile<Localizer::ORBSharp>() {
    return SHARP_TREE_FILE;
}

// A missing key throws std::out_of_range with the documented text (the
// standard library's own at() words it differently).
template <class Table>
const typename Table::mapped_type& lookUp(const Table& table, const typename Table::key_type& key) {
    const auto found = table.find(key);
    if (found == table.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return found->second;
}

std::uint8_t quantise(float degrees) {
    return static_cast<std::uint8_t>(static_cast<int>(degrees * Localizer::MatcherConstants::DEGREES_TO_STEPS) & 0xff);
}

template <class Descriptor>
std::unordered_map<const NaturalFeaturesModel*, int> updateModelDatabase(InternalData<Descriptor>& state,
                                                                         const ModelList& models, const GPSFrame& fix) {
    std::unordered_map<const NaturalFeaturesModel*, int> ids;
    ids.max_load_factor(1.0f);
    std::unordered_set<const NaturalFeaturesModel*> listed;
    for (const auto& model : models)
        listed.insert(model.get());
    auto& matcher = state.matcher;
    for (auto record = state.models.begin(); record != state.models.end();) {
        const std::shared_ptr<const NaturalFeaturesModel> alive = record->model.lock();
        if (alive && listed.count(alive.get()) != 0) {
            ids[alive.get()] = record->objectId;
            ++record;
            continue;
        }
        matcher.removeObjectFromVocabularyTree(record->objectId);
        matcher.objects.remove(record->objectId);
        record = state.models.erase(record);
    }
    for (const auto& model : models) {
        if (!model || ids.count(model.get()) != 0)
            continue;
        RegisteredModel record;
        record.model = model;
        record.objectId = matcher.createObject();
        record.keyframeIds.max_load_factor(1.0f);
        if (const auto* map = dynamic_cast<const MapDescriptorModel*>(model.get()))
            record.keyframeIds = matcher.addMapToVocabularyTree(record.objectId, *map->map);
        else if (const auto* image = dynamic_cast<const ImageModel*>(model.get()))
            record.keyframeIds.emplace(nullptr, matcher.addImageToVocabularyTree(record.objectId, *image));
        ids[model.get()] = record.objectId;
        state.models.push_back(std::move(record));
    }
    std::vector<std::int32_t> wanted;
    for (const RegisteredModel& record : state.models) {
        const std::shared_ptr<const NaturalFeaturesModel> alive = record.model.lock();
        if (!alive)
            continue;
        if (const auto* map = dynamic_cast<const MapDescriptorModel*>(alive.get())) {
            for (const Keyframe* keyframe : matcher.selectKeyframesByLocation(*map, fix))
                wanted.push_back(lookUp(record.keyframeIds, keyframe));
        } else {
            wanted.push_back(lookUp(record.keyframeIds, nullptr));
        }
    }
    matcher.setActiveKeyframes(wanted);
    return ids;
}

}  // namespace

template <class Descriptor>
std::vector<Localizer::Match> matchFeatures(const Localizer::Matcher<Descriptor>& matcher,
                                            const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors,
                                            bool gravity, int k, float gravityAngle) {
    std::vector<std::vector<Localizer::Match>> perKeypoint(keypoints.size());
    if (matcher.tree.nodes.empty())
        return {};
    const std::uint8_t g = quantise(gravityAngle);
    const auto byDistance = [](const Localizer::Match& a, const Localizer::Match& b) {
        return a.distance < b.distance;
    };
    for (std::size_t i = 0; i < keypoints.size() && static_cast<int>(i) < descriptors.rows; ++i) {
        perKeypoint[i].reserve(16);
        const Descriptor d(descriptors.ptr<unsigned char>(static_cast<int>(i)));
        const std::uint8_t a = quantise(keypoints[i].angle);
        std::vector<std::int32_t> words;
        if (matcher.assignmentMode == Localizer::MatcherConstants::ASSIGN_KEYFRAMES_GREEDY)
            matcher.quantizeMultiBranch(d, 0, matcher.maxBranches, words, matcher.branchRatio);
        else
            words.push_back(matcher.quantizeGreedy(d));
        std::unordered_map<std::int32_t, std::vector<Localizer::Match>> candidates;
        candidates.max_load_factor(1.0f);
        for (const std::int32_t word : words) {
            if (word < 0 || static_cast<std::size_t>(word) >= matcher.invertedFiles.size())
                continue;
            for (const auto& e : matcher.invertedFiles[static_cast<std::size_t>(word)]) {
                const int distance = Localizer::descriptorDistance(d, e.descriptor);
                if (distance > MAX_MATCH_DISTANCE)
                    continue;
                if (gravity && e.hasGravity &&
                    !Localizer::CheckGravityOrientation(Localizer::QuantizedAngle::FromSteps(e.keypointOrientation),
                                                        Localizer::QuantizedAngle::FromSteps(a),
                                                        Localizer::QuantizedAngle::FromSteps(e.keyframeGravityAngle),
                                                        Localizer::QuantizedAngle::FromSteps(g),
                                                        Localizer::QuantizedAngle::FromSteps(GRAVITY_TOLERANCE_STEPS)))
                    continue;
                std::vector<Localizer::Match>& list = candidates[e.keyframeId];
                if (static_cast<int>(list.size()) >= k) {
                    if (!(static_cast<float>(distance) < list.front().distance))
                        continue;
                    std::pop_heap(list.begin(), list.end(), byDistance);
                    list.pop_back();
                }
                Localizer::Match match;
                match.modelPointId = e.objectId;
                match.modelClassId = e.observation->landmarkId;
                match.groupId = e.keyframeId;
                match.modelPosition[0] = e.observation->x;
                match.modelPosition[1] = e.observation->y;
                match.distance = static_cast<float>(distance);
                match.orientationDelta = static_cast<std::int8_t>(static_cast<std::uint8_t>(a - e.keypointOrientation));
                match.queryIndex = static_cast<std::int32_t>(i);
                list.push_back(match);
                std::push_heap(list.begin(), list.end(), byDistance);
            }
        }
        for (const auto& [keyframe, list] : candidates)
            perKeypoint[i].insert(perKeypoint[i].end(), list.begin(), list.end());
    }
    return Localizer::filterMatchingWithOrientationVoting(perKeypoint,
                                                          Localizer::VotingFilterParams{32, 15, 0.2f, 0.1f, 15.0f});
}

Localizer::DetectParams extractionSettings(const DetectParameters& parameters, int width, int height) {
    Localizer::DetectParams settings;
    settings.blurry = {parameters.blurryFirstLevel, BLURRY_LAST_LEVEL, BLURRY_FEATURES, BLURRY_SCALE};
    const float smaller = static_cast<float>(std::min(width, height));
    const auto sharpLast = static_cast<std::int32_t>(std::log(smaller / SHARP_SMALLEST_SIDE) / LN_SQRT2);
    settings.sharp = {0, sharpLast, SHARP_FEATURES, SHARP_SCALE};
    return settings;
}

float reprojectionThreshold(int width, int height) {
    const Localizer::VerificationParams params;
    return std::max(params.minReprojectionThreshold,
                    params.reprojectionThresholdFraction * static_cast<float>(std::max(width, height)));
}

template <class Descriptor>
PrivateData<InternalData<Descriptor>> initDetection(FileFactory& files, const DetectParameters& parameters) {
    if (parameters.blurryFirstLevel < 0 || parameters.blurryFirstLevel > BLURRY_LAST_LEVEL)
        throw std::invalid_argument("blurryFirstLevel must lie between 0 and 2");
    const std::string name =
        parameters.vocabularyTreeFile.empty() ? builtInTreeFile<Descriptor>() : parameters.vocabularyTreeFile;
    std::unique_ptr<File> file = files.CreateFile(name);
    if (!file || !file->Exists())
        throw std::runtime_error("Vocabulary tree not found");
    std::unique_ptr<std::istream> stream = file->OpenStream();
    return PrivateData<InternalData<Descriptor>>(std::make_unique<InternalData<Descriptor>>(*stream, parameters));
}

template <class Descriptor>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Descriptor>>> detect(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Descriptor>> data) {
    InternalData<Descriptor>& state = *data;
    const std::unordered_map<const NaturalFeaturesModel*, int> ids = updateModelDatabase(state, models, frame.gps);
    NaturalFeaturesDetections detections;
    if (!frame.pyramid || frame.pyramid->numLevels <= 0 || state.matcher.tree.nodes.empty())
        return {std::move(detections), std::move(data)};
    const Image<unsigned char, 1>& level0 = frame.pyramid->GetLevelImage(0);
    // The sharp pyramid of such a frame has no level, and a throw here would take the
    // moved-in state with it: the caller's next frame would find none.
    const int shorterSide = std::min(level0.width, level0.height);
    if (shorterSide <= 0 || (std::is_same_v<Descriptor, Localizer::ORBSharp> && shorterSide <= MIN_FRAME_SIDE))
        return {std::move(detections), std::move(data)};
    const cv::Mat image(level0.height, level0.width, CV_8UC1, const_cast<unsigned char*>(level0.data),
                        static_cast<std::size_t>(level0.stride));

    const Eigen::Matrix3d r = frame.attitude.toRotationMatrix();
    const cv::Mat rotation = Localizer::toCvRotation(r.data());
    cv::Mat camera =
        (cv::Mat_<float>(3, 3) << static_cast<float>(frame.camera.focalLength.x()), 0.0f,
         static_cast<float>(frame.camera.principalPoint.x()), 0.0f, static_cast<float>(frame.camera.focalLength.y()),
         static_cast<float>(frame.camera.principalPoint.y()), 0.0f, 0.0f, 1.0f);
    const cv::Mat distortion = cv::Mat::zeros(4, 1, CV_32F);

    const Localizer::ORBFeatures features =
        Descriptor::extractBaseLevelFeatures(image, extractionSettings(state.parameters, level0.width, level0.height));
    float gravityAngle = -1.0f;
    if (frame.attitudeValid)
        gravityAngle =
            Localizer::ComputeGravityOrientation(rotation, Localizer::GravityConstants::MIN_TILT_DEGREES).first;
    const bool gravity = gravityAngle != -1.0f;
    const std::vector<Localizer::Match> matches = matchFeatures(state.matcher, features.keypoints, features.descriptors,
                                                                gravity, MATCHES_PER_KEYFRAME, gravityAngle);
    Localizer::GeometryVerification verification;
    verification.addMatches(matches, state.matcher, features.keypoints);
    for (const auto& model : models)
        if (model && model->gpsOrigin)
            verification.insertGPS(
                lookUp(ids, model.get()), frame.gps,
                {model->gpsOrigin->latitude, model->gpsOrigin->longitude, model->gpsOrigin->altitude});
    const std::vector<Localizer::VerifiedCandidate> candidates = verification.verify(
        camera, distortion, Localizer::VerificationParams{}, gravity,
        reprojectionThreshold(level0.width, level0.height), rotation.t(), state.parameters.randomSeed);
    for (const Localizer::VerifiedCandidate& candidate : candidates) {
        for (const auto& model : models) {
            if (!model || lookUp(ids, model.get()) != candidate.objectId)
                continue;
            Eigen::Matrix4d m;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    m(i, j) = candidate.pose.at<float>(i, j);
            NaturalFeaturesDetection detection{model, Pose(m), {}};
            for (const cv::Point3f& p : candidate.inlierPoints)
                detection.data.points.emplace_back(p.x, p.y, p.z);
            detections.push_back(std::move(detection));
            break;
        }
    }
    return {std::move(detections), std::move(data)};
}

template <>
PrivateData<InternalData<Localizer::ORBBlurry>> InitDetection<Localizer::ORBBlurry>(FileFactory& files,
                                                                                    const DetectParameters& p) {
    return initDetection<Localizer::ORBBlurry>(files, p);
}
template <>
PrivateData<InternalData<Localizer::ORBSharp>> InitDetection<Localizer::ORBSharp>(FileFactory& files,
                                                                                  const DetectParameters& p) {
    return initDetection<Localizer::ORBSharp>(files, p);
}
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBBlurry>>> Detect<Localizer::ORBBlurry>(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Localizer::ORBBlurry>> data) {
    return detect<Localizer::ORBBlurry>(frame, models, std::move(data));
}
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBSharp>>> Detect<Localizer::ORBSharp>(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Localizer::ORBSharp>> data) {
    return detect<Localizer::ORBSharp>(frame, models, std::move(data));
}

template std::vector<Localizer::Match> matchFeatures<Localizer::ORBBlurry>(
    const Localizer::Matcher<Localizer::ORBBlurry>&, const std::vector<cv::KeyPoint>&, const cv::Mat&, bool, int,
    float);
template std::vector<Localizer::Match> matchFeatures<Localizer::ORBSharp>(
    const Localizer::Matcher<Localizer::ORBSharp>&, const std::vector<cv::KeyPoint>&, const cv::Mat&, bool, int, float);

}  // namespace OE::NFT
