/*
 * Keeps the latest mask image of the selected kind from the tracking data and turns it into a
 * Luminance8 texture on demand. The work is split in two: onTrackingDataUpdated only swaps the
 * held image and marks it dirty, while load does the graphics work, creating the texture or
 * refreshing it in place. The coverage share is computed from the held image when first asked for
 * and then cached until another image replaces it.
 */
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key BINARIZE_THRESHOLD("binarizeThreshold");
}  // namespace Keys

// The mask's rows without padding: native uploads take tightly packed pixels.
const unsigned char* packedRows(const ImageBase& image, std::vector<unsigned char>& storage) {
    // One byte a pixel is assumed, which isByteMask has checked before an image is held. With
    // width 250 and bytesPerRow 256, 250 bytes of each row are copied and 6 skipped. The result
    // points into the image or into storage, so both must outlive its use.
    const auto row = static_cast<std::size_t>(image.width);
    if (image.bytesPerRow == row)
        return image.data;
    storage.resize(row * static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y)
        std::memcpy(storage.data() + row * static_cast<std::size_t>(y),
                    image.data + image.bytesPerRow * static_cast<std::uint64_t>(y), row);
    return storage.data();
}

bool isByteMask(const ImageObjC& image) {
    return image.data && image.width > 0 && image.height > 0 && image.bytesPerPixel == 1;
}
}  // namespace

PlatformSegmentationTextureProvider::PlatformSegmentationTextureProvider(Scene* scene) : TextureProvider(scene) {
    if (scene)
        init(scene);
    // glm indexes by column first, so [1][1] scales v and [2][1] is the offset added to it: v =
    // 0.25 becomes -0.25 + 1 = 0.75.
    flip_ = glm::mat3(1.0f);
    flip_[1][1] = -1.0f;
    flip_[2][1] = 1.0f;
    // No size is known before the first mask; load calls this again with the real one.
    initInternal(0, 0, Format::Luminance8, 0, 0);
    loadStatus_ = LoadStatus::Idle;
}

PlatformSegmentationTextureProvider::~PlatformSegmentationTextureProvider() = default;

uint32_t PlatformSegmentationTextureProvider::getTrackingRequirement() const {
    return TrackingRequirement::SEGMENTATION;
}

void PlatformSegmentationTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& segmentation = *parameters.segmentationParameters;
    segmentation.platformSegmentationEnabled = true;
    // Kinds are inserted into a set, so those already requested there remain, whereas the crop
    // flag below overwrites the earlier value.
    segmentation.platformMaskTypes.insert(selectedMask_);
    segmentation.cropMaskToCameraFrame = cropMaskToCameraFrame_;
}

void PlatformSegmentationTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    if (!data || !data->segmentationTrackerData)
        return;
    const auto& tracked = *data->segmentationTrackerData;
    // Stored before the checks below, so setSelectedMask judges by the latest report even when
    // this frame brings no usable mask.
    supportedMasks_ = tracked.supportedPlatformMasks;
    if (!supportedMasks_.contains(selectedMask_))
        return;
    const auto found = tracked.platformMasks.find(getMaskStringForType(selectedMask_));
    if (found == tracked.platformMasks.end())
        return;
    // An entry without an image drops the mask held.
    const std::shared_ptr<ImageObjC>& image = found->second.image;
    // Compares the image objects, not their pixels: new content written into the same object would
    // not count as a new mask.
    if (image == maskImage_) {
        maskDirty_ = false;
        return;
    }
    // Refused before any state changes, so the previous mask and its texture stay in use.
    if (image && !isByteMask(*image)) {
        BV_LOG_ERROR(
            "[PlatformSegmentationTextureProvider] a platform mask of %d x %d, %d bytes a pixel, is no "
            "8-bit mask; ignored\n",
            image->width, image->height, image->bytesPerPixel);
        return;
    }
    // update receives pixels but no dimensions, so going from a 256 x 256 mask to 512 x 512 needs
    // a new texture, which load creates once this one is gone.
    if (maskImage_ && image && (maskImage_->width != image->width || maskImage_->height != image->height))
        uploadedTexture_.reset();
    maskImage_ = image;
    cachedMaskPercentage_ = -1.0f;
    maskDirty_ = true;
}

void PlatformSegmentationTextureProvider::setSelectedMask(PlatformMaskType kind) {
    if (kind == selectedMask_)
        return;
    // Until tracking data reports otherwise only Portrait is supported, so choosing Person earlier
    // throws. Reselecting the current kind returns above without this test.
    if (!supportedMasks_.contains(kind))
        throw Exception("Unsupported mask " + std::to_string(static_cast<std::int32_t>(kind)) +
                        ", use value from supported types");
    selectedMask_ = kind;
}

std::vector<std::int32_t> PlatformSegmentationTextureProvider::getSupportedMasks() const {
    std::vector<std::int32_t> kinds;
    // The set is unordered, so callers must not rely on the order of the kinds.
    for (const PlatformMaskType kind : supportedMasks_)
        kinds.push_back(static_cast<std::int32_t>(kind));
    return kinds;
}

float PlatformSegmentationTextureProvider::getMaskPercentage() {
    if (!maskImage_)
        return -1.0f;
    // Negative means not yet computed; a share of 0 is a valid cached result.
    if (cachedMaskPercentage_ >= 0.0f)
        return cachedMaskPercentage_;
    const cv::Mat mask = OpenCVUtils::OpenCVMatFromImage(maskImage_.get(), false);
    cv::Mat binary;
    cv::threshold(mask, binary, binarizeThreshold_, 255.0, cv::THRESH_BINARY);
    // The comparison is strict: at threshold 127 a pixel of 127 counts as empty and 128 as
    // covered. In a mask of 50 rows and 100 columns, 1250 covered pixels give 1250 / 50 / 100 =
    // 0.25. The casts keep the division from truncating to 0.
    cachedMaskPercentage_ = static_cast<float>(cv::countNonZero(binary)) / static_cast<float>(binary.rows) /
                            static_cast<float>(binary.cols);
    return cachedMaskPercentage_;
}

// The result is the lookup key into the tracker's mask map, so the differing capitals matter.
std::string PlatformSegmentationTextureProvider::getMaskStringForType(PlatformMaskType kind) {
    switch (kind) {
        case PlatformMaskType::Portrait: return "portrait";
        case PlatformMaskType::Person: return "Person";
    }
    throw Exception("Invalid platform maskType");
}

void PlatformSegmentationTextureProvider::load(LoadHint) {
    if (!maskImage_) {
        loadStatus_ = LoadStatus::Loading;
        return;
    }
    // Declared out here because packedRows may return a pointer into it, which must stay valid
    // through the update or the texture creation.
    std::vector<unsigned char> storage;
    if (uploadedTexture_) {
        if (maskDirty_) {
            uploadedTexture_->update(packedRows(*maskImage_, storage), 0);
            maskDirty_ = false;
        }
        loadStatus_ = LoadStatus::Loaded;
        return;
    }
    const auto width = static_cast<std::uint32_t>(maskImage_->width);
    const auto height = static_cast<std::uint32_t>(maskImage_->height);
    initInternal(width, height, Format::Luminance8, 0, 0);
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = Format::Luminance8;
    // Updated in place whenever a new mask arrives.
    descriptor.hints = Rendering::TextureCreationHints::PixelBuffer;
    descriptor.data = packedRows(*maskImage_, storage);
    uploadedTexture_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    // When no texture is created the status stays Loading, and the next load tries the creation
    // again.
    loadStatus_ = uploadedTexture_ ? LoadStatus::Loaded : LoadStatus::Loading;
}

void PlatformSegmentationTextureProvider::clear() {
    // With the held image gone, the next delivery counts as new even if it is the same object.
    maskImage_.reset();
    uploadedTexture_.reset();
    TextureProvider::clear();
}

void PlatformSegmentationTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // Files without the key keep the current threshold. The selected kind and the crop flag are
    // neither written nor read here, so they must be set again after loading.
    if (context->hasValue(Keys::BINARIZE_THRESHOLD))
        binarizeThreshold_ = context->readDouble(Keys::BINARIZE_THRESHOLD);
}

void PlatformSegmentationTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeDouble(Keys::BINARIZE_THRESHOLD, binarizeThreshold_);
}

void PlatformSegmentationTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string PlatformSegmentationTextureProvider::toString() const {
    return TextureProvider::toString() + ", binarizeThreshold: " + NumberText::fixed(binarizeThreshold_);
}

}  // namespace BV::Diorel::Resources
