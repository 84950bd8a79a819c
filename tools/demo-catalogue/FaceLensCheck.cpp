/*
 * Runs one lens through the engine without a window and scores its output against the camera's
 * pixels. Each turn draws the picture at its next place, turns it from BGRA to RGBA and hands it
 * to the core; the tracking consumer leaves the face's box in a shared object, and the output is
 * read back and compared pixel by pixel with the input. Scoring starts with the first frame that
 * has a box. The GL context must be set before the core is made and must outlive it.
 */
#include "tools/demo-catalogue/FaceLensCheck.h"

#include <opencv2/imgproc.hpp>

#include <epoxy/gl.h>
#include <glm/common.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "platform/capture/FileCamera.h"
#include "tools/demo-catalogue/FaceUnderBox.h"
#include "tools/lens-fetch/DemoLenses.h"

namespace DemoCatalogue {
namespace {

// The camera frames, the scaled box, the read-back buffers and the saved pictures all use this one
// size, and an output of another size is refused in readRgba.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FPS = 30;
// Detection runs beside the frames; a face is found within these.
constexpr int MAX_FRAMES_TO_FIND_FACE = 300;

// The first face's landmarks' box in output pixels: left, top, right, bottom.
struct FaceBoxSeen : BV::TrackingDataConsumer {
    void onTrackingData(BV::TrackingData* data) override {
        // Cleared first, so that data without a usable face leaves no box behind from an earlier
        // frame. The check reads it after each frame call.
        box.reset();
        if (!data || data->faceTrackingData.faceLandmarks.empty())
            return;
        const auto& landmarks = data->faceTrackingData.faceLandmarks[0];
        if (landmarks.points.empty() || landmarks.size.width <= 0 || landmarks.size.height <= 0)
            return;
        // Both corners start from a real point, not from zero, which would pull the box to the
        // picture's corner. This is why an empty list has to return above.
        glm::vec2 low = landmarks.points[0], high = landmarks.points[0];
        for (const glm::vec2& p : landmarks.points) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        // Landmarks come in the coordinates of their own `size`. With 640x360 the scale is 2 on
        // both axes, so a point at (100, 50) lands at (200, 100).
        const glm::vec2 scale =
            glm::vec2(WIDTH, HEIGHT) / glm::vec2(float(landmarks.size.width), float(landmarks.size.height));
        box = glm::vec4(low * scale, high * scale);
    }
    std::optional<glm::vec4> box;
};

// Must be declared before the core that uses the context: locals go in reverse order, so the core
// is gone before the context is deleted, also when an exception is thrown.
struct ContextOwner {
    BV::OpenGL::Context context = BV::OpenGL::createOpenGLContext(nullptr);
    ~ContextOwner() {
        if (context)
            BV::OpenGL::deleteOpenGLContext(context);
    }
};

// The output upright (its transform applied), top row first.
std::vector<std::uint8_t> readRgba(const BV::TextureWithTransformPtr& given) {
    const BV::TextureWithTransformPtr output = BV::TextureWithTransform::buildNormalizedTexture(given);
    // The cast gives null for a texture that is not an OpenGL one, and that ends in the same error
    // as a wrong size.
    auto* gl = output ? dynamic_cast<BV::Graphics::IGLTexture*>(output->texture.get()) : nullptr;
    if (!gl || gl->getWidth() != WIDTH || gl->getHeight() != HEIGHT)
        throw std::runtime_error("the engine's output is not a 1280x720 OpenGL texture");
    std::vector<std::uint8_t> pixels(std::size_t(WIDTH) * HEIGHT * 4);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(WIDTH, HEIGHT, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    // The texture is attached by its id only for the read; `output` has to stay alive until the
    // pixels are copied.
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return pixels;
}

// The picture as the file camera holds it: BGRA rows.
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
            // Source rows are stepped by bytesPerRow, which may be more than the pixels need; the
            // destination rows are packed at four bytes a pixel.
            const std::uint8_t* in = image.data + std::size_t(y) * image.bytesPerRow + std::size_t(x) * channels;
            std::uint8_t* out = &picture.bgra[(std::size_t(y) * image.width + x) * 4];
            // Red and blue change places: in[0] goes to out[2]. A picture with one channel reads
            // in[0] three times and so becomes grey.
            for (int c = 0; c < 3; ++c)
                out[2 - c] = in[std::min(c, channels - 1)];
            out[3] = 255;
        }
    return picture;
}

void savePng(const std::string& path, const std::vector<std::uint8_t>& rgba) {
    const BV::ImageFileWriter::Pixels pixels{rgba.data(), WIDTH, HEIGHT, std::size_t(WIDTH) * 4,
                                             BV::ImageFileWriter::PixelOrder::RGBA};
    if (!BV::ImageFileWriter::writePng(path, pixels, 6))
        throw std::runtime_error("cannot write " + path);
}

// The box's outline drawn in white, so a saved frame shows what was checked.
void outline(std::vector<std::uint8_t>& rgba, const glm::vec4& box) {
    // Clamping keeps paint() inside the buffer when a face reaches past the edge: a right side of
    // 1300 is drawn at column 1279.
    const int left = std::clamp(int(box.x), 0, WIDTH - 1), right = std::clamp(int(box.z), 0, WIDTH - 1);
    const int top = std::clamp(int(box.y), 0, HEIGHT - 1), bottom = std::clamp(int(box.w), 0, HEIGHT - 1);
    const auto paint = [&](int x, int y) {
        std::uint8_t* p = &rgba[(std::size_t(y) * WIDTH + x) * 4];
        p[0] = p[1] = p[2] = 255;
    };
    for (int x = left; x <= right; ++x) {
        paint(x, top);
        paint(x, bottom);
    }
    for (int y = top; y <= bottom; ++y) {
        paint(left, y);
        paint(right, y);
    }
}

const LensFetch::DemoLens& demoLens(const std::string& id) {
    for (const auto& lens : LensFetch::demoLenses())
        if (lens.id == id)
            return lens;
    throw std::runtime_error("no demonstration lens " + id);
}

}  // namespace

FaceLensCheckResult checkFaceLens(const FaceLensCheckOptions& options) {
    // The lens, the picture and the cascades come first, so a wrong id or an unreadable file
    // throws before any context or engine is made.
    const LensFetch::DemoLens& lens = demoLens(options.lensId);
    const Platform::Capture::SyntheticPicture picture = loadPicture(options.picturePath);
    FaceUnderBox faceUnderBox;
    ContextOwner owner;
    if (!owner.context)
        throw std::runtime_error("no OpenGL context can be made on this machine");
    // The core and the GL calls in readRgba need a current context, so this comes before both.
    BV::OpenGL::setOpenGLContext(owner.context);
    auto core = std::make_unique<BV::CoreManager>(owner.context, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    // The process id keeps two checks running at once out of each other's folder.
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("quor-face-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    // Cleans up on every way out of the function, exceptions included. The error_code form is used
    // because a destructor must not throw while another exception is on its way.
    struct RemoveWork {
        std::filesystem::path path;
        ~RemoveWork() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeWork{work};
    const std::string archive = (work / "lens.lns").string();
    LensFetch::writeDemoLens(lens, (work / "lens").string(), archive);
    auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
    descriptor->id = lens.id;
    descriptor->path = BV::ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);
    auto seen = std::make_shared<FaceBoxSeen>();
    core->addTrackingDataConsumer(seen);

    BV::CameraInfo camera(BV::CameraType::Front, float(WIDTH), {WIDTH, HEIGHT}, BV::RectTransform(0));
    auto config = std::make_shared<BV::ImageProcessingConfig>(camera);
    std::vector<std::uint8_t> bgra(std::size_t(WIDTH) * HEIGHT * 4), rgba(bgra.size());
    if (!options.pngDir.empty())
        std::filesystem::create_directories(options.pngDir);
    FaceLensCheckResult result;
    result.lensName = lens.name;
    // `index` counts the frames sent, framesChecked those scored. If the face is first seen at
    // index 12, framesToFindFace becomes 13 and that same frame is the first one checked; with 90
    // frames wanted, the last index is then 101.
    for (int index = 0; result.framesChecked < options.frames; ++index) {
        if (result.framesToFindFace < 0 && index >= MAX_FRAMES_TO_FIND_FACE)
            break;
        // The file camera's frame `index`: the picture moved along its slow path.
        const auto placement = Platform::Capture::stillPicturePlacement(std::uint64_t(index), FPS, WIDTH, HEIGHT);
        Platform::Capture::drawPlacedPicture(bgra.data(), WIDTH, HEIGHT, std::size_t(WIDTH) * 4, picture, placement);
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            rgba[i] = bgra[i + 2];
            rgba[i + 1] = bgra[i + 1];
            rgba[i + 2] = bgra[i];
            rgba[i + 3] = 255;
        }
        // The image only borrows `rgba`, hence the deallocator that does nothing: the vector owns
        // the bytes and is filled again on the next turn.
        BV::ImageObjC image(rgba.data(), WIDTH, HEIGHT, std::uint64_t(WIDTH) * 4, BV::ColorSpace::RGBA,
                            BV::ImageBase::doNothingDeallocator);
        // Time comes from the frame number, not from a clock, so index 45 is 1.5 seconds however
        // long the drawing takes.
        const BV::MultipleTextureOutput output =
            core->processFrameToTexture(&image, BV::Timestamp{double(index) / FPS, true}, false, config);
        if (result.framesToFindFace < 0) {
            if (!seen->box)
                continue;
            result.framesToFindFace = index + 1;
        }
        // Counted before the test for a box: a frame that lost the face uses up one of the wanted
        // frames and can't count as covered.
        const int checked = result.framesChecked++;
        if (!seen->box) {
            ++result.framesWithoutFace;
            continue;
        }
        std::vector<std::uint8_t> out = readRgba(output.firstTexture);
        const glm::vec4 box = *seen->box;
        // A box of 200 by 240 pixels grows by 50 to the left and right and by 60 above and below.
        const glm::vec2 grow = AWAY_MARGIN * glm::vec2(box.z - box.x, box.w - box.y);
        long inside = 0, insideChanged = 0, awayChanged = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const std::size_t at = (std::size_t(y) * WIDTH + x) * 4;
                bool moved = false;
                // One channel is enough, and the limit itself does not count: 100 against 124 is
                // unchanged, 100 against 125 is changed. Alpha is left out.
                for (int c = 0; c < 3; ++c)
                    moved = moved || std::abs(int(out[at + c]) - int(rgba[at + c])) > CHANGED_LEVEL;
                // There are three zones: inside the box, away from the grown box, and the ring
                // between them, which is counted in neither, so a lens may spill a little over the
                // box.
                if (x >= box.x && x <= box.z && y >= box.y && y <= box.w) {
                    ++inside;
                    insideChanged += moved;
                } else if (x < box.x - grow.x || x > box.z + grow.x || y < box.y - grow.y || y > box.w + grow.y) {
                    awayChanged += moved;
                }
            }
        // A box wholly outside the picture holds no pixels; it gets a share of 0, which fails the
        // bound, instead of a division by zero.
        const double share = inside > 0 ? double(insideChanged) / double(inside) : 0;
        result.smallestCoveredShare = std::min(result.smallestCoveredShare, share);
        result.mostChangedAway = std::max(result.mostChangedAway, awayChanged);
        // What is under the box, as the camera shows it: a lens on grass covers nothing.
        const cv::Mat cameraRgba(HEIGHT, WIDTH, CV_8UC4, rgba.data());
        cv::Mat grey;
        cv::cvtColor(cameraRgba, grey, cv::COLOR_RGBA2GRAY);
        const bool onAFace = faceUnderBox.seesFace(grey, cv::Rect2f(box.x, box.y, box.z - box.x, box.w - box.y));
        result.framesOnAFace += onAFace ? 1 : 0;
        if (share >= COVERED_SHARE && awayChanged == 0 && onAFace)
            ++result.framesCovered;
        // With 90 frames these are numbers 0, 45 and 89. A chosen frame without a face never gets
        // here and is not saved.
        if (!options.pngDir.empty() &&
            (checked == 0 || checked == options.frames / 2 || checked + 1 == options.frames)) {
            const std::string name = options.pngDir + "/face-check-" + std::to_string(checked);
            savePng(name + "-camera.png", rgba);
            // Painted into `out` only after the counting is done, as white lines would otherwise
            // count as changed pixels.
            outline(out, box);
            savePng(name + "-lens.png", out);
        }
    }
    // Explicit, so that the core is gone before removeWork deletes the lens's folder; left to the
    // end of the scope, the folder would go first.
    core.reset();
    return result;
}

}  // namespace DemoCatalogue
