#pragma once
// What the depth lens tests share: the small board rig of the stereo test calibration,
// a rendered stereo pair of planes handed to the facade's stereo depth input, and the
// read-back of the facade's output.

#include "Src/CoreManager/CoreManager.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerImageRecords.h"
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

using Pixel = std::array<std::uint8_t, 4>;

inline std::vector<Pixel> readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture ? texture->texture.get() : nullptr);
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    const std::vector<std::uint8_t> bytes = BV::Testing::readGLTextureRGBA(
        gl->getTextureID(), 0, 0, static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()));
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

}  // namespace BV::StereoFeed
