#pragma once
// What the lens tests over the engine's real face tracker share: camera frames of a real
// picture (or grey), the tracking data they produce, the output read back, and a fixture
// that writes a lens with the project's writer and runs it through the engine's frame call.

#include <epoxy/gl.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/Common/Utils.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/MetadataPlayback.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV::FaceLensTesting {

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr std::uint8_t GREY = 128;
// Detection runs beside the frames; a face is found, and lost, within these.
// Finding waits longer: the detector's cascades load beside the first frames,
// which takes over a second under the sanitizers on a busy machine.
constexpr int MAX_FRAMES_TO_FIND = 900;
constexpr int MAX_FRAMES_TO_LOSE = 300;

// An RGBA camera frame: the picture doubled (each pixel twice in both
// directions) and centred on grey (then moved `shift` pixels right), or grey alone.
struct CameraFrame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(WIDTH) * HEIGHT * 4, GREY);
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    explicit CameraFrame(const ImageBase* picture, int shift = 0) {
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 255;
        if (picture) {
            const int shownWidth = std::min(WIDTH, 2 * picture->width);
            const int shownHeight = std::min(HEIGHT, 2 * picture->height);
            const int left = std::clamp((WIDTH - shownWidth) / 2 + shift, 0, WIDTH - shownWidth);
            const int top = (HEIGHT - shownHeight) / 2;
            const int channels = picture->bytesPerPixel;
            for (int y = 0; y < shownHeight; ++y)
                for (int x = 0; x < shownWidth; ++x) {
                    const std::uint8_t* in =
                        picture->data + std::size_t(y / 2) * picture->bytesPerRow + (x / 2) * channels;
                    std::uint8_t* out = &bytes[(std::size_t(top + y) * WIDTH + std::size_t(left + x)) * 4];
                    for (int c = 0; c < 3; ++c)
                        out[c] = in[std::min(c, channels - 1)];
                }
        }
        image = ImageObjC(bytes.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Front, 1000.0f, {WIDTH, HEIGHT}, RectTransform(0));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
};

struct FacesSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        faces = data ? data->faceTrackingData.faceLandmarks.size() : 0;
        if (faces)
            centre = data->faceTrackingData.faceLandmarks[0].getFaceCenter();
        candide.reset();
        if (faces && data->faceTrackingData.faceLandmarks[0].isPerspectiveCandideSet) {
            const auto& pose = data->faceTrackingData.faceLandmarks[0].perspectiveCandideData.transform;
            candide = glm::vec3(pose.at(0, 3), pose.at(1, 3), pose.at(2, 3));
        }
    }
    std::size_t faces = 0;
    glm::vec2 centre{0};
    // The first face's perspective Candide origin, in the camera's space.
    std::optional<glm::vec3> candide;
};

using Pixel = std::array<std::uint8_t, 4>;

inline std::vector<Pixel> readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture->texture.get());
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    const std::vector<std::uint8_t> bytes = BV::Testing::readGLOutputRGBA(
        gl->getTextureID(), static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), texture->transform);
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

// Tracking data played back into the frames: a recording of `frames` frames, each filled by
// `fill`, `secondsPerFrame` apart from time 0 (as the played frames' times count).
inline std::vector<std::uint8_t> trackingRecording(std::size_t frames, double secondsPerFrame,
                                                   const std::function<void(std::size_t, TrackingData&)>& fill) {
    struct Sink : MetadataRecording::MetadataRecordingDelegate {
        void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override {
            data.assign(bytes, bytes + size);
        }
        std::vector<std::uint8_t> data;
    };
    MetadataRecording::TrackingDataRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    for (std::size_t i = 0; i < frames; ++i) {
        TrackingData data;
        fill(i, data);
        recorder.onCameraFrameProcessed(Timestamp{double(i) * secondsPerFrame, true}, &data);
    }
    recorder.setIsRecording(false);
    return MetadataRecording::makeTrackingDataBlock(sink->data).bytes;
}

struct TrackingPlayback : MetadataRecording::MetadataPlaybackDelegate {
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    void clear() override {}
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::string> userLines(const Testing::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries())
        if (entry.type == 16)
            lines.push_back(entry.text.substr(0, entry.text.find_last_not_of('\n') + 1));
    return lines;
}

class FaceLensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        if (!std::filesystem::exists(REAL_PICTURE))
            GTEST_SKIP() << "opencv-doc's pictures are not installed";
        host_ = std::make_unique<Testing::GLTestContext>();
        folder_.emplace();
    }
    void TearDown() override {
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    std::string lens(const Diorel::Infrastructure::SceneLensDescription& description) {
        const std::filesystem::path work = folder_->path();
        const std::string archive = (work / "faces.lns").string();
        Diorel::Infrastructure::writeSceneLensArchive(description, (work / "faces").string(), archive);
        return ZFileSystem::adoptPath(archive);
    }

    void useLens(const std::string& path) {
        auto descriptor = std::make_shared<ComplexEffectDescriptor>();
        descriptor->id = "faces";
        descriptor->path = path;
        descriptor->blockingLoad = true;
        descriptor->visibility = 25;
        core_->useComplexEffect(descriptor);
    }

    // One frame 1/30 s after the last, rendered at that time: the wall clock's would
    // give the scene the few milliseconds an optimised build takes.
    MultipleTextureOutput frame(const CameraFrame& camera) {
        seconds_ += 1.0 / 30.0;
        return core_->processFrameToTexture(&camera.image, Timestamp{seconds_, true}, true, camera.config);
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::unique_ptr<CoreManager> core_;
    std::optional<QuorTesting::TempFolder> folder_;
    double seconds_ = 0;
};

}  // namespace BV::FaceLensTesting
