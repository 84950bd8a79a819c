#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <mutex>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/ResourceFiles/ModelFolderFileFactory.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Detector/IDetector.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"

namespace BV::Tracking::Face {

namespace CI = Platform::CoreImage;
using OE::ObjectTracker2D::NeuralBasedDetectorConfig;
using OE::ObjectTracker2D::NeuralDetectorBase;

struct NeuralFaceSearchImpl::Found {
    cv::Rect2f box;
    float confidence = 0.0f;
};

namespace {

constexpr const char* TAG = "NeuralFaceSearch";
constexpr int DEVICE_CLASS = 2;
constexpr const char* CONFIG_FOLDER = "NNFaceDetector";
constexpr const char* NETWORKS_FOLDER = "engine/";

// The smallest face side, in input pixels, the network finds on real pictures at every
// brightness (at 15 it lost 8 of the 162 faces of the recall table, at 16 none).
constexpr double SMALLEST_INPUT_FACE = 16.0;
// The tiles overlap by this many times the largest face the whole picture does not show, so
// each such face lies whole in a tile.
constexpr double TILE_OVERLAP_FACES = 1.5;
// The configuration's threshold (0.65) keeps a cat's face, a horse's head and coffee beans
// (up to 0.76 on the faceless pictures); real faces of the recall table score more.
constexpr float LEAST_CONFIDENCE = 0.8f;
// A box that covers this much of a more confident one (or is covered by it) is the same face
// seen by another pass.
constexpr float SAME_FACE_COVER = 0.5f;
// Far longer than the gaps between the searches of frames without a face followed (the
// tracker searches every such frame, and a slow frame takes a fraction of a second): a search
// after it comes back to a picture the cycle of passes has not seen for a while. The searches
// that cover a picture (searchesToCover) cover it when no such pause falls among them.
constexpr std::chrono::seconds SEARCH_PAUSE{2};

float cover(const cv::Rect2f& a, const cv::Rect2f& b) { return (a & b).area() / std::min(a.area(), b.area()); }

// Start positions of tiles of `tile` pixels over `length` pixels, overlapping by at least `overlap`.
std::vector<int> tileStarts(int length, int tile, int overlap) {
    if (length <= tile)
        return {0};
    const int step = std::max(1, tile - overlap);
    const int count = 1 + (length - tile + step - 1) / step;
    std::vector<int> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(static_cast<int>(std::lround(double(length - tile) * i / (count - 1))));
    return starts;
}

cv::Mat scaled(const cv::Mat& picture, double scale) {
    if (scale == 1.0)
        return picture;
    cv::Mat out;
    cv::resize(picture, out,
               cv::Size(std::max(1, static_cast<int>(std::lround(picture.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(picture.rows * scale)))),
               0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

}  // namespace

NeuralFaceSearchImpl::~NeuralFaceSearchImpl() = default;

std::unique_ptr<NeuralFaceSearchImpl> NeuralFaceSearchImpl::create(const std::string& configFolder,
                                                                   const std::string& networksFolder) {
    if (!FileUtils::checkFileExist(configFolder + "/config.json")) {
        BV_LOG_ERROR("%s no config.json in %s\n", TAG, configFolder.c_str());
        return nullptr;
    }
    std::unique_ptr<NeuralFaceSearchImpl> search(new NeuralFaceSearchImpl());
    auto config = std::make_shared<NeuralBasedDetectorConfig>();
    try {
        std::unique_ptr<OE::File> file = ResourceFileFactory(configFolder).CreateFile("config.json");
        if (!config->Load(std::make_shared<OE::JsonFileReader>(*file),
                          static_cast<OE::TargetDeviceClass>(DEVICE_CLASS))) {
            BV_LOG_ERROR("%s %s/config.json is not a detector configuration\n", TAG, configFolder.c_str());
            return nullptr;
        }
    } catch (const std::exception& error) {
        BV_LOG_ERROR("%s %s/config.json does not read: %s\n", TAG, configFolder.c_str(), error.what());
        return nullptr;
    }
    config->modelFile = config->modelName;
    // Pictures are handed over at the input's size: fitting them is the search's work.
    config->cropType = OE::IConfig::Pad;
    config->useNativeAspectRatio = false;
    auto files = std::make_shared<ModelFolderFileFactory>(configFolder, networksFolder);
    if (!files->CreateFile(config->modelFile)->Exists()) {
        BV_LOG_ERROR("%s network %s is missing (in %s and %s)\n", TAG, config->modelFile.c_str(), configFolder.c_str(),
                     networksFolder.c_str());
        return nullptr;
    }
    if (config->imageWidth <= 0 || config->imageWidth != config->imageHeight) {
        BV_LOG_ERROR("%s %s/config.json: the network's input is not square\n", TAG, configFolder.c_str());
        return nullptr;
    }
    auto setup = std::make_shared<OE::ObjectTracker2D::NeuralDetectorSetupParameters>();
    setup->config = config;
    setup->frameWidth = config->imageWidth;
    setup->frameHeight = config->imageHeight;
    search->network_ = std::make_unique<NeuralDetectorBase>();
    if (!search->network_->Setup(files, setup)) {
        BV_LOG_ERROR("%s network %s does not set up\n", TAG, config->modelFile.c_str());
        return nullptr;
    }
    search->config_ = config;
    search->input_ = config->imageWidth;
    return search;
}

NeuralFaceSearchImpl::Geometry NeuralFaceSearchImpl::geometryFor(int width, int height, int smallestFace) const {
    Geometry geometry;
    geometry.whole = double(input_) / std::max(width, height);
    geometry.fine = std::min(1.0, SMALLEST_INPUT_FACE / std::max(1, smallestFace));
    if (geometry.fine <= geometry.whole)
        return geometry;
    geometry.fineSize = cv::Size(std::max(1, static_cast<int>(std::lround(width * geometry.fine))),
                                 std::max(1, static_cast<int>(std::lround(height * geometry.fine))));
    // The largest face the whole picture does not show, in the tiles' picture.
    const double unseen = SMALLEST_INPUT_FACE * geometry.fine / geometry.whole;
    const int overlap = std::min(input_ / 2, static_cast<int>(std::ceil(TILE_OVERLAP_FACES * unseen)));
    for (int y : tileStarts(geometry.fineSize.height, input_, overlap))
        for (int x : tileStarts(geometry.fineSize.width, input_, overlap))
            geometry.tiles.emplace_back(x, y);
    return geometry;
}

int NeuralFaceSearchImpl::searchesToCover(int width, int height, int smallestFace) const {
    if (width <= 0 || height <= 0)
        return 1;
    const std::size_t tiles = geometryFor(width, height, smallestFace).tiles.size();
    return tiles == 0 ? 1 : static_cast<int>(2 * tiles);
}

void NeuralFaceSearchImpl::run(const cv::Mat& frame, double scale, cv::Point2f offset, std::vector<Found>& found) {
    cv::Mat padded = frame;
    if (frame.cols != input_ || frame.rows != input_)
        cv::copyMakeBorder(frame, padded, 0, input_ - frame.rows, 0, input_ - frame.cols, cv::BORDER_REPLICATE);
    network_->Detect(padded, nullptr);
    const auto side = static_cast<float>(input_);
    const auto by = static_cast<float>(scale);
    for (const auto& object : network_->GetObjects()) {
        if (object->confidence < LEAST_CONFIDENCE)
            continue;
        const cv::Rect_<float>& b = object->boundingBox;
        const cv::Rect2f box(b.x * side, b.y * side, b.width * side, b.height * side);
        // A face centred on the repeated edges is the neighbouring tile's (or nobody's).
        if (box.x + box.width / 2 >= float(frame.cols) || box.y + box.height / 2 >= float(frame.rows))
            continue;
        found.push_back({cv::Rect2f(box.x / by + offset.x, box.y / by + offset.y, box.width / by, box.height / by),
                         object->confidence});
    }
}

void NeuralFaceSearchImpl::runPass(const cv::Mat& picture, bool gray, const Geometry& geometry, int pass,
                                   std::vector<Found>& found) {
    const bool whole = pass % 2 == 0;
    // Only the part the pass runs over is converted and resized.
    cv::Rect area(0, 0, picture.cols, picture.rows);
    if (!whole) {
        const cv::Point tile = geometry.tiles[static_cast<std::size_t>(pass / 2)];
        const double back = 1.0 / geometry.fine;
        const int side = static_cast<int>(std::ceil(input_ * back)) + 1;
        area = cv::Rect(static_cast<int>(std::floor(tile.x * back)), static_cast<int>(std::floor(tile.y * back)), side,
                        side) &
               area;
    }
    cv::Mat rgba;
    if (gray)
        cv::cvtColor(picture(area), rgba, cv::COLOR_GRAY2RGBA);
    else
        rgba = picture(area);
    if (whole) {
        run(scaled(rgba, geometry.whole), geometry.whole, {0.0f, 0.0f}, found);
        return;
    }
    cv::Mat part = scaled(rgba, geometry.fine);
    part = part(cv::Rect(0, 0, std::min(part.cols, input_), std::min(part.rows, input_)));
    run(part, geometry.fine, {float(area.x), float(area.y)}, found);
}

void NeuralFaceSearchImpl::runNotedPass(const cv::Mat& picture, bool gray, const Geometry& geometry, int pass,
                                        std::vector<Found>& found) {
    const std::size_t before = found.size();
    runPass(picture, gray, geometry, pass, found);
    // Every even pass is the whole picture's.
    const int noted = pass % 2 == 0 ? 0 : pass;
    if (found.size() > before)
        lastFoundPass_ = noted;
    else if (noted == lastFoundPass_)
        lastFoundPass_ = -1;
}

std::vector<CI::Rect> NeuralFaceSearchImpl::search(const CI::ImageView& picture, int smallestFace) {
    if (!picture.data || picture.width <= 0 || picture.height <= 0)
        return {};
    const bool gray = picture.format == CI::ImageFormat::R8;
    if (picture.bytesPerRow < static_cast<std::size_t>(picture.width) * (gray ? 1 : 4))
        return {};
    const cv::Mat wrapped(picture.height, picture.width, gray ? CV_8UC1 : CV_8UC4,
                          const_cast<std::uint8_t*>(picture.data), picture.bytesPerRow);
    const cv::Size size(picture.width, picture.height);
    const Geometry geometry = geometryFor(picture.width, picture.height, smallestFace);
    // Even passes: the whole picture; odd passes: the tiles in turn.
    const int passes = geometry.tiles.empty() ? 1 : static_cast<int>(2 * geometry.tiles.size());
    // From the end of the last search: a long search of its own (every pass at once) is no pause.
    const bool afterPause = lastSearchEnd_ && now_() - *lastSearchEnd_ > SEARCH_PAUSE;
    std::vector<Found> found;
    if (size != lastSize_ || smallestFace != lastSmallest_) {
        // The first search of a picture of its size covers every face at once: a still picture
        // is searched once.
        lastSize_ = size;
        lastSmallest_ = smallestFace;
        lastFoundPass_ = -1;
        for (int pass = 0; pass < passes; pass += pass == 0 ? 1 : 2)
            runNotedPass(wrapped, gray, geometry, pass, found);
        nextPass_ = passes > 1 ? 2 : 0;
    } else if (afterPause && lastFoundPass_ >= 0) {
        // Where the cycle stands says nothing of a picture it has not searched for a while; one
        // run, as every search, so it is back by the next frame. The cycle goes on after it.
        runNotedPass(wrapped, gray, geometry, lastFoundPass_, found);
    } else {
        const int pass = nextPass_ % passes;
        nextPass_ = (pass + 1) % passes;
        runNotedPass(wrapped, gray, geometry, pass, found);
    }
    lastSearchEnd_ = now_();

    // One box a face: the network's suppression works within a run; boxes are squares about
    // the face box's centre, as the cascades' are.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.confidence > b.confidence; });
    std::vector<cv::Rect2f> kept;
    std::vector<CI::Rect> faces;
    for (const Found& f : found) {
        if (std::any_of(kept.begin(), kept.end(),
                        [&](const cv::Rect2f& k) { return cover(f.box, k) > SAME_FACE_COVER; }))
            continue;
        kept.push_back(f.box);
        const float side = f.box.width;
        const float cx = f.box.x + f.box.width / 2, cy = f.box.y + f.box.height / 2;
        faces.push_back({cx - side / 2, cy - side / 2, side, side});
    }
    return faces;
}

std::string defaultFaceSearchConfigFolder() { return Utils::getCoreResourcesPath() + CONFIG_FOLDER; }
std::string defaultFaceSearchNetworksFolder() { return Utils::getModelsPath() + NETWORKS_FOLDER; }

bool registerNeuralFaceSearch() {
    return registerNeuralFaceSearch(defaultFaceSearchConfigFolder(), defaultFaceSearchNetworksFolder());
}

namespace {

// Counts the registrations made here: a trial that ends after a newer one leaves it alone.
std::atomic<unsigned> registrations{0};

void logNeuralSearch(const std::string& config, const std::string& networks) {
    BV_LOG_INFO("%s the platform face search uses the neural face detector (%s, networks in %s)\n", TAG, config.c_str(),
                networks.c_str());
}

void logCascadeSearch(const std::string& config, const std::string& networks) {
    BV_LOG_INFO("%s the platform face search uses the Haar cascade: no neural face detector in %s and %s\n", TAG,
                config.c_str(), networks.c_str());
}

}  // namespace

bool registerNeuralFaceSearch(const std::string& config, const std::string& networks) {
    ++registrations;
    if (!NeuralFaceSearchImpl::create(config, networks)) {
        CI::registerFaceSearch(nullptr);
        logCascadeSearch(config, networks);
        return false;
    }
    CI::registerFaceSearch([config, networks]() -> std::unique_ptr<CI::IFaceSearch> {
        return NeuralFaceSearchImpl::create(config, networks);
    });
    logNeuralSearch(config, networks);
    return true;
}

void registerNeuralFaceSearch(const std::string& config, const std::string& networks, const TrialRunner& runTrial) {
    struct Trial {
        std::promise<bool> done;
        std::shared_future<bool> loaded;
        std::mutex lock;
        std::unique_ptr<NeuralFaceSearchImpl> first;  // the trial's network, for the first detector
    };
    auto trial = std::make_shared<Trial>();
    trial->loaded = trial->done.get_future().share();
    const unsigned registration = ++registrations;
    CI::registerFaceSearch([config, networks, trial]() -> std::unique_ptr<CI::IFaceSearch> {
        if (!trial->loaded.get())
            return nullptr;
        {
            std::lock_guard<std::mutex> guard(trial->lock);
            if (trial->first)
                return std::move(trial->first);
        }
        return NeuralFaceSearchImpl::create(config, networks);
    });
    runTrial([config, networks, trial, registration] {
        std::unique_ptr<NeuralFaceSearchImpl> search = NeuralFaceSearchImpl::create(config, networks);
        const bool loaded = search != nullptr;
        if (loaded) {
            std::lock_guard<std::mutex> guard(trial->lock);
            trial->first = std::move(search);
        } else if (registrations.load() == registration) {
            CI::registerFaceSearch(nullptr);
        }
        if (loaded)
            logNeuralSearch(config, networks);
        else
            logCascadeSearch(config, networks);
        trial->done.set_value(loaded);
    });
}

}  // namespace BV::Tracking::Face
