/*
 * Sends one still picture through the engine again and again with the soft-skin lens on, and
 * measures how each output differs from that picture. The tracking consumer leaves the face's
 * landmarks in a shared object; once there are enough of them, every further frame is counted, and
 * those with a face are read back, measured and judged one by one. The result holds how many
 * frames passed and the largest value of each measure. As the engine draws with the GL context,
 * that is made first and deleted last.
 */
#include "tools/demo-catalogue/SoftSkinCheck.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "platform/capture/FileCamera.h"
#include "tools/lens-fetch/DemoLenses.h"

namespace DemoCatalogue {
namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FPS = 30;
// At 30 frames a second this is ten seconds of the engine's time, not of the clock's.
constexpr int MAX_FRAMES_TO_FIND_FACE = 300;
// Used both to look the lens up in the catalogue and as the effect's id in the engine, so the two
// can't drift apart.
constexpr const char* SOFT_SKIN_LENS = "1006";

// The first face's landmarks in output pixels; empty without a face.
struct LandmarksSeen : BV::TrackingDataConsumer {
    void onTrackingData(BV::TrackingData* data) override {
        // Emptied before anything can return, so old landmarks are not measured against a frame
        // whose data has no face.
        points.clear();
        if (!data || data->faceTrackingData.faceLandmarks.empty())
            return;
        const auto& landmarks = data->faceTrackingData.faceLandmarks[0];
        if (landmarks.size.width <= 0 || landmarks.size.height <= 0)
            return;
        const glm::vec2 scale =
            glm::vec2(WIDTH, HEIGHT) / glm::vec2(float(landmarks.size.width), float(landmarks.size.height));
        // Every point is kept, in the tracker's order, since the measures take the landmarks
        // themselves and not a box around them.
        for (const glm::vec2& p : landmarks.points)
            points.push_back(p * scale);
    }
    std::vector<glm::vec2> points;
};

// The context may be null when none can be made; the caller tests for that, and the destructor
// then has nothing to delete.
struct ContextOwner {
    BV::OpenGL::Context context = BV::OpenGL::createOpenGLContext(nullptr);
    ~ContextOwner() {
        if (context)
            BV::OpenGL::deleteOpenGLContext(context);
    }
};

// The output upright (its transform applied), top row first.
std::vector<std::uint8_t> readRgba(const BV::TextureWithTransformPtr& given) {
    // Applies the texture's transform first: without it the rows could be turned or flipped
    // against the camera's, and the comparison would set unlike pixels side by side.
    const BV::TextureWithTransformPtr output = BV::TextureWithTransform::buildNormalizedTexture(given);
    auto* gl = output ? dynamic_cast<BV::Graphics::IGLTexture*>(output->texture.get()) : nullptr;
    if (!gl || gl->getWidth() != WIDTH || gl->getHeight() != HEIGHT)
        throw std::runtime_error("the engine's output is not a 1280x720 OpenGL texture");
    // Four bytes a pixel without padding, the same layout as the camera's `rgba`, so one offset
    // means the same pixel in both.
    std::vector<std::uint8_t> pixels(std::size_t(WIDTH) * HEIGHT * 4);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(WIDTH, HEIGHT, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return pixels;
}

Platform::Capture::SyntheticPicture loadPicture(const std::string& path) {
    const BV::ImageBase image(path, true, false);
    if (image.width <= 0 || image.height <= 0 || image.bytesPerPixel <= 0)
        throw std::runtime_error("cannot read the picture " + path);
    Platform::Capture::SyntheticPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.bgra.resize(std::size_t(image.width) * image.height * 4);
    const int channels = image.bytesPerPixel;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // `in` follows the file's own row length and channel count, `out` a packed BGRA
            // picture; a fourth channel in the file is ignored and alpha is set to 255.
            const std::uint8_t* in = image.data + std::size_t(y) * image.bytesPerRow + std::size_t(x) * channels;
            std::uint8_t* out = &picture.bgra[(std::size_t(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[2 - c] = in[std::min(c, channels - 1)];
            out[3] = 255;
        }
    return picture;
}

const LensFetch::DemoLens& softSkinLens() {
    for (const auto& lens : LensFetch::demoLenses())
        if (lens.id == SOFT_SKIN_LENS)
            return lens;
    throw std::runtime_error("the demonstration catalogue has no soft-skin lens");
}

}  // namespace

SoftSkinCheckResult checkSoftSkin(const std::string& picturePath, int frames) {
    const Platform::Capture::SyntheticPicture picture = loadPicture(picturePath);
    // Declared ahead of the core, so that the context outlives it even when something below
    // throws.
    ContextOwner owner;
    if (!owner.context)
        throw std::runtime_error("no OpenGL context can be made on this machine");
    BV::OpenGL::setOpenGLContext(owner.context);
    auto core = std::make_unique<BV::CoreManager>(owner.context, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("quor-soft-skin-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    // Declared after the core, so at an exception the folder is removed while the core still
    // exists; on the normal way out core.reset() comes first.
    struct RemoveWork {
        std::filesystem::path path;
        ~RemoveWork() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeWork{work};
    const std::string archive = (work / "lens.lns").string();
    // The archive has to be on disk before useComplexEffect is given its path.
    LensFetch::writeDemoLens(softSkinLens(), (work / "lens").string(), archive);
    auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
    descriptor->id = SOFT_SKIN_LENS;
    descriptor->path = BV::ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);
    auto seen = std::make_shared<LandmarksSeen>();
    core->addTrackingDataConsumer(seen);

    BV::CameraInfo camera(BV::CameraType::Front, float(WIDTH), {WIDTH, HEIGHT}, BV::RectTransform(0));
    auto config = std::make_shared<BV::ImageProcessingConfig>(camera);
    std::vector<std::uint8_t> bgra(std::size_t(WIDTH) * HEIGHT * 4), rgba(bgra.size());
    // The file camera's first frame, held still: the pixels compared are then those the output
    // was made from, not a picture that moved on by a pixel or two while the frame was drawn.
    const auto placement = Platform::Capture::stillPicturePlacement(0, FPS, WIDTH, HEIGHT);
    Platform::Capture::drawPlacedPicture(bgra.data(), WIDTH, HEIGHT, std::size_t(WIDTH) * 4, picture, placement);
    // Done once, before the loop: nothing writes to `rgba` afterwards, so it serves every frame
    // both as the engine's input and as the reference.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    SoftSkinCheckResult result;
    // Runs until `frames` frames are counted, with or without a face in them, or until the search
    // for the first face gives up. With `frames` at 0 nothing is drawn and framesToFindFace stays
    // -1.
    for (int index = 0; result.framesChecked < frames; ++index) {
        if (result.framesToFindFace < 0 && index >= MAX_FRAMES_TO_FIND_FACE)
            break;
        // A new wrapper each turn around the same bytes; it must not free them, as the vector
        // does.
        BV::ImageObjC image(rgba.data(), WIDTH, HEIGHT, std::uint64_t(WIDTH) * 4, BV::ColorSpace::RGBA,
                            BV::ImageBase::doNothingDeallocator);
        // The picture stands still but time moves on, a thirtieth of a second a turn: index 3 is
        // 0.1 seconds.
        const BV::MultipleTextureOutput output =
            core->processFrameToTexture(&image, BV::Timestamp{double(index) / FPS, true}, false, config);
        if (result.framesToFindFace < 0) {
            // A shorter list counts as no face, here and in the test below, so measureSoftSkin is
            // never given fewer than 68 points. The frame that first has them is itself checked.
            if (seen->points.size() < 68)
                continue;
            result.framesToFindFace = index + 1;
        }
        ++result.framesChecked;
        if (seen->points.size() < 68) {
            ++result.framesWithoutFace;
            continue;
        }
        const LensFetch::SoftSkinMeasures m =
            LensFetch::measureSoftSkin(readRgba(output.firstTexture), rgba, WIDTH, HEIGHT, seen->points);
        // Judged on this frame's own measures and not on the worst so far, so one bad frame does
        // not spoil the count for those after it.
        result.framesKept += LensFetch::softSkinKeepsTheFace(m);
        // Each measure keeps its own maximum, so the values may come from different frames: the
        // nose from the third, say, and the cheeks from the eighth. Together they need not
        // describe any frame that was drawn. Frames without a face add nothing.
        LensFetch::SoftSkinMeasures& worst = result.worst;
        worst.featureDifference = std::max(worst.featureDifference, m.featureDifference);
        worst.noseDifference = std::max(worst.noseDifference, m.noseDifference);
        worst.cheekVarianceRatio = std::max(worst.cheekVarianceRatio, m.cheekVarianceRatio);
        worst.cheekMeanShift = std::max(worst.cheekMeanShift, m.cheekMeanShift);
        worst.faceMeanShift = std::max(worst.faceMeanShift, m.faceMeanShift);
        worst.outlineDifference = std::max(worst.outlineDifference, m.outlineDifference);
    }
    // Ends the core while the context and the lens's folder are still there; both go when the
    // function returns.
    core.reset();
    return result;
}

}  // namespace DemoCatalogue
