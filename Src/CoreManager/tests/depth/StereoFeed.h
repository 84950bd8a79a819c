#pragma once
// What the depth lens tests share: the small board rig of the stereo test calibration,
// a rendered stereo pair of planes handed to the trackers the way a stereo camera's frames
// reach them, and the read-back of the facade's output.

#include "Src/CoreManager/CoreManager.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Image/ImageTracker.h"
#include "Src/Tracking/Parameters/DepthTrackerParams.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
// Before the tracking manager, whose camera-info namespace would hide the camera record.
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLReadBack.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace BV::StereoFeed {

// The small board rig of the stereo test calibration.
constexpr float FOCAL_PIXELS = 500.0f;
constexpr float BASELINE_MM = 60.0f;

inline float disparityAt(float centimetres) { return FOCAL_PIXELS * BASELINE_MM / (centimetres * 10.0f); }

// The rig's calibration and sky model, written into `folder`.
inline Tracking::Depth::Stereo::Params writeRig(QuorTesting::TempFolder& folder) {
    Tracking::Depth::Stereo::Params rig;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    rig.calibrationPath = folder.write("device.clb", std::string(clb.begin(), clb.end()));
    folder.write("sky/.keep", "");
    rig.skyModelPath = folder.path() + "/sky";
    StereoTesting::writeSkyModelFolder(rig.skyModelPath);
    rig.realTimeInput = true;
    return rig;
}

// The two views of `pair` stacked (left on top) as the texture the stereo input reads.
inline std::shared_ptr<TextureBase> stackedPairTexture(const StereoTesting::SyntheticPair& pair) {
    cv::Mat stacked, stackedRgba;
    cv::vconcat(pair.left, pair.right, stacked);
    cv::cvtColor(stacked, stackedRgba, cv::COLOR_BGR2RGBA);
    const ImageObjC image(stackedRgba.data, stackedRgba.cols, stackedRgba.rows, stackedRgba.cols * 4, ColorSpace::RGBA,
                          ImageBase::doNothingDeallocator);
    std::shared_ptr<TextureBase> texture(
        OpenGL::createTextureToRead(stackedRgba.cols, stackedRgba.rows, ColorSpace::RGBA));
    texture->loadImage(&image);
    return texture;
}

// A stereo rig's second camera for the engine's frame call. Its tracking parameters ask for
// the stereo picture and the depth tracker's stereo source with the rig's files, unless a
// lens chose another source; and it stands in for the image tracker, handing that tracker the
// pair (left above right, RGBA) as the frame's stereo texture, so the pair is read back from
// the GPU as a stereo camera's would be. Made with `attach`; keep it while the frames run and
// let it go before the engine.
class StereoInput : public TrackingDataConsumer, public Tracking::DataProvider {
public:
    static std::shared_ptr<StereoInput> attach(CoreManager& core, std::shared_ptr<TextureBase> pair,
                                               const Tracking::Depth::Stereo::Params& rig) {
        auto input = std::shared_ptr<StereoInput>(new StereoInput(std::move(pair), rig));
        core.addTrackingDataConsumer(std::weak_ptr<TrackingDataConsumer>(input));
        core.getTrackingManagerController()->runWithTrackingManager([&input](TrackingManager* manager) {
            manager->addTrackingDataProvider(std::weak_ptr<Tracking::DataProvider>(input));
        });
        return input;
    }

    // TrackingDataConsumer
    void updateTrackingParameters(TrackingParameters& parameters) override {
        parameters.setStereoImageRequired(true);
        auto& depth = *parameters.depthParameters;
        if (depth.source == Tracking::Depth::TrackerParams::Source::Platform) {
            depth.source = Tracking::Depth::TrackerParams::Source::Stereo;
            depth.asyncProcessing = false;
            depth.stereo = rig_;
        }
    }
    void onTrackingData(TrackingData*) override {}

    // DataProvider
    TrackingRequirements getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) override {
        return TrackingRequirement::IMAGE;
    }
    void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                             const TrackingParameters& parameters) override {
        data->imageTrackingData.stereoTexture = pair_;
        imageTracker_.track(image, std::move(texture), data, parameters);
    }

private:
    StereoInput(std::shared_ptr<TextureBase> pair, const Tracking::Depth::Stereo::Params& rig)
        : pair_(std::move(pair)), rig_(rig), imageTracker_(TrackingParameters{}) {}

    std::shared_ptr<TextureBase> pair_;
    Tracking::Depth::Stereo::Params rig_;
    Tracking::ImageTracker imageTracker_;
};

using Pixel = std::array<std::uint8_t, 4>;

inline std::vector<Pixel> readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture ? texture->texture.get() : nullptr);
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    const std::vector<std::uint8_t> bytes = BV::Testing::readGLOutputRGBA(
        gl->getTextureID(), static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), texture->transform);
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

}  // namespace BV::StereoFeed
