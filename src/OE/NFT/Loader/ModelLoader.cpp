/*
 * Loading turns a model folder's description into a model by one of two routes, chosen by its
 * "type". A map kind goes through loadMapModel, which imports the map, fills in missing
 * descriptors from the keyframes' pictures and checks the feature type. An image kind goes through
 * loadImageModel, which resizes the target picture, builds the parametric shape and passes it to
 * the other LoadModel overload for feature extraction. Both routes come back to the folder
 * overload, which applies the "rendering" block last. Failures leave as exceptions, so the caller
 * never receives a half-built model.
 */
#include "src/OE/NFT/Loader/ModelLoader.h"

#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Localizer/Geometry.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/MapLoader.h"
#include "src/OE/NFT/Loader/TargetImage.h"
#include "src/OE/NFT/Trackers.h"

namespace OE::NFT {

namespace {

using nlohmann::json;

constexpr const char* SOURCE = "src/OE/NFT/NFTModelLoader";

// Ties a description's type string to the descriptor type its map must hold.
struct MapKind {
    const char* type;
    int expectedFeatureType;
    // Selects IntensityMapModel, which keeps the file factory, and skips the shuffle, maintenance,
    // covisibility graph and sorting that the other kinds get.
    bool intensity;
};

// The first two entries expect the same descriptors, so only the intensity flag separates them;
// the feature type check cannot tell one from the other.
constexpr MapKind MAP_KINDS[] = {
    {"3d_map", FeatureDescriptorType::ORB_BLURRY, false},
    {"3D_intensity_model", FeatureDescriptorType::ORB_BLURRY, true},
    {"3d_map_BRISK", FeatureDescriptorType::BRISK, false},
    {"3d_map_ORBSharp", FeatureDescriptorType::ORB_SHARP, false},
};

// The comparison is exact, including case. The result points into the static table, so it needs no
// owner; null means the type is not a map kind and sends LoadModel on to the image kinds.
const MapKind* mapKind(const std::string& type) {
    for (const MapKind& kind : MAP_KINDS)
        if (type == kind.type)
            return &kind;
    return nullptr;
}

// Builds a matrix header over the image's own pixels without copying them. The image must outlive
// the matrix, and nothing may write through it, since the const_cast is there only because the
// constructor takes a non-const pointer.
cv::Mat wrap(const Image<unsigned char, 1>& image) {
    return cv::Mat(image.height, image.width, CV_8UC1, const_cast<unsigned char*>(image.data),
                   static_cast<std::size_t>(image.stride));
}

// Decodes to four channels first and reduces to grey afterwards. An empty decode result is how a
// file that is no picture shows itself, and the error names that file.
Image<unsigned char, 1> readGrey(File& file) {
    const Image<unsigned char, 4> rgba(file);
    if (rgba.empty())
        throw std::runtime_error("Unable to decode image " + file.Identifier());
    Image<unsigned char, 1> grey(rgba.width, rgba.height);
    RGBA8toMono8(rgba, grey);
    return grey;
}

// Only the blurry settings and the second levels vary between the two callers: a target image
// searches levels 0 to 15 for 4000 features, a keyframe just the levels its measurements use. The
// sharp settings are fixed.
Localizer::DetectParams detectParams(int blurryFirst, int blurryLast, int blurryCount, float blurryScale,
                                     Localizer::ORBLevelRange secondLevels) {
    Localizer::DetectParams params;
    params.blurry = {blurryFirst, blurryLast, blurryCount, blurryScale};
    params.sharp = {0, 7, 500, 1.4142135f};
    params.secondLevels = secondLevels;
    return params;
}

// Only a missing file and bad syntax are caught here. A valid document that is not an object
// passes and fails at the first lookup in LoadModel.
json readDescription(FileFactory& files) {
    std::unique_ptr<File> info = files.CreateFile(ModelFiles::INFO);
    if (!info || !info->Exists())
        throw std::runtime_error("Could not load model info file");
    return json::parse(info->ReadString());
}

// True when the measurement counts and lacks its descriptor.
bool missingDescriptor(const Measurement& m) { return m.inlier && m.keypoint.descriptor.empty(); }

// A single counting measurement without a descriptor makes the whole keyframe be described again
// from its picture. When none lacks one, the picture is not even opened, so a map with stored
// descriptors loads without its images.
void completeDescriptors(Keyframe& keyframe, FileFactory& files) {
    bool needed = false;
    for (const Measurement& m : keyframe.measurements)
        needed = needed || missingDescriptor(m);
    if (!needed)
        return;
    std::unique_ptr<File> file = files.CreateFile(keyframe.name);
    if (!file || !file->Exists())
        throw std::runtime_error("Unable to load image for keyframe");
    const Image<unsigned char, 1> grey = readGrey(*file);

    std::vector<cv::KeyPoint> keypoints;
    keypoints.reserve(keyframe.measurements.size());
    int lmin = 0;
    int lmax = 0;
    for (std::size_t i = 0; i < keyframe.measurements.size(); ++i) {
        Measurement& m = keyframe.measurements[i];
        // Cleared for every measurement first and set again below only for those that get a
        // descriptor row, so one the extractor drops stops counting.
        m.inlier = false;
        const Keypoint& k = m.keypoint;
        // The last argument, class_id, carries the measurement's index through the extractor. The
        // loop after it relies on that index, not on the order of the keypoints, to find the
        // measurement again.
        keypoints.emplace_back(cv::Point2f(static_cast<float>(k.position.x()), static_cast<float>(k.position.y())),
                               static_cast<float>(k.scaleFactor), static_cast<float>(k.orientation),
                               static_cast<float>(k.score), k.level, static_cast<int>(i));
        // The first level seeds both bounds because 0 would be a false minimum: levels 3, 5, 4
        // give 3 to 5, whereas starting from 0 would give 0 to 5.
        lmin = i == 0 ? k.level : std::min(lmin, k.level);
        lmax = i == 0 ? k.level : std::max(lmax, k.level);
    }
    const cv::Mat descriptors = Localizer::ORBBlurry::extractDescriptorsAndShiftToBaseLevel(
        wrap(grey), keypoints,
        detectParams(lmin, lmax, 1500, static_cast<float>(keyframe.pyramidScaleFactor), {lmin, lmax}));
    // Row r belongs to keypoint r as the call left the list, which may differ from the list passed
    // in. Both lengths bound the loop, and a class_id outside the measurements is skipped before
    // it is used as an index.
    for (int r = 0; r < descriptors.rows && r < static_cast<int>(keypoints.size()); ++r) {
        const cv::KeyPoint& k = keypoints[static_cast<std::size_t>(r)];
        if (k.class_id < 0 || k.class_id >= static_cast<int>(keyframe.measurements.size()))
            continue;
        Measurement& old = keyframe.measurements[static_cast<std::size_t>(k.class_id)];
        // The landmark is carried over from the old measurement, while position, level, score,
        // angle and size come from the extractor's keypoint, so that they match the new
        // descriptor.
        Measurement replacement(old.landmark, makeKeypoint(Eigen::Vector2d(k.pt.x, k.pt.y), k.octave,
                                                           descriptors.row(r), k.response, k.angle, k.size));
        replacement.inlier = true;
        old = replacement;
    }
}

// A block key present with a value that is no object fails with the JSON
// library's type error, as every listed key of the wrong type does.
const json* block(const json& description, const char* key) {
    // The result points into the description and is valid only as long as that document lives.
    // Null stands for an absent key alone.
    const auto found = description.find(key);
    if (found == description.end())
        return nullptr;
    // Called only for its type check. A JSON null also fails here, so "rendering": null is an
    // error and not the same as leaving the key out.
    static_cast<void>(found->get_ref<const json::object_t&>());
    return &*found;
}

// All three numbers are needed. A block that lacks one is ignored without an error and leaves
// gpsOrigin empty.
void readGpsOrigin(const json& description, NaturalFeaturesModel& model) {
    const json* origin = block(description, "gps_origin");
    if (!origin || !origin->contains("latitude") || !origin->contains("longitude") || !origin->contains("altitude"))
        return;
    // Stored in single precision.
    model.gpsOrigin = GeographicOrigin{origin->at("latitude").get<float>(), origin->at("longitude").get<float>(),
                                       origin->at("altitude").get<float>()};
}

// Transform and scale are taken together or not at all: each early return comes before either is
// changed.
void applyRendering(const json& description, NaturalFeaturesModel& model) {
    const json* rendering = block(description, "rendering");
    if (!rendering || !rendering->contains("renderingToNFTWorldTransform") ||
        !rendering->contains("scaleRenderObjectToNFT"))
        return;
    const std::vector<double> values = rendering->at("renderingToNFTWorldTransform").get<std::vector<double>>();
    const double scale = rendering->at("scaleRenderObjectToNFT").get<double>();
    // Checked before the copy below, which reads indices 0 to 15. A wrong count is logged and
    // ignored, while a value of the wrong type throws.
    if (values.size() != 16) {
        if (Logger::isLevelEnabled(LogLevel::ERROR))
            Logger::log(LogLevel::ERROR, SOURCE, "LoadModel", __LINE__,
                        formatToString("renderingToNFTWorldTransform holds %zu numbers, not 16; rendering ignored\n",
                                       values.size()));
        return;
    }
    // The numbers are stored row by row: index r * 4 + c puts values[3], values[7] and values[11]
    // in the last column, which is the translation.
    Eigen::Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = values[static_cast<std::size_t>(r * 4 + c)];
    // Multiplied on the right, so a point passes through the description's transform first and
    // then through the one the model already had, such as the cylinder's turn. The scales multiply
    // likewise.
    model.renderingTransform = model.renderingTransform * Pose(m);
    model.renderingScale *= scale;
}

// Serves all map kinds. The descriptor type stored in the map decides how its descriptors are
// handled; the kind decides the model class, the later preparation and which type is accepted at
// the end.
std::shared_ptr<NaturalFeaturesModel> loadMapModel(const std::shared_ptr<FileFactory>& files, const json& description,
                                                   const MapKind& kind) {
    std::shared_ptr<MapDescriptorModel> model;
    if (kind.intensity) {
        auto intensity = std::make_shared<IntensityMapModel>();
        // The intensity model shares ownership of the factory, so the folder stays readable after
        // loading.
        intensity->fileFactory = files;
        model = intensity;
    } else {
        model = std::make_shared<MapDescriptorModel>();
    }
    const std::string keyframeFormat = description.value("keyframeFormat", ModelFiles::DEFAULT_KEYFRAME_FORMAT);
    std::unique_ptr<Map> map = ImportMap(*files, false, keyframeFormat);
    if (!map)
        throw std::runtime_error("Could not import map");

    // Only blurry ORB descriptors can be computed here from the keyframes' pictures. A sharp ORB
    // map must bring one for each inlier measurement, and other types are refused.
    switch (map->descriptorType) {
        case FeatureDescriptorType::ORB_BLURRY:
            for (const std::unique_ptr<Keyframe>& keyframe : map->keyframes)
                completeDescriptors(*keyframe, *files);
            break;
        case FeatureDescriptorType::ORB_SHARP:
            for (const std::unique_ptr<Keyframe>& keyframe : map->keyframes)
                for (const Measurement& m : keyframe->measurements)
                    if (missingDescriptor(m))
                        throw std::runtime_error("This feature type is not supported");
            break;
        default: throw std::runtime_error("Unsupported feature type");
    }

    // The fixed seed gives the same observation order at each load of the same map. The graph is
    // built after maintenance so that it sees the keyframes as maintenance leaves them.
    if (!kind.intensity) {
        std::mt19937 generator(ModelFiles::SHUFFLE_SEED);
        ShuffleObservations(*map, generator);
        map->PerformMaintenance();
        map->covisibilityGraph = std::make_unique<CovisibilityGraph>(map->keyframes);
        for (const std::unique_ptr<Keyframe>& keyframe : map->keyframes)
            keyframe->SortMeasurementOrder();
    }

    // After this move the local pointer is null, so the type has to be read through the model. If
    // the check below throws, the model goes out of scope and takes the map with it.
    model->map = std::move(map);
    model->featureType = model->map->descriptorType;
    if (model->featureType != kind.expectedFeatureType)
        throw std::runtime_error("Map has the wrong feature type");
    model->gpsRadius = description.value("gpsRadius", 30.0f);
    model->gpsMinFrames = description.value("gpsMinFrames", 10);
    readGpsOrigin(description, *model);
    return model;
}

// The picture is brought to tracking size before the shape is built, so sizes and features further
// on refer to the resized picture. The caller passes only "planar" or "cylindrical", which is why
// the second branch needs no test.
std::shared_ptr<NaturalFeaturesModel> loadImageModel(FileFactory& files, const json& description,
                                                     const std::string& type) {
    const std::string name = description.value("image", ModelFiles::DEFAULT_IMAGE);
    std::unique_ptr<File> file = files.CreateFile(name);
    if (!file || !file->Exists())
        throw std::runtime_error("Unable to open model image " + name);
    const Image<unsigned char, 1> grey = PrepareTargetImage(readGrey(*file));

    std::shared_ptr<ParametricModel> parametric;
    if (type == "planar")
        parametric = std::make_shared<PlanarModel>(grey, 1.0);
    else
        parametric = std::make_shared<CylindricalModel>(grey);
    // FLT_MAX stands for an absent key. A stated 0 is therefore kept as a real angle, while a
    // stated FLT_MAX counts as absent.
    const float gravityTheta = description.value("gravityTheta", FLT_MAX);

    std::shared_ptr<ImageModel> model = LoadModel(parametric);
    if (gravityTheta != FLT_MAX)
        model->gravityTheta = gravityTheta;
    return model;
}

}  // namespace

// Each pass picks one of the d observations left from position f on and swaps it to f. With d = 7,
// top is 6, which takes 3 bits, so the mask is 7: a draw of 7 is rejected and 0 to 6 are equally
// likely, which a plain remainder would not ensure.
void ShuffleObservations(Map& map, std::mt19937& generator) {
    for (const std::unique_ptr<Landmark>& landmark : map.landmarks) {
        Landmark::Observations& list = landmark->observations;
        // Stopping at d = 2 keeps top at 1 or more, which matters because __builtin_clz is
        // undefined for 0. Lists of none or one draw nothing from the generator.
        for (std::size_t f = 0, d = list.size(); d >= 2; ++f, --d) {
            const std::uint32_t top = static_cast<std::uint32_t>(d - 1);
            const int bits = 32 - __builtin_clz(top);
            // A shift by 32 would be undefined, so the full mask is a separate case.
            const std::uint32_t mask = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1u);
            std::uint32_t i = 0;
            do {
                i = static_cast<std::uint32_t>(generator()) & mask;
            } while (i >= d);
            if (i != 0)
                std::swap(list[f], list[f + i]);
        }
    }
}

// Casts of a null pointer give null, so a null model ends in the same exception as an unknown
// shape.
std::shared_ptr<ImageModel> LoadModel(const std::shared_ptr<ParametricModel>& parametricModel) {
    auto model = std::make_shared<ImageModel>();
    std::unique_ptr<Localizer::Geometry> surface;
    if (std::dynamic_pointer_cast<PlanarModel>(parametricModel))
        surface = std::make_unique<Localizer::Plane>();
    else if (std::dynamic_pointer_cast<CylindricalModel>(parametricModel))
        surface = std::make_unique<Localizer::Cylinder>();
    else
        throw std::invalid_argument("Unsupported model type");
    model->parametricModel = parametricModel;

    const Image<unsigned char, 1>& level0 = parametricModel->pyramid->GetLevelImage(0);
    const int width = level0.width;
    const int height = level0.height;
    const Localizer::ORBFeatures features =
        Localizer::ORBBlurry::extractBaseLevelFeatures(wrap(level0), detectParams(0, 15, 4000, 1.15f, {0, 5}));
    // The size has to be set before the loop, which asks the surface for positions and normals.
    surface->setImageWidth(static_cast<float>(width));
    surface->setImageHeight(static_cast<float>(height));

    model->landmarks.reserve(features.keypoints.size());
    model->measurements.reserve(features.keypoints.size());
    for (std::size_t i = 0; i < features.keypoints.size(); ++i) {
        const cv::KeyPoint& k = features.keypoints[i];
        // Rounds to the nearest whole pixel before dividing: x = 374.6 on a 750 wide image becomes
        // 375 and u = 0.5. The surface therefore gets fractions of the image, not pixels.
        const auto u = static_cast<std::uint16_t>(static_cast<int>(k.pt.x + 0.5f));
        const auto v = static_cast<std::uint16_t>(static_cast<int>(k.pt.y + 0.5f));
        const cv::Point2f uv(static_cast<float>(u) / static_cast<float>(width),
                             static_cast<float>(v) / static_cast<float>(height));
        const cv::Point3f p = surface->getPosition(uv);
        const cv::Point3f n = surface->getNormal(uv);
        auto landmark = std::make_unique<Landmark>(Eigen::Vector3d(p.x, p.y, p.z), Eigen::Vector3d(n.x, n.y, n.z));
        // The index equals the place in both vectors, so landmark i and measurement i belong
        // together.
        landmark->index = static_cast<int>(i);
        landmark->status = LandmarkConstants::STATUS_TRACKER;
        // The measurement keeps a plain pointer to the landmark. Moving the unique_ptr into the
        // vector afterwards does not move the landmark itself, so the pointer holds while the
        // model keeps it.
        model->measurements.emplace_back(
            landmark.get(), makeKeypoint(Eigen::Vector2d(uv.x, uv.y), k.octave,
                                         features.descriptors.row(static_cast<int>(i)), k.response, k.angle, k.size));
        model->landmarks.push_back(std::move(landmark));
    }
    model->renderingTransform = parametricModel->AdjustModelview(Pose());
    return model;
}

// Map kinds are looked up first, then the two image kinds; a missing "type" means planar. The
// rendering block comes last because it builds on the transform that loading has set.
std::shared_ptr<NaturalFeaturesModel> LoadModel(const std::shared_ptr<FileFactory>& files) {
    if (!files)
        throw std::invalid_argument("No model folder");
    // A description that is no object fails in the JSON library's own lookup (type error 306).
    const json description = readDescription(*files);
    const std::string type = description.value("type", std::string("planar"));
    std::shared_ptr<NaturalFeaturesModel> model;
    if (const MapKind* kind = mapKind(type))
        model = loadMapModel(files, description, *kind);
    else if (type == "planar" || type == "cylindrical")
        model = loadImageModel(*files, description, type);
    else
        throw std::runtime_error("Unknown model type " + type);
    applyRendering(description, *model);
    return model;
}

}  // namespace OE::NFT
