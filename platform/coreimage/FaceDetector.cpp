#include "platform/coreimage/FaceDetector.h"

#include "platform/coreimage/BandedCascade.h"
#include "platform/coreimage/BandScans.h"
#include "platform/coreimage/FaceSearch.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::CoreImage {

namespace {

constexpr const char* DEFAULT_CASCADE_FOLDER = "/usr/share/opencv4/haarcascades";

// Window growth between the cascade's scales. No coarser sweep gates the search: between
// the scales of a 1.25 (or 1.2) step a small real face gathers too few neighbours and is
// lost (messi5's face at 30 to 40 pixels), so a faceless frame costs the search at 1.15.
constexpr double LOW_ACCURACY_STEP = 1.15;
constexpr double HIGH_ACCURACY_STEP = 1.05;

// The low-accuracy search: the Haar cascade at every face size in four bands of about the
// same cost scanned at the same time. The LBP cascade, though cheaper, misses real faces the
// Haar cascade finds at every size (dark ones most), so it has no band. Faces under the
// Haar cascade's 24-pixel window (the smallest face is 20 pixels of the searched picture) are
// searched on the picture enlarged to bring them to the window; from twice the window on the
// picture is halved, and from four times the window reduced to a third, where OpenCV would step
// every position of its own smaller copies: those faces' windows step a twelfth of their side,
// as OpenCV's do under twice the window, at about half the cost.
constexpr const char* LOW_ACCURACY_SEARCH_NAME = "the Haar cascade in bands of face sizes";
constexpr const char* HIGH_ACCURACY_SEARCH_NAME = "the Haar cascade (alt2)";
constexpr double SMALL_FACE_ENLARGEMENT = 1.2;
constexpr int LOW_ACCURACY_NEIGHBOURS = 4;
const std::vector<BandSpec>& lowAccuracyBands() {
    static const std::vector<BandSpec> bands = {
        {0, 21, SMALL_FACE_ENLARGEMENT}, {24, 31, 1.0}, {32, 47, 1.0}, {48, 95, 0.5}, {96, 0, 1.0 / 3}};
    return bands;
}

std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}

FaceDetectorFactory& installedFactory() {
    static FaceDetectorFactory factory;
    return factory;
}

// Turns a picture of EXIF orientation `orientation` upright.
cv::Mat upright(const cv::Mat& picture, int orientation) {
    cv::Mat turned;
    switch (orientation) {
        case 3: cv::rotate(picture, turned, cv::ROTATE_180); return turned;
        case 6: cv::rotate(picture, turned, cv::ROTATE_90_CLOCKWISE); return turned;
        case 8: cv::rotate(picture, turned, cv::ROTATE_90_COUNTERCLOCKWISE); return turned;
        default: return picture;
    }
}

// A box that covers this much of another box (or is covered by it) is the same face found
// twice: Core Image reports one feature a face, while a cascade's grouping can keep a weak
// box of the face's surroundings beside the face's own box.
constexpr double SAME_FACE_COVER = 0.3;
// The sizes and windows of the high accuracy's confirmation of a low-accuracy box.
constexpr double CONFIRM_SIZES_FROM = 0.75;
constexpr double CONFIRM_SIZES_TO = 1.35;
constexpr int CONFIRM_NEIGHBOURS = 1;
// A box of the other cascade vouches for one that shares this much of their union with it.
constexpr double SAME_BOX_SHARE = 0.5;

bool sameFace(const cv::Rect& a, const cv::Rect& b) {
    return (a & b).area() > SAME_FACE_COVER * std::min(a.area(), b.area());
}

// One box a face: of boxes that cover each other, the one both cascades back with more
// windows stays. The second cascade is asked only when such boxes exist, and only over them
// (grown by half the largest on every side, so its windows around each are all there).
std::vector<cv::Rect> oneBoxAFace(const Boxes& found, const std::function<Boxes(const cv::Rect&)>& secondOpinion) {
    const std::size_t count = found.boxes.size();
    cv::Rect covering;
    int largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            if (sameFace(found.boxes[i], found.boxes[j])) {
                covering |= found.boxes[i] | found.boxes[j];
                largest = std::max({largest, found.boxes[i].width, found.boxes[j].width});
            }
    if (covering.empty())
        return found.boxes;
    const int grow = largest / 2;
    const Boxes second = secondOpinion(
        cv::Rect(covering.x - grow, covering.y - grow, covering.width + 2 * grow, covering.height + 2 * grow));
    std::vector<int> score(count);
    for (std::size_t i = 0; i < count; ++i) {
        const cv::Rect& box = found.boxes[i];
        int vouched = 0;
        for (std::size_t k = 0; k < second.boxes.size(); ++k) {
            const cv::Rect& other = second.boxes[k];
            const int shared = (box & other).area();
            if (shared > SAME_BOX_SHARE * (box.area() + other.area() - shared))
                vouched = std::max(vouched, second.support[k]);
        }
        score[i] = found.support[i] + vouched;
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    std::vector<cv::Rect> kept;
    for (std::size_t i : order)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const cv::Rect& better) { return sameFace(found.boxes[i], better); }))
            kept.push_back(found.boxes[i]);
    return kept;
}

// A rectangle of the upright picture (top-left origin) back in the stored
// picture's pixels (top-left origin); `width`, `height` are the stored size.
cv::Rect2f storedRect(const cv::Rect& r, int orientation, int width, int height) {
    switch (orientation) {
        case 3:
            return {static_cast<float>(width - r.x - r.width), static_cast<float>(height - r.y - r.height),
                    static_cast<float>(r.width), static_cast<float>(r.height)};
        case 6:  // stored (x, y) -> upright (height - 1 - y, x)
            return {static_cast<float>(r.y), static_cast<float>(height - r.x - r.width), static_cast<float>(r.height),
                    static_cast<float>(r.width)};
        case 8:  // stored (x, y) -> upright (y, width - 1 - x)
            return {static_cast<float>(width - r.y - r.height), static_cast<float>(r.x), static_cast<float>(r.height),
                    static_cast<float>(r.width)};
        default:
            return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height)};
    }
}

// A rectangle of the stored picture (top-left origin) in the upright picture's pixels.
cv::Rect uprightRect(const cv::Rect& r, int orientation, int width, int height) {
    switch (orientation) {
        case 3: return {width - r.x - r.width, height - r.y - r.height, r.width, r.height};
        case 6: return {height - r.y - r.height, r.x, r.height, r.width};
        case 8: return {r.y, width - r.x - r.width, r.height, r.width};
        default: return r;
    }
}

class CascadeFaceDetector : public IFaceDetector {
public:
    explicit CascadeFaceDetector(Accuracy accuracy) : accuracy_(accuracy) {}
    // The cascade of the accuracy, and the other accuracy's for a second opinion when it loads.
    // The low accuracy's search runs in bands of window sides at the same time.
    bool load() {
        second_.load(cascadePathFor(accuracy_ == Accuracy::High ? Accuracy::Low : Accuracy::High));
        if (accuracy_ == Accuracy::High)
            return classifier_.load(cascadePathFor(accuracy_));
        search_ = makeRegisteredFaceSearch();
        if (search_)
            return true;
        if (!faces_.load(cascadePathFor(accuracy_), LOW_ACCURACY_STEP, lowAccuracyBands()))
            return false;
        bands_ = std::make_unique<BandScans>();
        return true;
    }

    std::vector<Rect> featuresInImage(const ImageView& image, const DetectionOptions& options) override {
        if (!image.data || image.width <= 0 || image.height <= 0)
            return {};
        const int type = image.format == ImageFormat::R8 ? CV_8UC1 : CV_8UC4;
        const std::size_t minimumRow =
            static_cast<std::size_t>(image.width) * (image.format == ImageFormat::R8 ? 1 : 4);
        if (image.bytesPerRow < minimumRow)
            return {};
        const cv::Mat wrapped(image.height, image.width, type, const_cast<std::uint8_t*>(image.data),
                              image.bytesPerRow);
        if (search_)
            return searched(wrapped, image.format, options);
        cv::Mat gray;
        if (image.format == ImageFormat::R8)
            gray = wrapped;
        else
            cv::cvtColor(wrapped, gray, cv::COLOR_RGBA2GRAY);

        // Not equalised: a camera frame showing a picture on a plain background (or a face before a
        // bright wall) has one tall histogram peak, and equalising spreads it over the grey levels
        // and squeezes the face's own contrast; the Haar cascade's windows are normalised by their
        // own variance anyway.

        // Clamping to the extent and cropping: the picture with repeated edges around it.
        float originX = 0, originY = 0;                // Core Image position of the working picture's bottom left
        cv::Rect content(0, 0, gray.cols, gray.rows);  // the picture's own pixels in the working picture
        if (options.clampedCrop) {
            const Rect& crop = *options.clampedCrop;
            const int left = static_cast<int>(std::lround(-crop.x));
            const int bottom = static_cast<int>(std::lround(-crop.y));
            const int right = static_cast<int>(std::lround(crop.x + crop.width)) - image.width;
            const int top = static_cast<int>(std::lround(crop.y + crop.height)) - image.height;
            cv::Mat bordered;
            cv::copyMakeBorder(gray, bordered, std::max(0, top), std::max(0, bottom), std::max(0, left),
                               std::max(0, right), cv::BORDER_REPLICATE);
            content = cv::Rect(std::max(0, left), std::max(0, top), gray.cols, gray.rows);
            gray = bordered;
            originX = -static_cast<float>(std::max(0, left));
            originY = -static_cast<float>(std::max(0, bottom));
        }
        const int workWidth = gray.cols, workHeight = gray.rows;
        const cv::Mat turned = upright(gray, options.orientation);
        const int minSide =
            std::max(1, static_cast<int>(std::lround(options.minFeatureSize * std::min(image.width, image.height))));
        const auto detect = [&](cv::CascadeClassifier& cascade, double step, int neighbours, const cv::Rect& area) {
            Boxes boxes;
            const cv::Rect within = area & cv::Rect(0, 0, turned.cols, turned.rows);
            if (cascade.empty() || within.empty())
                return boxes;
            cascade.detectMultiScale(turned(within), boxes.boxes, boxes.support, step, neighbours, 0,
                                     cv::Size(minSide, minSide));
            for (cv::Rect& box : boxes.boxes)
                box += within.tl();
            return boxes;
        };
        const auto search = [&](cv::CascadeClassifier& cascade, bool high, const cv::Rect& area) {
            return high ? detect(cascade, HIGH_ACCURACY_STEP, 4, area) : detect(cascade, LOW_ACCURACY_STEP, 3, area);
        };
        const bool high = accuracy_ == Accuracy::High;
        Boxes found;
        if (high) {
            found = search(classifier_, high, cv::Rect(0, 0, turned.cols, turned.rows));
        } else {
            std::vector<std::function<void()>> scans;
            faces_.addScans(turned, uprightRect(content, options.orientation, workWidth, workHeight), minSide, scans);
            bands_->run(scans);
            found = faces_.grouped(LOW_ACCURACY_NEIGHBOURS);
            found = confirmed(found, turned);
        }
        std::vector<Rect> faces;
        for (const cv::Rect& r :
             oneBoxAFace(found, [&](const cv::Rect& area) { return search(second_, !high, area); })) {
            const cv::Rect2f stored = storedRect(r, options.orientation, workWidth, workHeight);
            // Top-left origin of the working picture to Core Image's bottom-left origin.
            faces.push_back({stored.x + originX, static_cast<float>(workHeight) - stored.y - stored.height + originY,
                             stored.width, stored.height});
        }
        return faces;
    }

    std::string searchName() const override {
        if (search_)
            return search_->name();
        return accuracy_ == Accuracy::High ? HIGH_ACCURACY_SEARCH_NAME : LOW_ACCURACY_SEARCH_NAME;
    }

private:
    // The registered search over the upright picture, in colour where it has colour. Its boxes
    // need no margin of repeated edges: a face cut by the border is still found by a detector
    // that does not need the whole face inside a window.
    std::vector<Rect> searched(const cv::Mat& picture, ImageFormat format, const DetectionOptions& options) {
        const cv::Mat turned = upright(picture, options.orientation);
        const int minSide =
            std::max(1, static_cast<int>(std::lround(options.minFeatureSize * std::min(picture.cols, picture.rows))));
        const ImageView view{turned.data, turned.cols, turned.rows, turned.step[0], format};
        std::vector<Rect> faces;
        for (const Rect& box : search_->search(view, minSide)) {
            const cv::Rect r(static_cast<int>(std::lround(box.x)), static_cast<int>(std::lround(box.y)),
                             static_cast<int>(std::lround(box.width)), static_cast<int>(std::lround(box.height)));
            const cv::Rect2f stored = storedRect(r, options.orientation, picture.cols, picture.rows);
            faces.push_back(
                {stored.x, static_cast<float>(picture.rows) - stored.y - stored.height, stored.width, stored.height});
        }
        return faces;
    }

    // The low accuracy's boxes the high accuracy's cascade finds a face of about the same size
    // in too: the Haar cascade's scan without equalisation answers some textures (coins, brush
    // strokes) with a box, where the other cascade finds no face. Only boxes are checked, so a
    // faceless frame without any box costs nothing more.
    Boxes confirmed(const Boxes& found, const cv::Mat& picture) {
        Boxes kept;
        for (std::size_t i = 0; i < found.boxes.size(); ++i) {
            const cv::Rect& box = found.boxes[i];
            const int grow = box.width / 2;
            const cv::Rect area = cv::Rect(box.x - grow, box.y - grow, box.width + 2 * grow, box.height + 2 * grow) &
                                  cv::Rect(0, 0, picture.cols, picture.rows);
            const int low = static_cast<int>(CONFIRM_SIZES_FROM * box.width);
            const int high = static_cast<int>(CONFIRM_SIZES_TO * box.width);
            const auto backs = [&](cv::CascadeClassifier& cascade) {
                std::vector<cv::Rect> second;
                cascade.detectMultiScale(picture(area), second, HIGH_ACCURACY_STEP, CONFIRM_NEIGHBOURS, 0,
                                         cv::Size(low, low), cv::Size(high, high));
                return std::any_of(second.begin(), second.end(), [&](cv::Rect other) {
                    other += area.tl();
                    const int shared = (box & other).area();
                    return shared > SAME_BOX_SHARE * (box.area() + other.area() - shared);
                });
            };
            if (second_.empty() || backs(second_)) {
                kept.boxes.push_back(box);
                kept.support.push_back(found.support[i]);
            }
        }
        return kept;
    }

    Accuracy accuracy_;
    cv::CascadeClassifier classifier_;
    cv::CascadeClassifier second_;
    BandedCascade faces_;                  // low accuracy: the Haar cascade in bands of face sizes
    std::unique_ptr<BandScans> bands_;     // low accuracy: runs the bands at the same time
    std::unique_ptr<IFaceSearch> search_;  // low accuracy: the registered search, in place of the bands
};

}  // namespace

std::string cascadePathFor(Accuracy accuracy) {
    const char* folder = std::getenv("QUOR_OPENCV_CASCADES");
    const std::string base = folder && *folder ? folder : DEFAULT_CASCADE_FOLDER;
    return base +
           (accuracy == Accuracy::High ? "/haarcascade_frontalface_alt2.xml" : "/haarcascade_frontalface_default.xml");
}

std::shared_ptr<IFaceDetector> createFaceDetector(Accuracy accuracy) {
    FaceDetectorFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock());
        factory = installedFactory();
    }
    if (factory)
        return factory(accuracy);
    return createPlatformFaceDetector(accuracy);
}

std::shared_ptr<IFaceDetector> createPlatformFaceDetector(Accuracy accuracy) {
    auto detector = std::make_shared<CascadeFaceDetector>(accuracy);
    if (!detector->load())
        return nullptr;
    return detector;
}

void registerFaceDetectorFactory(FaceDetectorFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock());
    installedFactory() = std::move(factory);
}

}  // namespace Platform::CoreImage
