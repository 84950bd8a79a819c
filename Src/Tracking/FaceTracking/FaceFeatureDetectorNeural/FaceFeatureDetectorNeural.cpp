/*
 * Runs neural 2D networks over RGBA pictures and returns either face rectangles or one score
 * summed over face counts of two and more. The model arrives through setModelResources, directly
 * or from the resource manager's callback, and only then does initializeDetector build a network
 * per size; before that it returns without doing anything. Set-up holds the mutex from start to
 * end and raises the ready flag last. Detection takes the same mutex just to pick the network
 * closest in aspect ratio, then runs it with the lock released.
 */
#include "Src/Tracking/FaceTracking/FaceFeatureDetectorNeural/FaceFeatureDetectorNeural.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/ResourceFiles/ModelFolderFileFactory.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralClassifierCounter.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"

#include <opencv2/imgproc.hpp>

namespace BV::Tracking::Face {

namespace {
using Experiment::NNFaceDetectionExperiment;
using OE::ObjectTracker2D::IDetector;

constexpr const char* TAG = "FaceFeatureDetectorNeural";
constexpr int DEVICE_CLASS = 2;
// Compared with the keys of countScores, which stand for face counts and not for positions: labels
// in the order 2+, 1, 0 with values 0.1, 0.3, 0.6 give a score of 0.1.
constexpr int FIRST_COUNTED_CLASS = 2;
// Under the core resources: the face detector's own configuration, over a network of
// the models folder.
constexpr const char* DEFAULT_DETECTOR_FOLDER = "NNFaceDetector";
// Under the models folder: the converted networks.
constexpr const char* NETWORKS_FOLDER = "engine/";

// The provider may be null, as it is for a detector built without experiments.
bool flag(const Experiment::ExperimentProvider* provider, const Experiment::Parameter& parameter) {
    return Experiment::getBoolOrDefault(provider, NNFaceDetectionExperiment::NAME, parameter);
}
}  // namespace

// Settings are read once here, so later changes in the provider do not reach these fields. No
// network is built: the detector stays not ready until a model is set and initialised.
FaceFeatureDetectorNeural::FaceFeatureDetectorNeural(DetectionQuality quality, OpenGL::Context openGLContext,
                                                     std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                                     bool isClassifier)
    : FaceFeatureDetectorBase(quality, openGLContext, experiments),
      detectionParameters_(std::make_shared<OE::ObjectTracker2D::IDetectionParameters>()),
      isClassifier_(isClassifier) {
    detectors_.max_load_factor(1.0f);
    const Experiment::ExperimentProvider* provider = experiments.get();
    faceRectCoefficients_ = parseRectCoefficients(Experiment::getStringOrDefault(
        provider, NNFaceDetectionExperiment::NAME, NNFaceDetectionExperiment::coeffsExperimentParameter));
    upperBoundEnabled_ = flag(provider, NNFaceDetectionExperiment::enableUpperBoundParameter);
    rotatedEnabled_ = flag(provider, NNFaceDetectionExperiment::enableRotatedParameter);
    readInputFromTexture_ = flag(provider, NNFaceDetectionExperiment::readInputFromTexture);
}

FaceFeatureDetectorNeural::~FaceFeatureDetectorNeural() = default;

// Reads up to three numbers and uses the last two. "0.0 1.5 x" gives width 1.5 and leaves height
// at 0.74.
FaceFeatureDetectorNeural::RectCoefficients FaceFeatureDetectorNeural::parseRectCoefficients(const std::string& text) {
    std::istringstream in(text);
    // The classic locale fixes the dot as decimal separator whatever the global locale is. "1,5 2
    // 3" therefore reads 1, stops at the comma and keeps both defaults.
    in.imbue(std::locale::classic());
    float values[3] = {0.0f, 0.0f, 0.0f};
    bool read[3] = {false, false, false};
    // The loop ends at the first failure, so "0.0 x 0.5" never reaches 0.5. A failed read leaves
    // zero in the value, which is why the read flags decide what is used.
    for (int i = 0; i < 3 && (in >> values[i]); ++i)
        read[i] = true;
    // What does not parse keeps the default: a zero factor would give empty rectangles.
    RectCoefficients coefficients;
    if (read[1])
        coefficients.width = values[1];
    if (read[2])
        coefficients.height = values[2];
    return coefficients;
}

// The box has its origin at the top left and sides as fractions of the picture. For x 0.25 and
// width 0.5 in a picture 200 wide with factor 1.07, the pixels are 50 and 100, the left edge moves
// by 100 * -0.035 to 46.5, and the width becomes 107.
Rect<float> FaceFeatureDetectorNeural::faceRectangle(const Rect<float>& box, Size<int> image,
                                                     RectCoefficients coefficients) {
    const auto W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    const float x = box.x * W, w = box.width * W, y = box.y * H, h = box.height * H;
    // Half of the size change goes to each side, which keeps the centre in place; a factor above 1
    // makes the shift negative and moves the edge outwards.
    const double left = static_cast<double>(x) + static_cast<double>(w) * ((1.0 - coefficients.width) * 0.5);
    // y counts down from the top, so the picture height minus the box's lower edge is the distance
    // from the bottom. The sum is done in double so that a small part is not rounded away next to
    // a large coordinate.
    const double bottom = static_cast<double>(H) - (static_cast<double>(y) + static_cast<double>(h)) +
                          static_cast<double>(h) * ((1.0 - coefficients.height) * 0.5);
    return {static_cast<float>(left), static_cast<float>(bottom), w * coefficients.width, h * coefficients.height};
}

// The null accessor goes with a plain folder, which initializeDetectorImpl accepts because the
// path is a directory.
Resource FaceFeatureDetectorNeural::defaultModelResource() {
    const std::string folder = Utils::getCoreResourcesPath() + DEFAULT_DETECTOR_FOLDER;
    if (!FileUtils::isDirectory(folder))
        return {};
    return Resource{folder, nullptr};
}

const char* FaceFeatureDetectorNeural::resourceKey() const {
    return isClassifier_ ? NeuralFaceDetectorKeys::CLASSIFIER_MODEL : NeuralFaceDetectorKeys::DETECTOR_MODEL;
}

// May run on whatever thread the resource manager answers on, hence the lock around the move.
void FaceFeatureDetectorNeural::setModelResources(Resource resource) {
    {
        std::lock_guard lock(mutex_);
        modelResource_ = std::move(resource);
    }
    // Raised after the resource is stored, so a thread that sees the flag finds the resource once
    // it holds the mutex.
    modelResourcesReady_ = true;
}

// Both answers are dropped on purpose: the request itself is the point, and a detector asks for
// the same key again when it gets its manager. The two models have separate switches, so both, one
// or neither may be requested.
void FaceFeatureDetectorNeural::prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                                               const std::shared_ptr<Experiment::ExperimentProvider>& experiments) {
    if (!manager)
        return;
    const auto ignore = [](DeviceDependentResourceManager::Response&&) {};
    const auto ignoreFailure = [](DeviceDependentResourceManager::Requests&&, std::exception_ptr&&) {};
    if (NNFaceDetectionExperiment::isEnabled(experiments.get()))
        manager->getResources({{NeuralFaceDetectorKeys::DETECTOR_MODEL}}, ignore, ignoreFailure);
    if (flag(experiments.get(), NNFaceDetectionExperiment::enableClassifierParameter))
        manager->getResources({{NeuralFaceDetectorKeys::CLASSIFIER_MODEL}}, ignore, ignoreFailure);
}

void FaceFeatureDetectorNeural::setDeviceDependentResourceManager(
    std::shared_ptr<DeviceDependentResourceManager> manager) {
    // Setting the same manager again must not register a second callback.
    if (manager == resourceManager_)
        return;
    resourceManager_ = manager;
    if (!manager)
        return;
    // The callbacks can outlive the detector, so they hold a weak pointer and a copy of the key
    // instead of this. The detector must be owned by a shared_ptr, otherwise the weak pointer is
    // empty and the model is never requested.
    const std::weak_ptr<FaceFeatureDetectorBase> weak = weak_from_this();
    const std::string key = resourceKey();
    manager->addOnReadyCallback([weak, key](DeviceDependentResourceManager& ready) {
        if (weak.expired())
            return;
        ready.getResources(
            {{key}},
            [weak](DeviceDependentResourceManager::Response&& response) {
                BV_LOG_INFO("%s NN Face detector model was downloaded.\n", TAG);
                // The locked pointer keeps the detector alive until the model is stored. One key
                // was requested, so the first entry is the one wanted.
                auto self = std::static_pointer_cast<FaceFeatureDetectorNeural>(weak.lock());
                if (self && !response.empty())
                    self->setModelResources(std::move(response.front().second));
            },
            [](DeviceDependentResourceManager::Requests&&, std::exception_ptr&&) {
                BV_LOG_ERROR("%s Failed to download NN face detector model.\n", TAG);
            });
    });
}

// Returning early without a model leaves the once flag unused, so a later asynchronous call can
// still start the set-up.
void FaceFeatureDetectorNeural::initializeDetector(Size<int> size, bool synchronous) {
    if (!modelResourcesReady_)
        return;
    // This path skips the once flag and can run beside the worker, with the mutex putting the two
    // in order. Exceptions reach the caller here, while the worker logs them.
    if (synchronous) {
        initializeDetectorImpl(size);
        return;
    }
    // Only the first asynchronous call that finds a model queues work, and its size is the one
    // used; later ones do nothing, even with another size.
    std::call_once(asyncInitOnce_, [this, size] {
        const std::weak_ptr<FaceFeatureDetectorBase> weak = weak_from_this();
        Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default)->runAsync([weak, size] {
            if (auto self = std::static_pointer_cast<FaceFeatureDetectorNeural>(weak.lock())) {
                // Nobody waits for the task's result, so a failure is logged here.
                try {
                    self->initializeDetectorImpl(size);
                } catch (const std::exception& error) {
                    BV_LOG_ERROR("%s initialisation failed: %s\n", TAG, error.what());
                }
            }
        });
    });
}

// Holds the mutex for the whole set-up, so size queries and the detection lookup wait until it
// ends. A second run after a success finds the resource emptied and returns without touching the
// networks.
void FaceFeatureDetectorNeural::initializeDetectorImpl(Size<int> size) {
    std::lock_guard lock(mutex_);
    if (!modelResource_.tryAcquireAccessor())
        return;
    // An archive needs its accessor; a folder is read as it is.
    if (modelResource_.path.empty() || (!modelResource_.accessor && !FileUtils::isDirectory(modelResource_.path))) {
        BV_LOG_ERROR("Failed to acquire accessor for %s\n", modelResource_.path.c_str());
        return;
    }
    auto files =
        std::make_shared<ModelFolderFileFactory>(modelResource_.path, Utils::getModelsPath() + NETWORKS_FOLDER);
    std::shared_ptr<OE::JsonFileReader> reader;
    {
        // The configuration belongs to the folder; only networks come from the models folder.
        std::unique_ptr<OE::File> file = ResourceFileFactory(modelResource_.path).CreateFile("config.json");
        reader = std::make_shared<OE::JsonFileReader>(*file);
    }
    auto config = std::make_shared<OE::ObjectTracker2D::NeuralBasedDetectorConfig>();
    config->Load(reader, static_cast<OE::TargetDeviceClass>(DEVICE_CLASS));
    // The name from the configuration serves as the file name, both for the existence check below
    // and for the set-up.
    config->modelFile = config->modelName;
    if (!files->CreateFile(config->modelFile)->Exists()) {
        // Said once: the model is dropped, so the detector stays not ready and the
        // hybrid detector keeps to its other detectors.
        BV_LOG_ERROR("%s NN face detector network %s is missing (in %s and %s)\n", TAG, config->modelFile.c_str(),
                     modelResource_.path.c_str(), files->networksFolderPath(config->modelFile).c_str());
        modelResource_ = Resource{};
        modelResourcesReady_ = false;
        return;
    }
    // Stays null without a cache path, and the set-up parameters then carry no converter.
    std::shared_ptr<OE::Utility::ZavaVidModelConverter> converter;
    if (!Utils::getCachePath().empty())
        converter = std::make_shared<OE::Utility::ZavaVidModelConverter>(Utils::getCachePath(), false);
    const auto build = [&](Size<int> networkSize) {
        // One set of parameters per network: a detector keeps the ones it was set up with.
        auto setup = std::make_shared<OE::ObjectTracker2D::NeuralDetectorSetupParameters>();
        setup->config = config;
        setup->modelConverter = converter;
        setup->frameWidth = networkSize.width;
        setup->frameHeight = networkSize.height;
        const auto& factory = OE::ObjectTracker2D::DetectorFactory::Instance();
        std::shared_ptr<IDetector> detector = factory.createDetector("NeuralDetectorBase");
        // Detection later recognises this type by a cast, and so decides between a score and
        // rectangles.
        if (isClassifier_)
            detector = factory.createDetector("NeuralClassifierCounter");
        // fail throws, so a detector that could not be set up is not added to the map and
        // initialized_ is not set.
        if (!detector || !detector->Setup(files, setup))
            fail("NN face detector set-up failed for " + modelResource_.path);
        detectors_[networkSize] = detector;
    };
    build(size);
    // For 128x96 this adds a 96x128 network. A square size gives the same key, so the second
    // network replaces the first and the map holds one.
    if (rotatedEnabled_)
        build({size.height, size.width});
    // Releases the model, which the built networks no longer need from here, and makes a
    // concurrent or later initialisation stop early.
    modelResource_ = Resource{};
    // Set last, so whoever sees the detector ready finds all its networks in the map.
    initialized_ = true;
}

// A 480x640 image has aspect 0.75: the 128x96 network is 0.58 away and the 96x128 one 0, so the
// latter is chosen. The image height must not be zero, since no difference would then be finite
// and the default size would come back. On a tie the network met first in the map stays.
Size<int> FaceFeatureDetectorNeural::closestNetworkSize(Size<int> image) const {
    const float aspect = static_cast<float>(image.width) / static_cast<float>(image.height);
    float best = std::numeric_limits<float>::infinity();
    Size<int> chosen{};
    for (const auto& [size, network] : detectors_) {
        const float difference = std::abs(static_cast<float>(size.width) / static_cast<float>(size.height) - aspect);
        if (difference < best) {
            best = difference;
            chosen = size;
        }
    }
    return chosen;
}

// Takes the lock that closestNetworkSize expects. The mutex is not recursive, so code already
// holding it calls closestNetworkSize directly.
std::optional<Size<int>> FaceFeatureDetectorNeural::networkSizeFor(Size<int> image) const {
    std::lock_guard lock(mutex_);
    if (detectors_.empty())
        return std::nullopt;
    return closestNetworkSize(image);
}

std::size_t FaceFeatureDetectorNeural::networkCount() const {
    std::lock_guard lock(mutex_);
    return detectors_.size();
}

// When the bound is switched off the answer is none, even without networks; otherwise asking
// before initialisation throws.
std::optional<int> FaceFeatureDetectorNeural::getDetectorUpperBoundSize() {
    if (!upperBoundEnabled_)
        return std::nullopt;
    if (cachedUpperBound_ > 0)
        return cachedUpperBound_;
    std::lock_guard lock(mutex_);
    if (detectors_.empty())
        fail("No detectors to use");
    // The map can already hold the first network while the flag is still false, if setting up the
    // rotated one threw.
    if (!isReady())
        fail("NN face detector is not ready");
    // The longest side over all networks, 128 for 128x96 and 96x128. Other detector types add
    // nothing, and a bound of 0 is not taken from the cache but worked out again.
    int bound = 0;
    for (const auto& [size, detector] : detectors_)
        if (auto* network = dynamic_cast<OE::ObjectTracker2D::NeuralDetectorBase*>(detector.get()))
            bound = std::max({bound, network->InputSize().width, network->InputSize().height});
    cachedUpperBound_ = bound;
    return bound;
}

// Works on the caller's thread whatever the second argument says, and needs an image in the input.
FaceDetectorData FaceFeatureDetectorNeural::detectFeaturesOnImageOrTexture(InternalData data, bool) {
    const ImageBase* image = data.input.getImage();
    if (!image || image->colorSpace != ::BV::ColorSpace::RGBA)
        fail("Not supported colorspace");
    std::shared_ptr<IDetector> detector;
    Size<int> networkSize{};
    {
        std::lock_guard lock(mutex_);
        if (detectors_.empty())
            fail("No detectors to use");
        networkSize = closestNetworkSize({image->width, image->height});
        // The copied pointer keeps the network alive after the lock is released, so a long
        // detection does not hold up size queries or set-up.
        detector = detectors_.at(networkSize);
    }
    if (!detector)
        fail("Detector is not initialized");
    // A network takes frames of the size it was set up for; the detection picture of a later
    // call can differ (the upper bound, the scale rule, another camera), so it is resized to
    // the closest network's. Boxes come back normalised, so nothing else changes.
    cv::Mat frame = OpenCVUtils::OpenCVMatFromImage(image, false);
    if (frame.cols != networkSize.width || frame.rows != networkSize.height) {
        cv::Mat resized;
        // Area interpolation averages the source pixels when shrinking, which avoids aliasing. The
        // zero factors are ignored because the target size is given.
        cv::resize(frame, resized, cv::Size(networkSize.width, networkSize.height), 0, 0, cv::INTER_AREA);
        frame = resized;
    }
    // The results stay in the detector object and are read from it below, so both reads must come
    // after this call.
    detector->Detect(frame, detectionParameters_);
    FaceDetectorData result;
    if (auto* classifier = dynamic_cast<OE::ObjectTracker2D::NeuralClassifierCounter*>(detector.get())) {
        // Starts at zero, so a classifier without a label of two or more still returns a score, 0,
        // and not an empty optional. That optional is how a caller tells a classifier's result
        // from a detector's.
        float score = 0.0f;
        for (const auto& [label, value] : classifier->countScores)
            if (label >= FIRST_COUNTED_CLASS)
                score += value;
        result.classifierScore = score;
        return result;
    }
    // The picture's own size and not the network's, so the rectangles are in the caller's pixels
    // even after a resize.
    const Size<int> imageSize{image->width, image->height};
    for (const auto& object : detector->GetObjects()) {
        const cv::Rect_<float>& box = object->boundingBox;
        result.faces.push_back(faceRectangle({box.x, box.y, box.width, box.height}, imageSize, faceRectCoefficients_));
    }
    return result;
}

}  // namespace BV::Tracking::Face
