#include "Src/Tracking/TrackerRecords.h"

#include "Src/Tracking/internal/RecordSerialization.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Image/BVImageBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <algorithm>
#include <cstring>

namespace BV {

using namespace Tracking::Serialization;

namespace Tracking::Serialization {

void writeMat(RecordWriter* context, const Key& key, const cv::Mat& mat) {
    const cv::Mat continuous = mat.isContinuous() ? mat : mat.clone();
    context->begin(key);
    context->writeInt32("rows", continuous.rows);
    context->writeInt32("cols", continuous.cols);
    context->writeInt32("type", continuous.type());
    context->writeBytes("data", continuous.data,
                        static_cast<std::uint32_t>(continuous.total() * continuous.elemSize()));
    context->end();
}

void readMat(RecordReader* context, const Key& key, cv::Mat& mat) {
    if (!context->hasValue(key))
        return;
    context->begin(key);
    const std::int32_t rows = context->readInt32("rows", 0);
    const std::int32_t cols = context->readInt32("cols", 0);
    const std::int32_t type = context->readInt32("type", 0);
    auto bytes = context->readBytes("data");
    context->end();
    if (rows <= 0 || cols <= 0) {
        mat = cv::Mat();
        return;
    }
    if (type < 0 || type >= CV_MAKETYPE(CV_DEPTH_MAX - 1, CV_CN_MAX) + 1)
        throw Exception("Header '" + std::string(key.name()) + "' has invalid size");
    const std::size_t elementSize = CV_ELEM_SIZE(type);
    if (!bytes || static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * elementSize != bytes->length)
        throw Exception("Header '" + std::string(key.name()) + "' has invalid size");
    cv::Mat read(rows, cols, type);
    std::memcpy(read.data, bytes->data, bytes->length);
    mat = std::move(read);
}

namespace {
const EnumValueNames& colorSpaceNames() {
    static const EnumValueNames names = [] {
        EnumValueNames written;
        for (const auto& [value, name] : Tracking::ColorSpace::Serialization::colorSpaceEnumToStringMap())
            written.emplace(value, name);
        return written;
    }();
    return names;
}

const EnumNames& colorSpaceValues() { return Tracking::ColorSpace::Serialization::colorSpaceStringToEnumMap(); }

bool isPlainEightBitColorSpace(std::int32_t value) {
    switch (static_cast<BV::ColorSpace>(value)) {
        case BV::ColorSpace::ARGB:
        case BV::ColorSpace::RGBA:
        case BV::ColorSpace::RGBY:
        case BV::ColorSpace::RGB:
        case BV::ColorSpace::BGR:
        case BV::ColorSpace::BGRA:
        case BV::ColorSpace::Red:
        case BV::ColorSpace::Grayscale:
        case BV::ColorSpace::RY: return true;
        default: return false;
    }
}
}  // namespace

void writeImage(RecordWriter* context, const ImageBase* image) {
    const bool empty = !image || !image->hasData() || image->width <= 0 || image->height <= 0;
    context->begin("ImageBase");
    context->writeInt32("width", empty ? 0 : image->width);
    context->writeInt32("height", empty ? 0 : image->height);
    context->writeUInt32("bytesPerRow", empty ? 0 : static_cast<std::uint32_t>(image->bytesPerRow));
    context->writeEnum(
        "colorSpace",
        empty ? static_cast<std::int32_t>(BV::ColorSpace::Undefined) : static_cast<std::int32_t>(image->colorSpace),
        colorSpaceNames());
    context->writeBytes("data", empty ? nullptr : image->data,
                        empty ? 0u : static_cast<std::uint32_t>(image->firstPlaneSize()));
    context->end();
}

void readImage(RecordReader* context, ImageBase& image) {
    if (!context->hasValue("ImageBase"))
        return;
    context->begin("ImageBase");
    const std::int32_t width = context->readInt32("width", 0);
    const std::int32_t height = context->readInt32("height", 0);
    const std::uint64_t bytesPerRow = context->readUInt32("bytesPerRow", 0);
    const std::int32_t colorSpace = context->readEnum("colorSpace", -1, colorSpaceValues());
    auto pixels = context->readBytes("data");
    context->end();
    if (width <= 0 || height <= 0) {
        image = ImageBase();
        return;
    }
    // The allocation is bounded by the bytes the stream actually holds.
    if (!isPlainEightBitColorSpace(colorSpace))
        throw Exception("Header 'ImageBase' has an unsupported colour space");
    const auto pixelBytes =
        static_cast<std::uint64_t>(bytesPerPixelOfColorSpace(static_cast<BV::ColorSpace>(colorSpace)));
    if (bytesPerRow < static_cast<std::uint64_t>(width) * pixelBytes || !pixels ||
        static_cast<std::uint64_t>(height) * bytesPerRow != pixels->length)
        throw Exception("Header 'ImageBase' has invalid size");
    unsigned char* copy = ImageBase::defaultAllocator(pixels->length);
    std::memcpy(copy, pixels->data, pixels->length);
    image.initialize(width, height, static_cast<BV::ColorSpace>(colorSpace), copy, bytesPerRow,
                     ImageBase::Deallocator(&ImageBase::defaultDeallocator), nullptr, 0, false);
}

}  // namespace Tracking::Serialization

namespace Tracking::SceneRecognition {
void TrackerData::write(RecordWriter* context) {
    context->begin("SceneRecognition");
    writeList(context, "predictions", predictions, [&](const Prediction& prediction) {
        context->writeString("predictionLabel", prediction.label);
        context->writeFloat("predictionScore", prediction.score);
    });
    context->end();
}

void TrackerData::read(RecordReader* context) {
    if (!context->hasValue("SceneRecognition"))
        return;
    context->begin("SceneRecognition");
    std::vector<Prediction> read;
    readList(context, "predictions", [&](std::int32_t, std::int32_t) {
        Prediction& prediction = read.emplace_back();
        prediction.label = context->readString("predictionLabel", std::string());
        prediction.score = context->readFloat("predictionScore", 0.0f);
    });
    predictions = std::move(read);
    context->end();
}
}  // namespace Tracking::SceneRecognition

namespace Tracking::ObjectDetectorTracker {
namespace Serialization {
const std::map<std::int32_t, std::string_view>& objectTypeEnumToStringMap() {
    static const std::map<std::int32_t, std::string_view> NAMES{{0, "OBJECT"}, {1, "HAND"}};
    return NAMES;
}

const std::map<std::string_view, std::int32_t>& objectTypeStringToEnumMap() {
    static const std::map<std::string_view, std::int32_t> VALUES{{"OBJECT", 0}, {"HAND", 1}};
    return VALUES;
}
}  // namespace Serialization

const ObjectFactory& ObjectFactory::getInstance() {
    static const ObjectFactory INSTANCE;
    return INSTANCE;
}

std::shared_ptr<TrackerData::Object> ObjectFactory::createObject(ObjectType type) const {
    switch (type) {
        case ObjectType::OBJECT: return std::make_shared<TrackerData::Object>();
        case ObjectType::HAND: return std::make_shared<TrackerData::HandObject>();
    }
    throw Exception("ObjectDetectorTracker::ObjectFactory doesn't supported this object type");
}

void TrackerData::Object::write(RecordWriter* context) {
    context->writeString("label", label);
    context->writeVec2f("center", center);
    context->writeVec2f("size", size);
    context->writeInt32("id", id);
}

void TrackerData::Object::read(RecordReader* context) {
    label = context->readString("label");
    center = context->readVec2f("center");
    size = context->readVec2f("size");
    id = context->readInt32("id");
}

void TrackerData::HandObject::write(RecordWriter* context) {
    Object::write(context);
    context->writeVec2f("palmPoint", palmPoint);
    context->writeVec2f("wristPoint", wristPoint);
    context->writeVec3f("palmDirection", palmDirection);
    context->writeVec3f("normDirection", normDirection);
    context->writeFloat("handSize", handSize);
    context->writeBool("isOpen", isOpen);
    context->writeBool("isClose", isClose);
    context->writeBool("isPoint", isPoint);
}

void TrackerData::HandObject::read(RecordReader* context) {
    Object::read(context);
    palmPoint = context->readVec2f("palmPoint");
    wristPoint = context->readVec2f("wristPoint");
    palmDirection = context->readVec3f("palmDirection");
    normDirection = context->readVec3f("normDirection");
    handSize = context->readFloat("handSize");
    isOpen = context->readBool("isOpen");
    isClose = context->readBool("isClose");
    isPoint = context->readBool("isPoint");
}

void TrackerData::write(RecordWriter* context) {
    context->writeBool("isDataAvailable", isDataAvailable);
    writeList(context, "objects", objects, [&](const std::shared_ptr<Object>& object) {
        Object empty;
        Object& written = object ? *object : empty;
        context->writeEnum("objectType", static_cast<std::int32_t>(written.getType()),
                           Serialization::objectTypeEnumToStringMap());
        context->begin("object");
        written.write(context);
        context->end();
    });
}

void TrackerData::read(RecordReader* context) {
    isDataAvailable = context->readBool("isDataAvailable", false);
    if (!context->hasValue("objects"))
        return;
    context->begin("objects");
    const std::int32_t count = context->getCount();
    objects.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        const auto type =
            static_cast<ObjectType>(context->readEnum("objectType", 0, Serialization::objectTypeStringToEnumMap()));
        auto object = ObjectFactory::getInstance().createObject(type);
        context->readRecord("object", object.get());
        objects[static_cast<std::size_t>(i)] = std::move(object);
        context->end();
    }
    context->end();
}
}  // namespace Tracking::ObjectDetectorTracker

namespace Tracking::ObjectTracking {
void TrackerData::write(RecordWriter* context) {
    context->begin("ObjectTracking");
    context->writeBool("isDataAvailable", isDataAvailable);
    writeList(context, "trackers", trackers, [&](const auto& entry) {
        context->writeString("trackerParams", entry.first);
        writeList(context, "objects", entry.second, [&](const TrackedObject& object) {
            context->writeVec4f("box", object.box);
            context->writeFloat("score", object.score);
        });
    });
    context->end();
}

void TrackerData::read(RecordReader* context) {
    if (!context->hasValue("ObjectTracking"))
        return;
    context->begin("ObjectTracking");
    isDataAvailable = context->readBool("isDataAvailable", false);
    if (context->hasValue("trackers")) {
        std::map<std::string, std::vector<TrackedObject>> read;
        readList(context, "trackers", [&](std::int32_t, std::int32_t) {
            auto& objects = read[context->readString("trackerParams", std::string())];
            readList(context, "objects", [&](std::int32_t, std::int32_t) {
                TrackedObject& object = objects.emplace_back();
                object.box = context->readVec4f("box", glm::vec4(0.0f));
                object.score = context->readFloat("score", 0.0f);
            });
        });
        trackers = std::move(read);
    }
    context->end();
}
}  // namespace Tracking::ObjectTracking

namespace Tracking::Skeleton3D {
void TrackerData::write(RecordWriter* context) {
    writeList(context, "Skeletons", skeletons,
              [&](const Skeleton& skeleton) { writeRawArray(context, "joints", skeleton.joints); });
    context->begin("NeutralSkeleton");
    writeRawArray(context, "joints", neutralSkeleton.joints);
    context->end();
}

void TrackerData::read(RecordReader* context) {
    if (context->hasValue("Skeletons")) {
        std::vector<Skeleton> read;
        readList(context, "Skeletons",
                 [&](std::int32_t, std::int32_t) { readRawArray(context, "joints", read.emplace_back().joints); });
        skeletons = std::move(read);
    }
    if (context->hasValue("NeutralSkeleton")) {
        context->begin("NeutralSkeleton");
        readRawArray(context, "joints", neutralSkeleton.joints);
        context->end();
    }
}
}  // namespace Tracking::Skeleton3D

namespace Tracking::Depth {
void TrackerData::DepthFrame::write(RecordWriter* context) const {
    writeMat(context, "depthImage", depthImage);
    writeMat(context, "disparityImage", disparityImage);
    writeMat(context, "confidenceImage", confidenceImage);
    cameraInfo.writeTo(*context);
    context->writeFloat("scale", scale);
    context->writeFloat("baseline", baseline);
    timestamp.writeTo(*context);
    writeMat(context, "rgb", rgb);
    writeMat(context, "rgbThumbnail", rgbThumbnail);
}

void TrackerData::DepthFrame::read(RecordReader* context) {
    readMat(context, "depthImage", depthImage);
    readMat(context, "disparityImage", disparityImage);
    readMat(context, "confidenceImage", confidenceImage);
    cameraInfo.readFrom(*context);
    scale = context->readFloat("scale", 1.0f);
    baseline = context->readFloat("baseline", 0.0f);
    timestamp.readFrom(*context);
    readMat(context, "rgb", rgb);
    readMat(context, "rgbThumbnail", rgbThumbnail);
}

void TrackerData::write(RecordWriter* context) {
    if (leftDepth.hasDepth()) {
        context->begin("leftDepth");
        leftDepth.write(context);
        context->end();
    }
    if (rightDepth.hasDepth()) {
        context->begin("rightDepth");
        rightDepth.write(context);
        context->end();
    }
}

void TrackerData::read(RecordReader* context) {
    const auto readFrame = [&](const Key& key, DepthFrame& frame) {
        if (!context->hasValue(key))
            return;
        context->begin(key);
        frame.read(context);
        context->end();
    };
    readFrame("leftDepth", leftDepth);
    readFrame("rightDepth", rightDepth);
    readFrame("depthFrame", leftDepth);
}
}  // namespace Tracking::Depth

namespace Tracking::OpticalFlowTracker {
void TrackerData::write(RecordWriter* context) {
    writeMat(context, "flowX", flowX);
    writeMat(context, "flowY", flowY);
    context->writeVec4f("roi", roi);
}

void TrackerData::read(RecordReader* context) {
    readMat(context, "flowX", flowX);
    readMat(context, "flowY", flowY);
    roi = context->readVec4f("roi", glm::vec4(0.0f));
}
}  // namespace Tracking::OpticalFlowTracker

namespace Tracking::Segmentation {
namespace {
void writeMaskMap(RecordWriter* context, TrackerData::MaskMap& masks) {
    writeList(context, "maskMap", masks, [&](auto& entry) {
        context->writeString("maskKey", entry.first);
        entry.second.write(context);
    });
}

// Leaves `masks` alone without a "maskMap" group; the first of repeated labels wins.
void readMaskMap(RecordReader* context, TrackerData::MaskMap& masks) {
    if (!context->hasValue("maskMap"))
        return;
    readList(context, "maskMap", [&](std::int32_t, std::int32_t) {
        TrackerData::MaskData mask;
        mask.read(context);
        masks.try_emplace(context->readString("maskKey"), std::move(mask));
    });
}
}  // namespace

void TrackerData::MaskData::write(RecordWriter* context) {
    context->begin("MaskData");
    writeImage(context, image.get());
    context->writeFloat("maskPercentage", maskPercentage);
    context->end();
}

void TrackerData::MaskData::read(RecordReader* context) {
    if (!context->hasValue("MaskData"))
        return;
    context->begin("MaskData");
    image = std::make_shared<ImageObjC>();
    readImage(context, *image);
    maskPercentage = context->readFloat("maskPercentage", 0.0f);
    context->end();
}

void TrackerData::write(RecordWriter* context) {
    writeList(context, "Segmentation", segmentedMasks, [&](auto& entry) {
        context->writeString("segmentedImageKey", entry.first);
        writeMaskMap(context, entry.second);
    });
    context->begin("PlatformSegmentation");
    writeMaskMap(context, platformMasks);
    context->end();
}

void TrackerData::read(RecordReader* context) {
    if (context->hasValue("Segmentation")) {
        segmentedMasks.clear();
        readList(context, "Segmentation", [&](std::int32_t, std::int32_t) {
            MaskMap masks;
            readMaskMap(context, masks);
            segmentedMasks.try_emplace(context->readString("segmentedImageKey"), std::move(masks));
        });
    }
    if (context->hasValue("PlatformSegmentation")) {
        context->begin("PlatformSegmentation");
        platformMasks.clear();
        readMaskMap(context, platformMasks);
        context->end();
    }
}
}  // namespace Tracking::Segmentation

}  // namespace BV
